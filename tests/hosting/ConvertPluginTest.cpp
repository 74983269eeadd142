// ludra-convert playing the tracked notes through a hosted instrument plug-in.
#include "ConvertRun.h"
#include "PitchMeter.h"
#include "Signals.h"
#include "TestPlugins.h"
#include "hosting/PluginListFiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr int rate = 44100;
constexpr double noteSeconds = 0.6, gapSeconds = 0.3;
const std::vector<int> notes{57, 64, 52};

std::vector<float> readMono(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return {buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples()};
}

// Converts the phrase through the plug-in; checks each note is heard at its pitch.
void expectPlayedAtPitch(const juce::String& plugin, double toleranceCents, int sampleRate = rate)
{
    const convertrun::TempFolder folder;
    const auto wav = folder / "in.wav";
    const auto out = folder / "out.wav";
    ASSERT_TRUE(convertrun::writeWav(wav, signals::phrase(notes, noteSeconds, gapSeconds, sampleRate, 0.5f),
                                     sampleRate));
    const auto run =
        convertrun::convert({wav.getFullPathName(), "--audio", out.getFullPathName(), "--plugin", plugin});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto audio = readMono(out);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double hz = signals::noteFrequency(notes[i]);
        // Well after the onset, inside the note.
        const size_t start = size_t((double(i) * (noteSeconds + gapSeconds) + 0.15) * sampleRate);
        const double measured = pitch::fundamentalHz(audio, start, 16384, sampleRate, hz, 300);
        EXPECT_NEAR(pitch::cents(measured, hz), 0.0, toleranceCents) << "note " << notes[i];
        double level = 0.0;
        for (size_t k = start; k < start + 16384 && k < audio.size(); ++k)
            level = std::max(level, double(std::abs(audio[k])));
        EXPECT_GT(level, 0.01) << "note " << notes[i];
    }
}

TEST(ConvertPlugin, TestInstrumentByPathIsHeardAtThePlayedPitches)
{
    const auto bundle = testplugins::install(testplugins::userVst3Folder(), "LudraTestSine");
    expectPlayedAtPitch(bundle.getFullPathName(), 2.0);
}

TEST(ConvertPlugin, Jx10IsHeardAtThePlayedPitches)
{
    if (!juce::File("/usr/lib/lv2/mda.lv2").isDirectory())
        GTEST_SKIP() << "mda-lv2 is not installed";
    // It works out its tuning from the rate only when a parameter changes: at 48 kHz it once played
    // 147 cents sharp.
    for (int fileRate : {44100, 48000})
    {
        SCOPED_TRACE(fileRate);
        expectPlayedAtPitch("http://drobilla.net/plugins/mda/JX10", 15.0, fileRate);
    }
}

TEST(ConvertPlugin, ListsAndFindsByNameFromTheKnownList)
{
    testplugins::clearHome();
    const auto bundle = testplugins::install(testplugins::userVst3Folder(), "LudraTestSine");
    juce::KnownPluginList known;
    known.addType(testplugins::describe(bundle));
    ASSERT_TRUE(PluginListFiles::writeList(known, PluginListFiles::knownListFile()));

    const auto listed = convertrun::convert({"--list-plugins"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.output.startsWith("Ludra Test Sine | VST3  " + bundle.getFullPathName()))
        << listed.output;

    expectPlayedAtPitch("ludra test sine", 2.0);

    const convertrun::TempFolder folder;
    ASSERT_TRUE(convertrun::writeWav(folder / "in.wav", signals::silence(0.1, rate), rate));
    const auto missing = convertrun::convert(
        {"--plugin", "Nothing Like It", (folder / "in.wav").getFullPathName(), "--events"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.output.contains("no plug-in 'Nothing Like It'")) << missing.output;
}
} // namespace

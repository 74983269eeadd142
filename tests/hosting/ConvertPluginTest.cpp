// ludra-convert playing the tracked notes through a hosted instrument plug-in.
#include "ConvertRun.h"
#include "PitchMeter.h"
#include "Signals.h"
#include "TestPlugins.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The sample rate used for the generated input files, unless a test passes another.
constexpr int rate = 44100;
// The LV2 identifier of the JX10 instrument from mda-lv2, passed as the --plugin argument.
const juce::String jx10 = "http://drobilla.net/plugins/mda/JX10";

// The LV2 plug-ins the tests host, with the specifications they need, in a folder of their own below
// the temporary home: no plug-in installed for a user is seen.
juce::File testLv2Folder()
{
    // The folder is built only once per test process. LV2_PATH, however, is set on every call,
    // which puts it back after a test points it elsewhere.
    static const auto folder = []
    {
        const auto made = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("lv2");
        made.createDirectory();
        for (const auto& bundle :
             juce::File("/usr/lib/lv2").findChildFiles(juce::File::findDirectories, false, "*.lv2"))
        {
            // A bundle without any .so file is treated as a specification and linked. Of the
            // bundles that do have a .so, only mda.lv2 and a-fluidsynth.lv2 are linked.
            const bool specification = bundle.findChildFiles(juce::File::findFiles, false, "*.so").isEmpty();
            if (specification || bundle.getFileName() == "mda.lv2" ||
                bundle.getFileName() == "a-fluidsynth.lv2")
                bundle.createSymbolicLink(made.getChildFile(bundle.getFileName()), true);
        }
        return made;
    }();
    setenv("LV2_PATH", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

// Sets up the test folder first, then checks the system bundle the link would point to.
bool haveMda()
{
    testLv2Folder();
    return juce::File("/usr/lib/lv2/mda.lv2").isDirectory();
}

double peakOf(const std::vector<float>& audio)
{
    double peak = 0.0;
    for (const float x : audio)
        peak = std::max(peak, double(std::abs(x)));
    return peak;
}
constexpr double noteSeconds = 0.6, gapSeconds = 0.3;
const std::vector<int> notes{57, 64, 52};

// Returns an empty vector when the file cannot be read, so later size and level checks fail
// instead of crashing. Only the first channel is returned.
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
        // The pitch check alone would not show that the note was loud enough to be heard.
        EXPECT_GT(level, 0.01) << "note " << notes[i];
    }
}

// Covers -j 2 with one input, -j 2 with two inputs, and -j 1 with two inputs.
TEST(ConvertPlugin, ParallelJobsWithAPluginFinish)
{
    if (!haveMda())
        GTEST_SKIP() << "mda-lv2 is not installed";
    const convertrun::TempFolder folder;
    const auto a = folder / "a.wav", b = folder / "b.wav", out = folder / "out";
    for (const auto& input : {a, b})
        ASSERT_TRUE(convertrun::writeWav(input, signals::phrase(notes, 0.3, 0.1, rate, 0.5f), rate));
    struct Case
    {
        const char* jobs;
        juce::StringArray inputs;
    } cases[] = {{"2", {a.getFullPathName()}},
                 {"2", {a.getFullPathName(), b.getFullPathName()}},
                 {"1", {a.getFullPathName(), b.getFullPathName()}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("-j ") + c.jobs + " with " + juce::String(c.inputs.size()));
        // Each case starts from an empty output folder, so a file left by an earlier case cannot
        // pass the checks.
        out.deleteRecursively();
        ASSERT_TRUE(out.createDirectory());
        auto args = c.inputs;
        const auto single = out.getChildFile("a.wav");
        // With one input, --audio names the output file itself. With two inputs it names the
        // folder, and each result is read there under its input's name.
        args.addArray({"--audio", c.inputs.size() == 1 ? single.getFullPathName() : out.getFullPathName(),
                       "--plugin", jx10, "-j", c.jobs});
        const auto r = convertrun::convertWithin(args, 60000);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_GT(peakOf(readMono(out.getChildFile("a.wav"))), 0.01);
        if (c.inputs.size() == 2)
        {
            EXPECT_GT(peakOf(readMono(out.getChildFile("b.wav"))), 0.01);
        }
    }
}

// The hanging test plug-in must make the conversion fail with status 1 after the two-second
// --plugin-timeout, for both job counts, and no output file may be written.
TEST(ConvertPlugin, APluginThatNeverReturnsIsGivenUp)
{
    const convertrun::TempFolder folder;
    const auto hang = testplugins::install(folder / "plugins", "LudraTestHang");
    const auto input = folder / "in.wav", out = folder / "out.wav";
    ASSERT_TRUE(convertrun::writeWav(input, signals::phrase(notes, 0.3, 0.1, rate, 0.5f), rate));
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(jobs);
        const auto r =
            convertrun::convertWithin({input.getFullPathName(), "--audio", out.getFullPathName(), "--plugin",
                                       hang.getFullPathName(), "--plugin-timeout", "2", "-j", jobs},
                                      30000);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.contains("made no progress for 2 s")) << r.output;
        EXPECT_FALSE(out.exists());
    }
}

TEST(ConvertPlugin, AnEffectIsRefusedAsTheInstrument)
{
    if (!haveMda())
        GTEST_SKIP() << "mda-lv2 is not installed";
    const convertrun::TempFolder folder;
    const auto input = folder / "in.wav", out = folder / "out.wav";
    ASSERT_TRUE(convertrun::writeWav(input, signals::phrase(notes, 0.3, 0.1, rate, 0.5f), rate));
    const auto r = convertrun::convert({input.getFullPathName(), "--audio", out.getFullPathName(), "--plugin",
                                        "http://drobilla.net/plugins/mda/Delay"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.contains("is an effect, not an instrument")) << r.output;
    EXPECT_FALSE(out.exists());
}

// A hosted delay fed only silence must output exactly zero over 200 blocks of 512 samples (about
// 2.3 s at 44100 Hz).
TEST(ConvertPlugin, AHostedEffectHearsOnlySilenceBeforeItsFirstBlock)
{
    if (!haveMda())
        GTEST_SKIP() << "mda-lv2 is not installed";
    juce::AudioProcessorGraph owner;
    ExternalSynthManager manager(owner);
    manager.showWindows = false;
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : manager.formatManager.getFormats())
        if (format->getName() == "LV2")
            format->findAllTypesForFile(found, "http://drobilla.net/plugins/mda/Delay");
    ASSERT_EQ(found.size(), 1);
    // Freed memory full of sound, where the host's new buffers are likely to be made.
    for (int size : {512, 1024, 2048, 4096, 8192})
    {
        std::vector<std::unique_ptr<float[]>> dirty;
        for (int k = 0; k < 8; ++k)
        {
            dirty.emplace_back(new float[size_t(size)]);
            std::fill_n(dirty.back().get(), size, 0.5f);
        }
    }
    ASSERT_TRUE(manager.hostPlugin(*found[0], rate, 512).wasOk());
    juce::AudioBuffer<float> output(2, 512);
    juce::MidiBuffer none;
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        output.clear();
        // No MIDI goes in and the buffer is cleared before every block, so any non-zero sample
        // comes from the plug-in.
        manager.renderHosted(output, 2, none, 512);
        peak = std::max({peak, output.getMagnitude(0, 0, 512), output.getMagnitude(1, 0, 512)});
    }
    EXPECT_EQ(peak, 0.0f);
}

TEST(ConvertPlugin, AnInstrumentThatSoundsNothingIsAnError)
{
    testLv2Folder();
    if (!juce::File("/usr/lib/lv2/a-fluidsynth.lv2").isDirectory())
        GTEST_SKIP() << "a-fluidsynth is not installed";
    const convertrun::TempFolder folder;
    const auto input = folder / "in.wav", out = folder / "out.wav";
    ASSERT_TRUE(convertrun::writeWav(input, signals::phrase(notes, 0.3, 0.1, rate, 0.5f), rate));
    // Without a sound font it plays nothing.
    const auto r = convertrun::convert(
        {input.getFullPathName(), "--audio", out.getFullPathName(), "--plugin", "urn:ardour:a-fluidsynth"});
    EXPECT_EQ(r.status, 1) << r.output;
    // The converter's message must report all three notes of the phrase.
    EXPECT_TRUE(r.output.contains("played 3 notes without a sound")) << r.output;
    // What the plug-in and its loader print about themselves ("Host does not support ...", "Error
    // saving plugin state") is left out: the converter's line is the only one.
    EXPECT_EQ(juce::StringArray::fromLines(r.output.trim()).size(), 1) << r.output;
    EXPECT_FALSE(out.exists());
}

TEST(ConvertPlugin, APluginProgramIsChosen)
{
    if (!haveMda())
        GTEST_SKIP() << "mda-lv2 is not installed";
    const convertrun::TempFolder folder;
    const auto input = folder / "in.wav";
    ASSERT_TRUE(convertrun::writeWav(input, signals::phrase(notes, 0.3, 0.1, rate, 0.5f), rate));
    // Both renders write the same out.wav, and each result is read back before the next render.
    const auto render = [&](const juce::String& program)
    {
        const auto out = folder / "out.wav";
        const auto r = convertrun::convert({input.getFullPathName(), "--audio", out.getFullPathName(),
                                            "--plugin", jx10, "--plugin-program", program});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.contains("plug-in program " + program + ": '")) << r.output;
        return readMono(out);
    };
    // Programs 0 and 5 must give outputs of equal length whose mean absolute difference is above
    // 0.001.
    const auto first = render("0"), other = render("5");
    ASSERT_EQ(first.size(), other.size());
    double difference = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
        difference += std::abs(first[i] - other[i]);
    EXPECT_GT(difference / double(first.size()), 0.001);

    // An out-of-range program is refused even with --events, which asks for no audio.
    const auto beyond = convertrun::convert(
        {input.getFullPathName(), "--events", "--plugin", jx10, "--plugin-program", "999"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(beyond.output.contains("has the programs 0 .. ")) << beyond.output;
}

TEST(ConvertPlugin, PluginOptionsThatWouldGoUnusedAreRefused)
{
    const convertrun::TempFolder folder;
    const auto input = (folder / "in.wav").getFullPathName(), mid = (folder / "x.mid").getFullPathName();
    ASSERT_TRUE(convertrun::writeWav(folder / "in.wav", signals::phrase(notes, 0.3, 0.1, rate, 0.5f), rate));
    struct Case
    {
        juce::StringArray args;
        const char* says;
    } cases[] = {
        {{input, "-o", mid, "--plugin", jx10, "--set", "synthSound=cello"}, "leave out --set synthSound"},
        {{input, "-o", mid, "--plugin-program", "2"}, "give --plugin too"},
        {{"--scan-plugins", input}, "--scan-plugins stands alone"},
        {{"--scan-plugins", "-o", mid}, "--scan-plugins stands alone"},
        {{"--list-plugins", input}, "--list-plugins stands alone"},
    };
    // Every case must fail with status 1, print its message, and leave x.mid unwritten.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto r = convertrun::convertWithin(c.args, 30000);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.contains(c.says)) << r.output;
        EXPECT_FALSE(juce::File(mid).exists());
    }
    // An empty name, as a shell passes it (a child process started from a list drops empty words).
    const auto empty = convertrun::shell("\"$CONVERT\" " + convertrun::quoted(folder / "in.wav") + " -o " +
                                         convertrun::quoted(folder / "x.mid") + " --plugin ''");
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.output.contains("--plugin needs a plug-in")) << empty.output;
    EXPECT_FALSE(juce::File(mid).exists());
}

TEST(ConvertPlugin, AnEmptyOrDamagedListSaysSoAndSuggestsAScan)
{
    // Starts from a cleared home, so no known-plug-in list exists. A missing list is not an error:
    // status 0.
    testplugins::clearHome();
    const auto list = PluginListFiles::knownListFile();
    const auto missing = convertrun::convert({"--list-plugins"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(missing.output.contains("no plug-ins are known") && missing.output.contains("--scan-plugins"))
        << missing.output;

    list.getParentDirectory().createDirectory();
    // The XML is cut off, so the list cannot be parsed, and that gives status 1.
    ASSERT_TRUE(list.replaceWithText("<?xml version=\"1.0\"?>\n<KNOWNPLUGINS"));
    const auto damaged = convertrun::convert({"--list-plugins"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(damaged.output.contains("damaged") && damaged.output.contains("--scan-plugins"))
        << damaged.output;
    // Looking changes nothing.
    EXPECT_TRUE(list.existsAsFile());
    testplugins::clearHome();
}

TEST(ConvertPlugin, AScanFromTheBuildTreeFindsTheScannerBuiltThere)
{
    // Clears the home before and after, so the scan's list does not reach other tests.
    testplugins::clearHome();
    // Nothing to examine: only whether the scanner is found and runs.
    const convertrun::TempFolder empty;
    // Calls the setup first, both to keep its path for restoring and so its static setup cannot
    // later overwrite the empty path.
    const auto lv2 = testLv2Folder();
    // An empty LV2_PATH during the scan leaves nothing to examine.
    setenv("LV2_PATH", empty.dir.getFile().getFullPathName().toRawUTF8(), 1);
    const auto r = convertrun::convertWithin({"--scan-plugins"}, 120000);
    setenv("LV2_PATH", lv2.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.contains("scanning with ")) << r.output;
    EXPECT_FALSE(r.output.contains("not found")) << r.output;
    testplugins::clearHome();
}

TEST(ConvertPlugin, TestInstrumentByPathIsHeardAtThePlayedPitches)
{
    // The test instrument is found by its bundle path, with a 2-cent tolerance.
    const auto bundle = testplugins::install(testplugins::userVst3Folder(), "LudraTestSine");
    expectPlayedAtPitch(bundle.getFullPathName(), 2.0);
}

TEST(ConvertPlugin, Jx10IsHeardAtThePlayedPitches)
{
    if (!juce::File("/usr/lib/lv2/mda.lv2").isDirectory())
        GTEST_SKIP() << "mda-lv2 is not installed";
    // It works out its tuning from the rate only when a parameter changes: at 48 kHz it once played
    // 147 cents sharp.
    testLv2Folder();
    // Both file rates are checked, with a 15-cent tolerance.
    for (int fileRate : {44100, 48000})
    {
        SCOPED_TRACE(fileRate);
        expectPlayedAtPitch(jx10, 15.0, fileRate);
    }
}

TEST(ConvertPlugin, ListsAndFindsByNameFromTheKnownList)
{
    testplugins::clearHome();
    // The list is written directly, with no scan, holding only the installed test instrument.
    const auto bundle = testplugins::install(testplugins::userVst3Folder(), "LudraTestSine");
    juce::KnownPluginList known;
    known.addType(testplugins::describe(bundle));
    ASSERT_TRUE(PluginListFiles::writeList(known, PluginListFiles::knownListFile()));

    const auto listed = convertrun::convert({"--list-plugins"});
    EXPECT_EQ(listed.status, 0);
    // A listed line gives the name, the format and the bundle path.
    EXPECT_TRUE(listed.output.startsWith("Ludra Test Sine | VST3  " + bundle.getFullPathName()))
        << listed.output;

    // The lower-case name still finds "Ludra Test Sine" in the list.
    expectPlayedAtPitch("ludra test sine", 2.0);

    const convertrun::TempFolder folder;
    ASSERT_TRUE(convertrun::writeWav(folder / "in.wav", signals::silence(0.1, rate), rate));
    // A tenth of a second of silence is enough, since the unknown name must make the run fail.
    const auto missing = convertrun::convert(
        {"--plugin", "Nothing Like It", (folder / "in.wav").getFullPathName(), "--events"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.output.contains("no plug-in 'Nothing Like It'")) << missing.output;
}
} // namespace

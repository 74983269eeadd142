/*
 * Runs the command-line converter through convert and shell, then checks what it prints, writes
 * and refuses. Each test writes its input audio with writeWav into a TempFolder. parseLines turns
 * printed listings into timed fields, so the message listing, the tracker's own event listing and
 * the saved MIDI file can be compared note by note. Other tests cover settings, channel choice,
 * the audio output's format, one-line errors with status 1, the help text, and that nothing is
 * created in a missing home folder.
 */
#include "ConvertRun.h"
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace convertrun;

// One kept listing line: its first field read as a number, plus all of its fields, that first one
// included.
struct Line
{
    double time;
    juce::StringArray fields;
};

// numberOfTimeFields is how many fields come before the status byte. With 1, a line "0.35 90 28
// 7f" has four fields, within the allowed 3..5, and is kept.
std::vector<Line> parseLines(const juce::String& text, int numberOfTimeFields)
{
    std::vector<Line> lines;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        auto fields = juce::StringArray::fromTokens(line, " ", "");
        // Two or three bytes, and for a tracked note-on its attack's sample.
        if (fields.size() < numberOfTimeFields + 2 || fields.size() > numberOfTimeFields + 4)
            continue;
        // A summary such as "5 notes found" passes both checks with one time field (three fields,
        // first all digits), so callers must still test the status field.
        if (!fields[0].containsOnly("0123456789."))
            continue;
        // Only field 0 is parsed as the time; with two time fields the caller reads field 0 again
        // as a sample count.
        lines.push_back({fields[0].getDoubleValue(), fields});
    }
    return lines;
}
} // namespace

TEST(Converter, MidiFileAndListingsAgreeWithTheTrackersEvents)
{
    TempFolder temp;
    const int rate = 48000;
    const auto input = temp / "notes.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({40, 45, 50, 55, 60}, 0.35, 0.15, rate, 0.5f), rate));
    const auto mid = temp / "notes.mid";

    const auto events =
        convert({input.getFullPathName(), "-o", mid.getFullPathName(), "--messages", "--block", "300"});
    ASSERT_EQ(events.status, 0) << events.output;
    // A second run prints the tracker's events with two time fields, the first a sample index at
    // the input rate.
    const auto raw = convert({input.getFullPathName(), "--tracker-events"});
    ASSERT_EQ(raw.status, 0) << raw.output;
    EXPECT_TRUE(raw.output.contains("5 notes found"));

    // Every tracked note-on appears in the listing at its own sample, transposed by nothing.
    std::vector<std::pair<long, int>> trackedOns;
    // Field 2 is the status byte "90" (note-on, first channel) and field 3 the note in hex, e.g.
    // "28" for 40.
    for (const auto& line : parseLines(raw.output, 2))
        if (line.fields[2] == "90")
            trackedOns.emplace_back(line.fields[0].getLargeIntValue(), line.fields[3].getHexValue32());
    std::vector<std::pair<double, int>> listedOns;
    for (const auto& line : parseLines(events.output, 1))
        if (line.fields[1] == "90")
            listedOns.emplace_back(line.time, line.fields[2].getHexValue32());

    ASSERT_EQ(trackedOns.size(), 5u);
    ASSERT_EQ(listedOns.size(), trackedOns.size());
    const int expectedNotes[] = {40, 45, 50, 55, 60};
    for (size_t i = 0; i < trackedOns.size(); ++i)
    {
        EXPECT_EQ(trackedOns[i].second, expectedNotes[i]);
        EXPECT_EQ(listedOns[i].second, expectedNotes[i]);
        // 0.00006 s is under three samples at 48000 Hz (0.00006 * 48000 = 2.88), so the listing
        // must keep the tracker's sample times.
        EXPECT_NEAR(listedOns[i].first, double(trackedOns[i].first) / rate, 0.00006);
    }

    // The MIDI file holds the same notes at the same times.
    juce::FileInputStream stream(mid);
    juce::MidiFile file;
    ASSERT_TRUE(file.readFrom(stream));
    EXPECT_EQ(file.getNumTracks(), 1);
    // Tick timestamps become seconds so they compare directly with the listing; the file's bound,
    // 0.0006 s, is ten times the listing's.
    file.convertTimestampTicksToSeconds();
    std::vector<std::pair<double, int>> fileOns;
    for (const auto* e : *file.getTrack(0))
        if (e->message.isNoteOn())
            fileOns.emplace_back(e->message.getTimeStamp(), e->message.getNoteNumber());
    ASSERT_EQ(fileOns.size(), listedOns.size());
    for (size_t i = 0; i < fileOns.size(); ++i)
    {
        EXPECT_EQ(fileOns[i].second, listedOns[i].second);
        EXPECT_NEAR(fileOns[i].first, listedOns[i].first, 0.0006);
    }
}

TEST(Converter, SettingsAndChannelChoiceApply)
{
    TempFolder temp;
    const int rate = 44100;
    const auto input = temp / "stereo.wav";
    // Same notes on both channels: the right one is chosen and transposed.
    ASSERT_TRUE(writeWav(input, signals::phrase({45, 52}, 0.3, 0.2, rate, 0.5f), rate, 2));
    const auto r = convert({input.getFullPathName(), "--messages", "--channel", "right", "--set",
                            "transpose=-12", "--set", "velocityLimit=50"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int> notes;
    for (const auto& line : parseLines(r.output, 1))
        if (line.fields[1] == "90")
        {
            notes.push_back(line.fields[2].getHexValue32());
            EXPECT_LE(line.fields[3].getHexValue32(), 50);
        }
    // 45 - 12 = 33 and 52 - 12 = 40; velocities are printed in hex, so the limit of 50 is "32".
    EXPECT_EQ(notes, (std::vector<int>{33, 40}));
}

TEST(Converter, ErrorsAreOneLineWithStatusOneAndNoOutputFile)
{
    TempFolder temp;
    const auto good = temp / "good.wav";
    ASSERT_TRUE(writeWav(good, signals::phrase({45}, 0.2, 0.1, 44100, 0.5f), 44100));
    const auto notAudio = temp / "text.wav";
    notAudio.replaceWithText("this is not audio");
    const auto out = temp / "out.mid";
    const auto missing = temp / "missing.wav";
    const auto noFolder = temp / "no-such-folder";

    // Each case pairs arguments with a text that the single error line must contain.
    struct Case
    {
        juce::StringArray args;
        juce::String mentions;
    } cases[] = {
        {{missing.getFullPathName(), "-o", out.getFullPathName()}, "missing.wav"},
        {{notAudio.getFullPathName(), "-o", out.getFullPathName()}, "text.wav"},
        {{good.getFullPathName(), "-o", noFolder.getChildFile("x.mid").getFullPathName()}, "x.mid"},
        {{good.getFullPathName(), "--audio", noFolder.getChildFile("x.wav").getFullPathName(), "-o",
          out.getFullPathName()},
         "x.wav"},
        {{good.getFullPathName(), "--set", "nonsense=1", "-o", out.getFullPathName()}, "nonsense"},
        {{good.getFullPathName(), "--set", "latency=50", "-o", out.getFullPathName()}, "2 .. 20"},
        {{good.getFullPathName(), "--set", "transpose=1.5", "-o", out.getFullPathName()}, "-36 .. 36"},
        {{good.getFullPathName(), "--block", "0", "-o", out.getFullPathName()}, "--block"},
        {{good.getFullPathName(), "--channel", "middle"}, "--channel"},
        {{good.getFullPathName(), "--frobnicate"}, "--frobnicate"},
        {{}, "no input"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto r = convert(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
        // trim drops the trailing newline so that a single message counts as exactly one line.
        EXPECT_EQ(juce::StringArray::fromLines(r.output.trim()).size(), 1) << r.output;
        EXPECT_FALSE(out.exists());
        // Only good.wav and text.wav may exist: a count of 2 shows that no output file or partial
        // audio was left and that noFolder was not created.
        EXPECT_EQ(temp.dir.getFile().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
    }
}

TEST(Converter, HelpDocumentsEveryOption)
{
    const auto r = convert({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"-o", "--audio", "--events", "--tracker-events", "--block", "--set", "--channel"})
        EXPECT_TRUE(r.output.contains(option)) << option;
}

TEST(Converter, AudioOutputHasTheInputRateAndTheOutputChannels)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({50}, 0.2, 0.05, 22050, 0.5f), 22050));
    const auto wavOut = temp / "out.wav";
    const auto r = convert({input.getFullPathName(), "--audio", wavOut.getFullPathName(), "--set",
                            "synthSound=5", "--set", "wet=1"});
    ASSERT_EQ(r.status, 0) << r.output;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wavOut));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 22050.0);
    EXPECT_EQ(reader->numChannels, 2u);
    // 0.25 * 22050 = 5512.5, which the int64 conversion truncates to 5512.
    EXPECT_EQ(reader->lengthInSamples, juce::int64(0.25 * 22050));
    float lo = 0, hi = 0, loR = 0, hiR = 0;
    reader->readMaxLevels(0, reader->lengthInSamples, lo, hi, loR, hiR);
    EXPECT_GT(hi, 0.2f); // the dry input is heard
    EXPECT_GT(hiR, 0.2f);
}

TEST(Converter, TheMidiIsTheSameWhetherOrNotTheSoundIsWritten)
{
    // Without --audio the engine renders no sound; nothing it sends may depend on that.
    TempFolder temp;
    const int rate = 44100;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({40, 52, 47, 64, 59}, 0.3, 0.1, rate, 0.5f), rate));
    const juce::StringArray settings{"--set", "bends=1", "--set", "synthSound=1", "--messages"};
    auto withSound = juce::StringArray{input.getFullPathName(), "-o", (temp / "a.mid").getFullPathName(),
                                       "--audio", (temp / "a.wav").getFullPathName()};
    // Both runs share the settings appended below; the only difference is --audio and its file.
    auto withoutSound = juce::StringArray{input.getFullPathName(), "-o", (temp / "b.mid").getFullPathName()};
    withSound.addArray(settings);
    withoutSound.addArray(settings);
    const auto a = convert(withSound);
    const auto b = convert(withoutSound);
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_TRUE(a.output.contains("5 notes found")) << a.output;
    // Equal line counts in the two listings, and byte-identical MIDI files.
    EXPECT_EQ(parseLines(a.output, 1).size(), parseLines(b.output, 1).size());
    EXPECT_TRUE((temp / "a.mid").hasIdenticalContentTo(temp / "b.mid"));
}

TEST(Converter, CreatesNothingInAHomeFolderThatIsMissing)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({45, 52}, 0.2, 0.1, 44100, 0.5f), 44100));
    const auto home = temp / "home";
    const auto mid = temp / "out.mid";
    struct Case
    {
        juce::String args;
        bool converts;
    } cases[] = {{quoted(input) + " -o " + quoted(mid), true},
                 {quoted(input) + " --offline --events", true},
                 {quoted(input) + " --calibrate", false},
                 {"--version", false},
                 {"--list-parameters", false},
                 {"--list-plugins", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        // HOME is set for this one command only; the shell expands $CONVERT, so the converter's
        // path comes from the environment.
        const auto r = shell("HOME=" + quoted(home) + " \"$CONVERT\" " + c.args);
        // Only the converting cases must succeed; the others may fail but must still leave HOME
        // uncreated.
        if (c.converts)
        {
            EXPECT_EQ(r.status, 0) << r.output;
        }
        EXPECT_FALSE(home.exists()) << r.output;
        // Removing the folder after each case keeps one case's leftovers from failing the next.
        home.deleteRecursively();
    }
}

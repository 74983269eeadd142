// What ludra-convert puts in the MIDI file and prints: exact times, ended notes, listings for people and
// programs, parameters, channels, warnings and the picture.
#include "ConvertRun.h"
#include "Signals.h"
#include "WavReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace convertrun;

// One note read back from a written MIDI file, with both times in seconds so they can be compared
// with sample counts divided by the rate.
struct FileNote
{
    // The offset stays -1.0 while no note-off has matched the note, so a check that offset >=
    // onset fails for any note left sounding.
    double onset, offset;
    int note;
};

// The notes of a MIDI file, with its end-of-track time; fails the test when unreadable.
std::vector<FileNote> notesOf(const juce::File& mid, double* endOfTrack = nullptr, int* channel = nullptr)
{
    juce::FileInputStream stream(mid);
    juce::MidiFile file;
    EXPECT_TRUE(file.readFrom(stream));
    std::vector<FileNote> notes;
    // A file with other than exactly one track yields no notes, so the callers' size checks fail
    // instead of reading the wrong track.
    if (file.getNumTracks() != 1)
        return notes;
    // Turns tick timestamps into seconds using the file's tempo and time format, so onsets compare
    // directly with input lengths such as samples.size() / rate.
    file.convertTimestampTicksToSeconds();
    const auto& track = *file.getTrack(0);
    // Events come in time order; a note-off closes the earliest still-open note of the same
    // number, so repeated pitches pair up first with first.
    for (const auto* e : track)
    {
        const auto& m = e->message;
        // JUCE's isNoteOn ignores velocity-zero note-ons by default, and isNoteOff counts them, so
        // either style of note ending closes a note.
        if (m.isNoteOn())
        {
            notes.push_back({m.getTimeStamp(), -1.0, m.getNoteNumber()});
            // Keeps the channel of the last note-on, as JUCE's 1-based number, so port=10 reads
            // back as 10.
            if (channel != nullptr)
                *channel = m.getChannel();
        }
        else if (m.isNoteOff())
            for (auto& n : notes)
                if (n.note == m.getNoteNumber() && n.offset < 0.0)
                    n.offset = m.getTimeStamp();
        // Reports the end-of-track time only when the caller asked for it; otherwise end keeps the
        // caller's starting value.
        if (m.isEndOfTrackMetaEvent() && endOfTrack != nullptr)
            *endOfTrack = m.getTimeStamp();
    }
    return notes;
}

// The recorded guitar phrase from the source tree, shared by the block-size test and the picture
// test.
juce::File examplePhrase()
{
    return juce::File(LUDRA_SOURCE_DIR).getChildFile("examples/guitar-phrase.wav");
}
} // namespace

// Every message is written at the sample where the engine decided it, so the MIDI file and the
// tracker's listing are the same byte for byte at any block size: with bends, with triggers rewriting
// notes, with percussion pads.
TEST(ConvertListing, MessageTimesDoNotDependOnTheBlockSize)
{
    TempFolder temp;
    int rate = 0;
    std::vector<float> samples;
    ASSERT_TRUE(readWavFirstChannel(examplePhrase().getFullPathName().toStdString(), rate, samples));
    // Up to the end of the hammer-on run: plucks, a bend and legato notes; single-sample blocks over
    // the whole phrase took most of this test's time.
    samples.resize(size_t(4.7 * rate));
    // The shortened phrase is written back as a new input so every block size reads the same
    // samples.
    const auto input = temp / "phrase.wav";
    ASSERT_TRUE(writeWav(input, samples, rate));

    // The first group exercises bends and a trigger that rewrites notes, the second the percussion
    // pads; each group's first setting names it in the trace.
    const std::vector<std::vector<const char*>> settings{
        {"bends=1", "ccEnabled=1", "ccTrigger=52", "ccInput1=57"},
        {"percEnabled=1", "percInput1=45", "percInput2=52", "percInput3=57"}};
    for (const auto& set : settings)
    {
        SCOPED_TRACE(set[0]);
        juce::MemoryBlock first;
        juce::String firstListing;
        // The run with a block size of 1 is the reference; the runs with 128 and 4096 must match
        // it exactly.
        for (const char* block : {"1", "128", "4096"})
        {
            // Each block size writes its own file, so a run that fails to write cannot pass by
            // reusing an earlier output.
            const auto mid = temp / (juce::String("b") + block + ".mid").toRawUTF8();
            juce::StringArray args{input.getFullPathName(), "-o",     mid.getFullPathName(), "--block", block,
                                   "--tracker-events",      "--quiet"};
            for (const char* value : set)
                args.addArray({"--set", value});
            const auto r = convert(args, juce::ChildProcess::wantStdOut);
            ASSERT_EQ(r.status, 0) << r.output;
            juce::MemoryBlock bytes;
            ASSERT_TRUE(mid.loadFileAsData(bytes));
            // Only the reference run checks that it found more than two notes and printed a
            // listing, so identical empty outputs cannot pass.
            if (first.isEmpty())
            {
                first = bytes;
                firstListing = r.output;
                EXPECT_GT(notesOf(mid).size(), 2u);
                EXPECT_GT(firstListing.length(), 0);
                continue;
            }
            // MemoryBlock equality compares the whole byte content, so any moved message time or
            // reordering fails.
            EXPECT_TRUE(bytes == first) << "block " << block;
            EXPECT_EQ(r.output, firstListing) << "block " << block;
        }
    }
}

TEST(ConvertListing, EveryNoteEndsAndTheTrackEndsWithTheInput)
{
    TempFolder temp;
    const int rate = 44100;
    // The last note still sounds when the input stops.
    auto samples = signals::phrase({45, 52}, 0.3, 0.2, rate, 0.5f);
    signals::append(samples, signals::tone(57, 0.4, rate, 0.5f));
    // The input ends while the third note still sounds, so the converter has to close that note
    // itself.
    const auto input = temp / "cut.wav";
    ASSERT_TRUE(writeWav(input, samples, rate));
    const auto mid = temp / "cut.mid";
    const auto r = convert({input.getFullPathName(), "-o", mid.getFullPathName()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.contains("3 notes found")) << r.output;

    double end = -1.0;
    const auto notes = notesOf(mid, &end);
    ASSERT_EQ(notes.size(), 3u);
    // The input's length in seconds; for example 52920 samples at 44100 Hz gives 1.2 s.
    const double length = double(samples.size()) / rate;
    for (const auto& n : notes)
    {
        EXPECT_GE(n.offset, n.onset) << n.note << " has no note-off";
        // One millisecond of slack allows for rounding when seconds become MIDI ticks and back.
        EXPECT_LE(n.offset, length + 0.001);
    }
    // The last note is ended at the input's end, and the track's end-of-track event sits there
    // too.
    EXPECT_NEAR(notes.back().offset, length, 0.001);
    EXPECT_NEAR(end, length, 0.001);
}

TEST(ConvertListing, ListingsForPeopleAndPrograms)
{
    TempFolder temp;
    const int rate = 44100;
    const auto input = temp / "in.wav";
    // Three notes, E3, A3 and D4, each starting 0.5 s after the previous one.
    ASSERT_TRUE(writeWav(input, signals::phrase({52, 57, 62}, 0.3, 0.2, rate, 0.5f), rate));

    const auto text = convert({input.getFullPathName(), "--events"}, juce::ChildProcess::wantStdOut);
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(text.output.contains("E3")) << text.output;
    EXPECT_TRUE(text.output.contains("A3")) << text.output;
    EXPECT_TRUE(text.output.contains("D4")) << text.output;

    const auto csv = convert({input.getFullPathName(), "--format", "csv"}, juce::ChildProcess::wantStdOut);
    ASSERT_EQ(csv.status, 0);
    const auto rows = juce::StringArray::fromLines(csv.output.trim());
    // A header row plus one row for each of the three notes.
    ASSERT_EQ(rows.size(), 4) << csv.output;
    EXPECT_EQ(rows[0], "onset,offset,note,name,velocity,bend_min_cents,bend_max_cents");
    const int expected[] = {52, 57, 62};
    for (int i = 1; i < rows.size(); ++i)
    {
        // The double quote is given as a quote character so a quoted field containing a comma
        // stays a single field.
        const auto fields = juce::StringArray::fromTokens(rows[i], ",", "\"");
        ASSERT_EQ(fields.size(), 7) << rows[i];
        // Onsets step by 0.5 s, so the third row should start near 1.0 s, within 50 ms.
        EXPECT_NEAR(fields[0].getDoubleValue(), 0.5 * (i - 1), 0.05);
        EXPECT_GT(fields[1].getDoubleValue(), fields[0].getDoubleValue());
        EXPECT_EQ(fields[2].getIntValue(), expected[i - 1]);
        EXPECT_GT(fields[4].getIntValue(), 0);
    }

    const auto json = convert({input.getFullPathName(), "--format", "json", "--events", "--messages"},
                              juce::ChildProcess::wantStdOut);
    ASSERT_EQ(json.status, 0);
    const auto parsed = juce::JSON::parse(json.output);
    ASSERT_TRUE(parsed.isObject()) << json.output;
    ASSERT_EQ(parsed["notes"].size(), 3);
    EXPECT_EQ(int(parsed["notes"][1]["note"]), 57);
    EXPECT_EQ(parsed["notes"][1]["name"].toString(), "A3");
    // Six messages: a note-on and a note-off for each of the three notes.
    EXPECT_EQ(parsed["messages"].size(), 6);

    // The raw tracker events start with the first note, not with an end of "note 0".
    const auto raw = convert({input.getFullPathName(), "--tracker-events"}, juce::ChildProcess::wantStdOut);
    // The first tracker line splits into six space-separated fields: field 0 is the sample, field
    // 2 the status byte in hex, field 5 the attack.
    const auto first = juce::StringArray::fromTokens(juce::StringArray::fromLines(raw.output)[0], " ", "");
    ASSERT_EQ(first.size(), 6) << raw.output;
    EXPECT_EQ(first[2], "90");
    // A note-on names the sample where its attack began: before it, within the tracker's 40 ms.
    ASSERT_TRUE(first[5].startsWith("attack=")) << raw.output;
    const auto attack = first[5].fromFirstOccurrenceOf("=", false, false).getLargeIntValue();
    EXPECT_LE(attack, first[0].getLargeIntValue());
    // 44100 * 40 / 1000 = 1764 samples, the 40 ms window expressed at this rate.
    EXPECT_LE(first[0].getLargeIntValue() - attack, 44100 * 40 / 1000);

    // The tracker's events follow --format too.
    const auto rawCsv = convert({input.getFullPathName(), "--tracker-events", "--format", "csv"},
                                juce::ChildProcess::wantStdOut);
    ASSERT_EQ(rawCsv.status, 0);
    // The CSV adds a header line, which is why it has one line more than the plain listing.
    EXPECT_TRUE(rawCsv.output.startsWith("sample,time_ms,bytes,attack_sample\n")) << rawCsv.output;
    EXPECT_EQ(juce::StringArray::fromLines(rawCsv.output.trim()).size(),
              juce::StringArray::fromLines(raw.output.trim()).size() + 1);
    const auto rawJson = convert({input.getFullPathName(), "--tracker-events", "--format", "json"},
                                 juce::ChildProcess::wantStdOut);
    const auto rawParsed = juce::JSON::parse(rawJson.output);
    ASSERT_TRUE(rawParsed["tracker_events"].isArray()) << rawJson.output;
    // The JSON gives the status byte as a number, 0x90, where the text listing shows "90".
    EXPECT_EQ(int(rawParsed["tracker_events"][0]["bytes"][0]), 0x90);
    // The attack sample is compared as text, so both listings must print the same digits.
    EXPECT_EQ(rawParsed["tracker_events"][0]["attack_sample"].toString(),
              first[5].fromFirstOccurrenceOf("=", false, false));
    // Asking for tracker events replaces the note listing instead of adding to it.
    EXPECT_FALSE(rawParsed.hasProperty("notes"));

    // --quiet leaves only the listing.
    const auto quiet = convert({input.getFullPathName(), "--events", "--quiet"});
    EXPECT_FALSE(quiet.output.contains("notes found")) << quiet.output;
    EXPECT_TRUE(convert({"--version"}).output.startsWith("ludra-convert "));
}

TEST(ConvertListing, ParametersAreListedAndCheckedAndNamed)
{
    const auto list = convert({"--list-params"}, juce::ChildProcess::wantStdOut);
    ASSERT_EQ(list.status, 0);
    const auto lines = juce::StringArray::fromLines(list.output.trim());
    // Exactly 117 lines are expected, and each must be longer than 40 characters, so every entry
    // carries a description after its id.
    EXPECT_EQ(lines.size(), 117);
    for (const auto& line : lines)
        EXPECT_GT(line.length(), 40) << "no meaning: " << line;
    for (const char* id : {"latency", "key", "ccIsPC14", "liveActiveSlot", "percDisabled4"})
        EXPECT_TRUE(list.output.contains(juce::String("\n") + id + " ") || list.output.startsWith(id)) << id;

    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({61}, 0.3, 0.2, 44100, 0.5f), 44100));
    // Each bad setting must end the run with status 1 and a message naming what is allowed, or
    // that the value is missing.
    struct Refused
    {
        const char* setting;
        const char* mentions;
    } refused[] = {{"key=14", "1 .. 13"},  {"mode=9", "dorian"},         {"port=0", "1 .. 16"},
                   {"key=H", "C#"},        {"key", "value is missing"},  {"mode=", "value is missing"},
                   {"port=17", "1 .. 16"}, {"synthSound=flute", "cello"}};
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.setting);
        const auto r = convert({input.getFullPathName(), "--set", c.setting});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
    }

    // C# in D dorian becomes D; the file's channel follows port.
    const auto mid = temp / "named.mid";
    // Note 61 (C#) lies outside D dorian and is expected to come out as 62 (D); port 10 becomes
    // MIDI channel 10.
    const auto r = convert({input.getFullPathName(), "-o", mid.getFullPathName(), "--set", "key=D", "--set",
                            "mode=dorian", "--set", "port=10"});
    ASSERT_EQ(r.status, 0) << r.output;
    int channel = 0;
    const auto notes = notesOf(mid, nullptr, &channel);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].note, 62);
    EXPECT_EQ(channel, 10);
}

TEST(ConvertListing, TheChannelIsChosenAndSaid)
{
    TempFolder temp;
    const int rate = 44100;
    const auto notes = signals::phrase({45, 52}, 0.3, 0.2, rate, 0.5f);
    // Guitar on the right only.
    const auto stereo = temp / "right.wav";
    {
        juce::WavAudioFormat wav;
        // The writer is given the raw stream pointer; the unique_ptr gives it up only after the
        // writer exists, so a failed creation still frees the stream.
        auto stream = std::make_unique<juce::FileOutputStream>(stereo);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        const std::vector<float> silence(notes.size(), 0.0f);
        // Channel 0 (left) is silent and channel 1 (right) carries the notes, so the default
        // choice must pick the right channel as the louder one.
        const float* channels[] = {silence.data(), notes.data()};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 2, int(notes.size())));
    }
    const auto mono = temp / "mono.wav";
    ASSERT_TRUE(writeWav(mono, notes, rate));

    struct Case
    {
        juce::File input;
        const char* channel; // nullptr: the default
        int status;
        const char* mentions;
    } cases[] = {{stereo, nullptr, 0, "tracking right (the loudest)"},
                 {stereo, "left", 0, "0 notes found"},
                 {stereo, "2", 0, "2 notes found"},
                 {stereo, "mix", 0, "2 notes found"},
                 {stereo, "3", 1, "has 2 channels"},
                 {mono, "right", 1, "mono"},
                 {mono, nullptr, 0, "2 notes found"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input.getFileName() + " " + (c.channel != nullptr ? c.channel : "default"));
        juce::StringArray args{c.input.getFullPathName(), "--events"};
        if (c.channel != nullptr)
            args.addArray({"--channel", c.channel});
        const auto r = convert(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
    }
}

TEST(ConvertListing, WarningsSayWhatWillDisappoint)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({45}, 0.3, 0.2, 44100, 0.5f), 44100));
    const auto silence = temp / "silence.wav";
    // One second of silence at 44100 Hz, both silent and shorter than five seconds.
    ASSERT_TRUE(writeWav(silence, std::vector<float>(44100, 0.0f), 44100));

    // A failed calibration is an error, and says why.
    struct Case
    {
        juce::StringArray args;
        const char* mentions;
        int status;
    } cases[] = {
        {{input.getFullPathName(), "--audio", (temp / "out.wav").getFullPathName(), "--set", "synthSound=6"},
         "will be silent",
         0},
        {{input.getFullPathName()}, "no output asked for", 0},
        {{silence.getFullPathName(), "--calibrate"}, "silent", 1},
        {{silence.getFullPathName(), "--calibrate"}, "shorter than five seconds", 1},
    };
    // The silent file appears twice so the single failed calibration is checked for both reasons
    // in its message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto r = convert(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
    }
}

TEST(ConvertListing, ThePianoRollIsAPicture)
{
    TempFolder temp;
    const auto png = temp / "roll.png";
    const auto r =
        convert({examplePhrase().getFullPathName(), "--plot", png.getFullPathName(), "--set", "bends=1"});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid());
    // A picture of at least 900 by 300 pixels, drawn from the example phrase with bends turned on.
    EXPECT_GE(image.getWidth(), 900);
    EXPECT_GE(image.getHeight(), 300);
}

TEST(ConvertListing, OddInputsAndArgumentsAreHandledAsSaid)
{
    TempFolder temp;
    const int rate = 44100;
    // A file whose name starts with '-' is an input after "--".
    const auto dashed = temp / "-take.wav";
    ASSERT_TRUE(writeWav(dashed, signals::phrase({45}, 0.3, 0.2, rate, 0.5f), rate));
    // The shell changes into the folder and runs the program named by $CONVERT; the "--" ends the
    // options, so "-take.wav" is read as the input.
    auto r = shell("cd " + quoted(temp.dir.getFile()) + " && \"$CONVERT\" --events -- -take.wav");
    EXPECT_EQ(r.status, 0) << r.output;
    // One note is one note.
    EXPECT_TRUE(r.output.contains("1 note found")) << r.output;

    // Samples that are not numbers are read as silence, with a warning, and never reach the sound.
    const auto broken = temp / "nan.wav";
    {
        auto samples = signals::phrase({45, 52}, 0.3, 0.2, rate, 0.5f);
        // Starting at sample 100, every 997th sample is replaced, alternating: sample 100 (100/997
        // = 0, even) becomes NaN, and sample 1097 (quotient 1) becomes infinity.
        for (size_t i = 100; i < samples.size(); i += 997)
            samples[i] = (i / 997) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                            : std::numeric_limits<float>::infinity();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(broken);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, 1, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        const float* channels[] = {samples.data()};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, int(samples.size())));
    }
    const auto rendered = temp / "rendered.wav";
    r = convert({broken.getFullPathName(), "--audio", rendered.getFullPathName(), "--set", "synthSound=5"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.contains("not a number or infinite")) << r.output;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(rendered));
    ASSERT_NE(reader, nullptr);
    // The rendered file is read whole, on every channel, so a single non-finite sample anywhere is
    // counted.
    juce::AudioBuffer<float> sound(int(reader->numChannels), int(reader->lengthInSamples));
    ASSERT_TRUE(reader->read(&sound, 0, sound.getNumSamples(), 0, true, true));
    int nonFinite = 0;
    for (int c = 0; c < sound.getNumChannels(); ++c)
        for (int i = 0; i < sound.getNumSamples(); ++i)
            nonFinite += std::isfinite(sound.getSample(c, i)) ? 0 : 1;
    EXPECT_EQ(nonFinite, 0);
}

// ludra-convert on inputs whose results once came out wrong without a word: each is now right or
// comes with a warning or an error.
#include "ConvertRun.h"
#include "Signals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace convertrun;
// Sample rate of every signal built here and of each WAV written by writeFloatWav.
constexpr int rate = 44100;

signals::Signal testPhrase(float amplitude = 0.5f)
{
    // Four notes, the count that the summary line is expected to give.
    return signals::phrase({45, 52, 57, 50}, 0.5, 0.3, rate, amplitude);
}

bool writeFloatWav(const juce::File& file, const std::vector<float>& samples)
{
    // The file is deleted first because JUCE's FileOutputStream appends to an existing file rather
    // than truncating it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    // 32 bits makes a floating-point WAV, so samples beyond full scale such as 1e6 are kept. The
    // writer owns the stream only once it is created, hence the release after the null check, and
    // it completes the file when destroyed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = {samples.data()};
    return writer->writeFromFloatArrays(channels, 1, int(samples.size()));
}

// The count of the summary line ("4 notes found in ..."); -1 without one.
int notesFound(const juce::String& output)
{
    // The first line containing " found in " is used, and its first word is parsed as the count:
    // "4 notes found in ..." gives 4, while "no notes found: ..." doesn't match.
    for (const auto& line : juce::StringArray::fromLines(output))
        if (line.contains(" found in "))
            return line.upToFirstOccurrenceOf(" ", false, false).getIntValue();
    return -1;
}

int occurrences(const juce::String& text, const juce::String& part)
{
    int count = 0;
    // Each search restarts one past the last match, so overlapping matches count: "aa" in "aaa"
    // gives 2.
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(at + 1, part))
        ++count;
    return count;
}

// The default live tracker and --offline; the tests below loop over both.
const juce::StringArray modes[] = {{}, {"--offline"}};

Result convertIn(const juce::File& input, const juce::StringArray& mode, juce::StringArray extra = {})
{
    // Arguments go in this order: the input, then the mode options, then the extra options.
    juce::StringArray args{input.getFullPathName()};
    args.addArray(mode);
    args.addArray(extra);
    return convert(args);
}
} // namespace

TEST(ConvertResult, AnAbsurdSampleIsClippedWithAWarning)
{
    TempFolder temp;
    const auto clean = temp / "clean.wav", spiked = temp / "spiked.wav";
    auto samples = testPhrase();
    ASSERT_TRUE(writeFloatWav(clean, samples));
    // Sample 1000, about 23 ms in at 44100 Hz, becomes 1e6; only the float file can hold such a
    // value.
    samples[1000] = 1.0e6f;
    ASSERT_TRUE(writeFloatWav(spiked, samples));
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.joinIntoString(" "));
        const auto reference = convertIn(clean, mode);
        const auto r = convertIn(spiked, mode);
        EXPECT_EQ(r.status, 0) << r.output;
        // The spike must not change the count, which must equal the clean file's and the phrase's
        // four notes. The warning must give the number of such samples and the largest value.
        EXPECT_EQ(notesFound(r.output), notesFound(reference.output)) << r.output;
        EXPECT_EQ(notesFound(r.output), 4);
        EXPECT_TRUE(r.output.contains("1 input sample was beyond full scale (the largest 1e+06)"))
            << r.output;
        EXPECT_FALSE(reference.output.contains("full scale")) << reference.output;
    }
}

TEST(ConvertResult, ADcOffsetIsTakenOffInBothModes)
{
    TempFolder temp;
    // Returns a copy with a constant and seeded noise (seed 7) added to every sample.
    const auto withOffset = [](signals::Signal s, float offset, float noise)
    {
        const auto hiss = signals::noise(int(s.size()), noise, 7);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] += offset + hiss[i];
        return s;
    };
    // One step of 16-bit audio.
    const float lsb = 1.0f / 32768.0f;
    // The offset is there before the playing starts, as from an interface.
    auto led = signals::silence(0.5, rate);
    signals::append(led, testPhrase());
    struct Case
    {
        const char* what;
        signals::Signal input;
        // The expected count in both modes. A steady offset over faint noise with no playing must
        // give none, and the phrase must keep its four notes under positive and negative offsets.
        int notes;
    } cases[] = {
        {"silence at 0.05 with 1 LSB of noise", withOffset(signals::silence(5.0, rate), 0.05f, lsb), 0},
        {"the phrase at 0.03", withOffset(led, 0.03f, 0.0f), 4},
        {"the phrase at 0.1", withOffset(led, 0.1f, 0.0f), 4},
        {"the phrase at -0.15 with noise", withOffset(led, -0.15f, lsb), 4},
    };
    const auto input = temp / "in.wav";
    for (const auto& c : cases)
    {
        // Each case rewrites the same input file before both modes run on it.
        ASSERT_TRUE(writeWav(input, c.input, rate));
        for (const auto& mode : modes)
        {
            SCOPED_TRACE(c.what + (" " + mode.joinIntoString(" ")));
            const auto r = convertIn(input, mode);
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(notesFound(r.output), c.notes) << r.output;
        }
    }
}

// The onsets (seconds) and notes of the --events csv listing.
std::vector<std::pair<double, int>> listedNotes(const juce::File& input, const juce::StringArray& mode)
{
    juce::StringArray args{input.getFullPathName(), "--format", "csv"};
    args.addArray(mode);
    // Only standard output is captured, so the rows parsed are the listing alone.
    const auto r = convert(args, juce::ChildProcess::wantStdOut);
    std::vector<std::pair<double, int>> notes;
    for (const auto& line : juce::StringArray::fromLines(r.output))
    {
        const auto fields = juce::StringArray::fromTokens(line, ",", "\"");
        // Only rows whose first field is made of digits and dots are taken, so the header is
        // skipped. The first field is used as the onset and the third as the note number.
        if (fields.size() >= 3 && fields[0].containsOnly("0123456789."))
            notes.emplace_back(fields[0].getDoubleValue(), fields[2].getIntValue());
    }
    return notes;
}

TEST(ConvertResult, TheExamplePhraseWithAnOffsetKeepsItsNotes)
{
    TempFolder temp;
    const auto example = juce::File(LUDRA_SOURCE_DIR).getChildFile("examples/guitar-phrase.wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(example));
    ASSERT_NE(reader, nullptr);
    // One channel: read asks for the left channel only, so a stereo example contributes its first
    // channel.
    juce::AudioBuffer<float> buffer(1, int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    std::vector<float> samples(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    // The 0.1 added to every sample is the DC offset under test.
    for (auto& x : samples)
        x += 0.1f;
    const auto shifted = temp / "shifted.wav";
    // Written at the example's own rate, so onsets in seconds stay comparable.
    ASSERT_TRUE(writeWav(shifted, samples, int(reader->sampleRate)));
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.joinIntoString(" "));
        const auto clean = listedNotes(example, mode), found = listedNotes(shifted, mode);
        // At least 14 clean notes, so the comparison covers a real phrase rather than an empty
        // listing.
        ASSERT_GE(clean.size(), 14u);
        // Every note of the clean phrase, at its place; a bend may come out as one note more.
        for (const auto& [onset, note] : clean)
            EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                    [&, onset = onset, note = note](const auto& f)
                                    { return f.second == note && std::abs(f.first - onset) < 0.01; }))
                << "note " << note << " at " << onset << " s";
        // Each clean note must match a found note with the same number within 10 ms, and at most
        // two extra notes are allowed. The lambda above copies onset and note because a C++17
        // lambda can't capture structured bindings.
        EXPECT_LE(found.size(), clean.size() + 2);
    }
}

TEST(ConvertResult, AQuietInputWithoutNotesSaysItsLevel)
{
    TempFolder temp;
    const auto input = temp / "quiet.wav";
    // 40 dB below the phrase's own level: the live tracker hears nothing (--offline still does).
    ASSERT_TRUE(writeWav(input, testPhrase(0.005f), rate));
    const auto r = convertIn(input, {});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(notesFound(r.output), 0) << r.output;
    // The hint gives the input's peak level and suggests raising gain or calibrating.
    EXPECT_TRUE(r.output.contains("no notes found: the input peaks at -48.")) << r.output;
    EXPECT_TRUE(r.output.contains("--set gain=") && r.output.contains("--calibrate")) << r.output;
    // Silence says nothing of the kind.
    ASSERT_TRUE(writeWav(input, signals::silence(1.0, rate), rate));
    // Silence has no level to report, so it gets no hint.
    EXPECT_FALSE(convertIn(input, {}).output.contains("no notes found"));
}

TEST(ConvertResult, CalibrationRefusesInputWithoutAPitchedNote)
{
    TempFolder temp;
    const auto noise = temp / "noise.wav";
    // Six seconds of seeded noise: the calibration finds no pitched note and fails with status 1.
    ASSERT_TRUE(writeWav(noise, signals::noise(6 * rate, 0.3f, 3), rate));
    const auto r = convert({noise.getFullPathName(), "--calibrate", "--events"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.output.contains("no pitched note in the first five seconds")) << r.output;

    // In a batch each failure names its file.
    const auto a = temp / "a.wav", b = temp / "b.wav";
    ASSERT_TRUE(writeWav(a, signals::silence(6.0, rate), rate));
    ASSERT_TRUE(writeWav(b, signals::silence(6.0, rate), rate));
    // Two silent files in one batch: each failure is prefixed with its own path, and the batch
    // ends with status 1.
    const auto batch = convert({a.getFullPathName(), b.getFullPathName(), "--calibrate", "--events"});
    EXPECT_EQ(batch.status, 1);
    for (const auto& file : {a, b})
        EXPECT_TRUE(batch.output.contains(file.getFullPathName() + ": calibration: ")) << batch.output;
}

TEST(ConvertResult, APolyphonicStretchIsToldOnceWithItsTimes)
{
    TempFolder temp;
    const auto input = temp / "chord.wav";
    // A single note, then a C major chord held for 1.5 s from 1 s.
    auto samples = signals::tone(57, 0.6, rate, 0.5f);
    signals::append(samples, signals::silence(0.4, rate));
    // Three voices of 0.25 each, summed sample by sample, so the chord peaks at no more than 0.75.
    auto chord = signals::tone(60, 1.5, rate, 0.25f);
    for (const int note : {64, 67})
    {
        const auto voice = signals::tone(note, 1.5, rate, 0.25f);
        for (size_t i = 0; i < chord.size(); ++i)
            chord[i] += voice[i];
    }
    signals::append(samples, chord);
    signals::append(samples, signals::silence(0.5, rate));
    ASSERT_TRUE(writeWav(input, samples, rate));
    const auto clean = temp / "clean.wav";
    ASSERT_TRUE(writeWav(clean, testPhrase(), rate));
    // The look-ahead transcription knows each note's pitch curve, so a bend is no chord.
    const auto r = convertIn(input, {"--offline"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The chord starts at 1.0 s (the 0.6 s note plus 0.4 s of silence), so the message reads "at
    // 1.". It must appear exactly once for the whole held stretch.
    EXPECT_EQ(occurrences(r.output, "several notes sound at once at 1."), 1) << r.output;
    const auto example = juce::File(LUDRA_SOURCE_DIR).getChildFile("examples/guitar-phrase.wav");
    // Neither the synthetic phrase nor the example phrase may draw the message.
    for (const auto& monophonic : {clean, example})
        EXPECT_FALSE(convertIn(monophonic, {"--offline"}).output.contains("several notes"))
            << monophonic.getFileName();
}

TEST(ConvertResult, OfflineBendsStayWithTheirOwnNote)
{
    TempFolder temp;
    const auto input = temp / "legato.wav";
    // Whole tones played legato: each note's last frames hear the next one two semitones away.
    signals::Signal samples;
    // 57 and 59 alternate with no gap, half a second each, followed by 0.3 s of silence.
    for (const int note : {57, 59, 57, 59})
        signals::append(samples, signals::tone(note, 0.5, rate, 0.5f));
    signals::append(samples, signals::silence(0.3, rate));
    ASSERT_TRUE(writeWav(input, samples, rate));
    const auto r = convert({input.getFullPathName(), "--offline", "--set", "bends=1", "--format", "json"},
                           juce::ChildProcess::wantStdOut);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto json = juce::JSON::parse(r.output);
    const auto* notes = json["notes"].getArray();
    ASSERT_NE(notes, nullptr) << r.output;
    // Four notes in the JSON listing, each of which must carry a bends array.
    EXPECT_EQ(notes->size(), 4) << r.output;
    for (const auto& n : *notes)
    {
        const auto* bends = n["bends"].getArray();
        ASSERT_NE(bends, nullptr);
        for (const auto& bend : *bends)
        {
            // Each bend's second element must stay below 50 in magnitude; the first, printed on
            // failure, is its time in seconds.
            EXPECT_LT(std::abs(double(bend[1])), 50.0) << "at " << double(bend[0]) << " s";
        }
    }
}

TEST(ConvertResult, TheOfflinePictureShowsTheTrackersReadouts)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, testPhrase(), rate));
    // Lit pixels of the level and confidence graphs at the bottom of the picture.
    const auto graphPixels = [&](const juce::StringArray& mode)
    {
        // Both modes draw to the same file, and each call overwrites it.
        const auto png = temp / "roll.png";
        juce::StringArray extra{"--plot", png.getFullPathName()};
        const auto r = convertIn(input, mode, extra);
        EXPECT_EQ(r.status, 0) << r.output;
        const auto image = juce::ImageFileFormat::loadFrom(png);
        int lit = 0;
        // Only the bottom 220 rows are counted, or fewer in a smaller image. An image that failed
        // to load has height 0 and gives 0.
        for (int y = std::max(0, image.getHeight() - 220); y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getPerceivedBrightness() > 0.3f)
                    ++lit;
        return lit;
    };
    const int live = graphPixels({}), offline = graphPixels({"--offline"});
    EXPECT_GT(live, 0);
    // Offline must light more than three quarters of the live count, in integer arithmetic: a live
    // count of 1000 needs more than 750.
    EXPECT_GT(offline, live * 3 / 4) << "live " << live;
}

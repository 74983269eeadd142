// ludra-convert renders generated recordings with auto tune, percussion pads
// and triggers set from the command line; its --messages listing is checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConvertRun.h"
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace
{
// One parsed line of the --messages listing: the first token is a time in seconds and every later
// token is one message byte.
struct Listed
{
    double seconds;
    // Filled from hex tokens, so a listed "3E" becomes 62; the expected cases are written with
    // those decimal values.
    std::vector<int> bytes;
};

// Runs the converter; returns its --messages listing, or fails the test.
std::vector<Listed> convert(const std::vector<int>& notes, const juce::StringArray& settings)
{
    const convertrun::TempFolder folder;
    const int sampleRate = 44100;
    const auto wav = folder / "phrase.wav";
    // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros only compile in
    // functions returning void, and this one returns the listing. A failed write is recorded but
    // the run still goes ahead.
    EXPECT_TRUE(convertrun::writeWav(wav, signals::phrase(notes, 0.4, 0.2, sampleRate, 0.5f), sampleRate));

    // Each setting becomes its own "--set" pair, so {"key=4", "mode=3"} turns into "--set key=4
    // --set mode=3" after the input path and "--messages".
    juce::StringArray args{wav.getFullPathName(), "--messages"};
    for (const auto& s : settings)
        args.addArray({"--set", s});
    // Only standard output is asked for.
    const auto run = convertrun::convert(args, juce::ChildProcess::wantStdOut);
    // A non-zero status is recorded with the tool's output, and the output is still parsed.
    EXPECT_EQ(run.status, 0) << run.output;
    const auto& output = run.output;

    std::vector<Listed> listed;
    for (const auto& line : juce::StringArray::fromLines(output))
    {
        auto tokens = juce::StringArray::fromTokens(line, " ", "");
        // Runs of spaces would otherwise leave empty tokens that shift the byte positions.
        tokens.removeEmptyStrings();
        // Blank lines and lines with a single token are skipped, so only lines holding a time and
        // at least one byte become entries.
        if (tokens.size() < 2)
            continue;
        Listed entry{tokens[0].getDoubleValue(), {}};
        for (int i = 1; i < tokens.size(); ++i)
            entry.bytes.push_back(tokens[i].getHexValue32());
        listed.push_back(entry);
    }
    return listed;
}

// Drops the times so a whole run can be compared with a case's expected bytes in one EXPECT_EQ.
std::vector<std::vector<int>> bytesOf(const std::vector<Listed>& listed)
{
    std::vector<std::vector<int>> out;
    for (const auto& e : listed)
        out.push_back(e.bytes);
    return out;
}
} // namespace

// One recording: the notes synthesized into the input file, the settings passed with --set, and
// the messages the listing must hold, in order.
struct ConvertCase
{
    const char* name;
    std::vector<int> notes;
    std::vector<const char*> settings;
    std::vector<std::vector<int>> expected;
};

// Makes gtest print a failing case by its name instead of dumping its vectors.
void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShapingConvert : public ::testing::TestWithParam<ConvertCase>
{
};

TEST_P(ShapingConvert, ListsTheShapedMidi)
{
    const auto& c = GetParam();
    juce::StringArray settings;
    for (const char* s : c.settings)
        settings.add(s);
    const auto listed = convert(c.notes, settings);
    EXPECT_EQ(bytesOf(listed), c.expected);

    // Everything a note brings (harmony, release of all held notes) shares its time.
    for (size_t i = 1; i < listed.size(); ++i)
    {
        EXPECT_GE(listed[i].seconds, listed[i - 1].seconds);
        // Two neighbouring messages with the same status byte, such as the two note-ons of a
        // harmony or the two note-offs that end it, must carry equal times. Controller messages
        // (0xB0) are left out of this check.
        if (listed[i].bytes[0] == listed[i - 1].bytes[0] && listed[i].bytes[0] != 0xB0)
        {
            EXPECT_DOUBLE_EQ(listed[i].seconds, listed[i - 1].seconds) << i;
        }
    }
}

// The lambda names each instantiated test after its case, for example
// Recordings/ShapingConvert.ListsTheShapedMidi/Triggers.
INSTANTIATE_TEST_SUITE_P(
    Recordings, ShapingConvert,
    ::testing::Values(
        // D Dorian with a third above: C# → D + F, D + F, F# → G + B, A# → B + D.
        ConvertCase{"AutoTuneAndHarmony",
                    {61, 62, 66, 70},
                    {"key=4", "mode=3", "chord0=3"},
                    {{0x90, 62, 127},
                     {0x90, 65, 127},
                     {0x80, 62, 0},
                     {0x80, 65, 0},
                     {0x90, 62, 127},
                     {0x90, 65, 127},
                     {0x80, 62, 0},
                     {0x80, 65, 0},
                     {0x90, 67, 127},
                     {0x90, 71, 127},
                     {0x80, 67, 0},
                     {0x80, 71, 0},
                     {0x90, 71, 127},
                     {0x90, 74, 127},
                     {0x80, 71, 0},
                     {0x80, 74, 0}}},
        // A major with a sixth below (five steps summed upwards from the note, subtracted).
        ConvertCase{"HarmonyBelow",
                    {57, 60},
                    {"key=11", "mode=2", "chord0=-6", "chord1=8"},
                    {{0x90, 57, 127},
                     {0x90, 48, 127},
                     {0x90, 69, 127},
                     {0x80, 57, 0},
                     {0x80, 48, 0},
                     {0x80, 69, 0},
                     {0x90, 61, 127},
                     {0x90, 53, 127},
                     {0x90, 73, 127},
                     {0x80, 61, 0},
                     {0x80, 53, 0},
                     {0x80, 73, 0}}},
        // Pad 0: 45 → 36 within 30 … 90; pad 1: 50 → 38 but disabled; 47 has no pad.
        ConvertCase{"PercussionPads",
                    {45, 47, 50, 45},
                    {"percEnabled=1", "percInput0=45", "percOutput0=36", "percVelMin0=30", "percVelMax0=90",
                     "percInput1=50", "percOutput1=38", "percDisabled1=1", "bends=1"},
                    {{0x90, 36, 90}, {0x80, 36, 0}, {0x90, 36, 90}, {0x80, 36, 0}}},
        // 45 arms, 50 sends controller 64, program 5 leaves as controller 37.
        ConvertCase{"Triggers",
                    {45, 50, 55, 45, 52},
                    {"ccEnabled=1", "ccTrigger=45", "ccInput0=50", "ccNumber0=64", "ccValue0=127",
                     "ccInput1=52", "ccNumber1=5", "ccValue1=100", "ccIsPC1=1"},
                    {{0xB0, 64, 127}, {0x90, 55, 127}, {0x80, 55, 0}, {0xB0, 37, 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

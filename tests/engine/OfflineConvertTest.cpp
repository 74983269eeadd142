// ludra-convert --offline: the look-ahead transcription's notes go through the engine's shaping, at
// their attacks rather than at the live decisions.
#include <gtest/gtest.h>

#include "ConvertRun.h"
#include "Signals.h"

#include <vector>

namespace
{
constexpr int sampleRate = 44100;

struct Listed
{
    double seconds;
    std::vector<int> bytes;
};

// The --messages (or --tracker-events) listing of the converter run on four separated tones (0.4 s
// each, 0.2 s apart) of C#4, D4, F#4 and A#4.
std::vector<Listed> convert(const juce::StringArray& extra)
{
    const convertrun::TempFolder folder;
    const auto wav = folder / "phrase.wav";
    EXPECT_TRUE(
        convertrun::writeWav(wav, signals::phrase({61, 62, 66, 70}, 0.4, 0.2, sampleRate, 0.5f), sampleRate));
    juce::StringArray args{wav.getFullPathName()};
    args.addArray(extra);
    const auto run = convertrun::convert(args, juce::ChildProcess::wantStdOut);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<Listed> listed;
    for (const auto& line : juce::StringArray::fromLines(run.output))
    {
        auto tokens = juce::StringArray::fromTokens(line, " ", "");
        tokens.removeEmptyStrings();
        // A tracked note-on ends with its attack's sample.
        if (tokens[tokens.size() - 1].startsWith("attack="))
            tokens.remove(tokens.size() - 1);
        if (tokens.size() < 4)
            continue;
        Listed entry{tokens[0].getDoubleValue(), {}};
        for (int i = tokens.size() - 3; i < tokens.size(); ++i)
            entry.bytes.push_back(tokens[i].getHexValue32());
        listed.push_back(entry);
    }
    return listed;
}
} // namespace

// D Dorian with a third above, as live: C# → D + F, D + F, F# → G + B, A# → B + D; every note-on at its
// tone's first sample, every note-off at its end.
TEST(OfflineConvert, ShapesTheTranscribedNotesAsLive)
{
    const auto listed =
        convert({"--offline", "--messages", "--set", "key=4", "--set", "mode=3", "--set", "chord0=3"});
    const std::vector<std::vector<int>> notes{{62, 65}, {62, 65}, {67, 71}, {71, 74}};
    std::vector<std::vector<int>> expected;
    for (const auto& pair : notes)
    {
        expected.push_back({0x90, pair[0], 127});
        expected.push_back({0x90, pair[1], 127});
        expected.push_back({0x80, pair[0], 0});
        expected.push_back({0x80, pair[1], 0});
    }
    std::vector<std::vector<int>> bytes;
    for (const auto& e : listed)
        bytes.push_back(e.bytes);
    ASSERT_EQ(bytes, expected);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(listed[4 * i].seconds, 0.6 * double(i), 0.004) << i;
        EXPECT_NEAR(listed[4 * i + 2].seconds, 0.6 * double(i) + 0.4, 0.04) << i;
    }
}

// --tracker-events lists the transcription's own events, before any shaping: sample, time in ms, bytes.
TEST(OfflineConvert, ListsTheTranscriptionsEvents)
{
    const auto listed = convert({"--offline", "--tracker-events", "--set", "transpose=12"});
    std::vector<int> noteOns;
    for (const auto& e : listed)
        if (e.bytes[0] == 0x90)
            noteOns.push_back(e.bytes[1]);
    EXPECT_EQ(noteOns, (std::vector<int>{61, 62, 66, 70}));
}

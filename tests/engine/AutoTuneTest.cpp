// Auto tune and harmony: tracked notes in, the MIDI the backend sends out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorRunner.h"
#include "Signals.h"
#include "midi/MIDI_Backend.h"

#include <memory>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
using Bytes = std::vector<int>;

// Key and mode values as the MIDI panel numbers them.
enum Key
{
    off = 1,
    C = 2,
    Cs = 3,
    D = 4,
    E = 6,
    F = 7,
    G = 9,
    A = 11,
    B = 13
};
enum Mode
{
    chromatic = 1,
    major = 2,
    dorian = 3,
    phrygian = 4,
    lydian = 5,
    mixolydian = 6,
    minor = 7,
    locrian = 8
};

TrackerEvent noteOn(int note, int velocity = 100)
{
    return {3, 0x90, uint8_t(note), uint8_t(velocity), 0};
}
TrackerEvent noteOff(int note)
{
    return {3, 0x80, uint8_t(note), 100, 0};
}

// One backend fed block after block, as the processor feeds it.
struct Shaper
{
    MIDI_Backend backend{MIDI_Backend::Ports::none};
    int key = C;
    int mode = major;
    MIDI_Interface::HarmonyOffsets harmony{};
    int channel = 1;
    int velocityLimit = 127;

    std::vector<Bytes> run(std::vector<TrackerEvent> events)
    {
        juce::MidiBuffer midi;
        backend.processEvents(events.data(), nullptr, int(events.size()), midi,
                              {key, mode, harmony, channel, velocityLimit, 0, 2.0f});
        backend.waitUntilSent();
        std::vector<Bytes> out;
        for (const auto m : midi)
            out.emplace_back(m.data, m.data + m.numBytes);
        return out;
    }

    static std::vector<int> notesOn(const std::vector<Bytes>& messages)
    {
        std::vector<int> notes;
        for (const auto& m : messages)
            if ((m[0] & 0xF0) == 0x90 && m[2] != 0)
                notes.push_back(m[1]);
        return notes;
    }
};

// Stands in for an external MIDI port.
struct RecordingPort : MIDI_Backend::Destination
{
    std::vector<Bytes>* received;
    explicit RecordingPort(std::vector<Bytes>* into) : received(into) {}
    void send(const juce::MidiMessage& m) override
    {
        received->emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    }
};
} // namespace

struct TuningCase
{
    const char* name;
    int key;
    int mode;
    int played;
    int expected;
};

void PrintTo(const TuningCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutoTuneQuantisation : public ::testing::TestWithParam<TuningCase>
{
};

TEST_P(AutoTuneQuantisation, MovesTheNoteOntoTheScale)
{
    const auto& c = GetParam();
    Shaper shaper;
    shaper.key = c.key;
    shaper.mode = c.mode;
    const auto out = shaper.run({noteOn(c.played, 90)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_THAT(out[0], ElementsAre(0x90, c.expected, 90));
    EXPECT_EQ(shaper.backend.lastNote.load(), c.expected);
    EXPECT_EQ(shaper.backend.lastVelocity.load(), 90);
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndModes, AutoTuneQuantisation,
    ::testing::Values(
        // In the scale: unchanged.
        TuningCase{"CMajorC", C, major, 60, 60}, TuningCase{"CMajorB", C, major, 59, 59},
        TuningCase{"FMajorBflat", F, major, 70, 70}, TuningCase{"DDorianC", D, dorian, 72, 72},
        // Out of the scale: up to the next scale note.
        TuningCase{"CMajorCsharp", C, major, 61, 62}, TuningCase{"CMajorAsharp", C, major, 70, 71},
        TuningCase{"FMajorGsharp", F, major, 68, 69}, TuningCase{"DDorianCsharp", D, dorian, 61, 62},
        TuningCase{"DDorianFsharp", D, dorian, 66, 67}, TuningCase{"EPhrygianFsharp", E, phrygian, 54, 55},
        TuningCase{"FLydianCsharp", F, lydian, 49, 50},
        TuningCase{"GMixolydianFsharp", G, mixolydian, 66, 67}, TuningCase{"AMinorGsharp", A, minor, 68, 69},
        TuningCase{"BLocrianAsharp", B, locrian, 70, 71}, TuningCase{"BMajorC", B, major, 60, 61},
        // Nothing above in the octave: down to the scale's lowest pitch class.
        TuningCase{"FMajorB", F, major, 71, 60}, TuningCase{"CsharpMajorB", Cs, major, 47, 36},
        // Chromatic: C stays; with root D the top of the table lies above B.
        TuningCase{"CChromatic", C, chromatic, 61, 61}, TuningCase{"DChromaticC", D, chromatic, 60, 62},
        TuningCase{"DChromaticCsharp", D, chromatic, 61, 62}, TuningCase{"DChromaticB", D, chromatic, 59, 59},
        // Off: untouched.
        TuningCase{"Off", off, major, 61, 61},
        // Note numbers wrap past 127.
        TuningCase{"WrapsAt127", Cs, major, 127, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct HarmonyCase
{
    const char* name;
    int key;
    int mode;
    int played;
    MIDI_Interface::HarmonyOffsets offsets;
    std::vector<int> expected; // melody first, then harmony in offset order
};

void PrintTo(const HarmonyCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutoTuneHarmony : public ::testing::TestWithParam<HarmonyCase>
{
};

TEST_P(AutoTuneHarmony, AddsOneNoteForEachNonZeroOffset)
{
    const auto& c = GetParam();
    Shaper shaper;
    shaper.key = c.key;
    shaper.mode = c.mode;
    shaper.harmony = c.offsets;
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOn(c.played)})), ElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, AutoTuneHarmony,
    ::testing::Values(
        HarmonyCase{"AMinorThirdAndFifth", A, minor, 69, {3, 5, 0, 0, 0}, {69, 72, 76}},
        HarmonyCase{"CMajorThirdAboveE", C, major, 64, {3, 0, 0, 0, 0}, {64, 67}},
        // Below the note the steps above it are counted down: E − (1 + 2).
        HarmonyCase{"CMajorThirdBelowE", C, major, 64, {-3, 0, 0, 0, 0}, {64, 61}},
        HarmonyCase{"CMajorOctaves", C, major, 60, {8, -8, 0, 0, 0}, {60, 72, 48}},
        HarmonyCase{"UnisonRepeatsTheNote", C, major, 60, {1, -1, 0, 0, 0}, {60, 60, 60}},
        // The harmony counts from the tuned note: C# becomes D, a third above is F.
        HarmonyCase{"CountsFromTheTunedNote", C, major, 61, {3, 0, 0, 0, 0}, {62, 65}},
        HarmonyCase{"ChromaticIsSemitones", C, chromatic, 60, {5, -5, 2, 0, 0}, {60, 64, 56, 61}},
        HarmonyCase{"DDorianAllFive", D, dorian, 62, {3, 5, 8, -4, 2}, {62, 65, 69, 74, 57, 64}},
        HarmonyCase{"WrapsPast127", C, major, 120, {8, 0, 0, 0, 0}, {120, 4}},
        HarmonyCase{"NoOffsetsNoHarmony", C, major, 64, {0, 0, 0, 0, 0}, {64}},
        HarmonyCase{"OffHasNoHarmony", off, major, 61, {3, 5, 0, 0, 0}, {61}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoTune, HarmonyNotesTakeTheLimitedVelocityAndAreReleasedWithTheMelody)
{
    Shaper shaper;
    shaper.harmony = {3, -3, 0, 0, 0};
    shaper.velocityLimit = 80;
    const auto on = shaper.run({noteOn(64, 100)});
    EXPECT_THAT(on,
                ElementsAre(ElementsAre(0x90, 64, 80), ElementsAre(0x90, 67, 80), ElementsAre(0x90, 61, 80)));

    const auto off = shaper.run({noteOff(64)});
    EXPECT_THAT(off,
                ElementsAre(ElementsAre(0x80, 64, 0), ElementsAre(0x80, 67, 0), ElementsAre(0x80, 61, 0)));
    EXPECT_EQ(shaper.backend.lastVelocity.load(), 0);
}

TEST(AutoTune, WithAnExternalPortHarmonyFollowsTheExternalChannel)
{
    Shaper shaper;
    shaper.harmony = {3, 0, 0, 0, 0};
    shaper.channel = 5;
    std::vector<Bytes> external;
    shaper.backend.setExternalDestination(std::make_unique<RecordingPort>(&external));

    const auto block = shaper.run({noteOn(61, 70)});
    // The melody reaches the block on the tracker's channel, its harmony on
    // the channel the port left the melody with.
    EXPECT_THAT(block, ElementsAre(ElementsAre(0x90, 62, 70), ElementsAre(0x94, 65, 70)));
    EXPECT_THAT(external, ElementsAre(ElementsAre(0x94, 62, 70), ElementsAre(0x94, 65, 70)));
    shaper.backend.setExternalDestination(nullptr);
}

TEST(AutoTune, MessagesWithoutANoteGetNoHarmonyAndKeepTheirBytes)
{
    Shaper shaper;
    shaper.harmony = {3, 5, 1, -2, 8};
    const TrackerEvent bend{3, 0xE0, 61, 70, 0};
    const TrackerEvent controller{3, 0xB0, 64, 127, 0};
    // A bend or controller whose data bytes happened to name a sounding
    // harmony note must not cut it off.
    EXPECT_THAT(shaper.run({bend, controller}),
                ElementsAre(ElementsAre(0xE0, 61, 70), ElementsAre(0xB0, 64, 127)));
}

TEST(AutoTune, ScaleFollowsKeyAndModeChangesAndKeepsTheLastOneForAnUnknownMode)
{
    Shaper shaper;
    shaper.key = C;
    shaper.mode = minor; // C D Eb F G Ab Bb
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOn(64)})), ElementsAre(65));
    shaper.mode = 9;
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOn(64)})), ElementsAre(65));
    shaper.key = D; // still no valid mode: still C minor
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOn(64)})), ElementsAre(65));
    shaper.mode = major; // D major: E stays, C moves to C#
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOn(64)})), ElementsAre(64));
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOff(64), noteOn(60)})), ElementsAre(61));
    shaper.key = off;
    EXPECT_THAT(Shaper::notesOn(shaper.run({noteOn(60)})), ElementsAre(60));
}

TEST(AutoTune, ExtremeKeysAndOffsetsGiveValidNotes)
{
    for (int key : {0, 14, 100})
        for (int mode : {0, 1, 2, 8, 100})
        {
            Shaper shaper;
            shaper.key = key;
            shaper.mode = mode;
            shaper.harmony = {36, -36, 35, -35, 2};
            for (int note = 0; note < 128; note += 7)
            {
                auto out = shaper.run({noteOn(note, 127)});
                EXPECT_EQ(out.size(), 6u);
                const auto released = shaper.run({noteOff(note)});
                out.insert(out.end(), released.begin(), released.end());
                for (const auto& m : out)
                {
                    ASSERT_EQ(m.size(), 3u);
                    EXPECT_TRUE(m[0] == 0x90 || m[0] == 0x80) << "key " << key << " mode " << mode;
                    EXPECT_LT(m[1], 128);
                    EXPECT_LT(m[2], 128);
                }
            }
        }
}

TEST(AutoTune, PlayedTonesComeOutOnTheScaleWithTheirHarmony)
{
    // D Dorian (D E F G A B C) with a third above.
    ProcessorRunner runner;
    runner.set("key", float(D));
    runner.set("mode", float(dorian));
    runner.set("chord0", 3);
    const auto phrase = signals::phrase({61, 62, 66, 70}, 0.4, 0.2, runner.sampleRate, 0.5f);
    EXPECT_THAT(ProcessorRunner::noteOns(runner.run(phrase)), ElementsAre(62, 65, 62, 65, 67, 71, 71, 74));
}

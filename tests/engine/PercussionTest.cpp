// Percussion mode: played notes onto drum pads, the audition preview, and the
// tracker switches it saves and restores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"
#include "midi/PercussionState.h"

#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
using Event = std::vector<int>; // status, note, velocity

// Only status, data1 and data2 come from the test event; the other two fields are fixed.
TrackerEvent toTracker(const Event& e)
{
    return {3, uint8_t(e[0]), uint8_t(e[1]), uint8_t(e[2]), 0};
}

// process rewrites the array in place and returns how many events remain; only those first count
// entries are read back, so dropped events simply shorten the result.
std::vector<Event> runStage(PercussionState& percussion, const std::vector<Event>& in)
{
    std::vector<TrackerEvent> events;
    for (const auto& e : in)
        events.push_back(toTracker(e));
    const int count = percussion.process(events.data(), nullptr, int(events.size()));
    std::vector<Event> out;
    for (int i = 0; i < count; ++i)
        out.push_back({events[size_t(i)].status, events[size_t(i)].data1, events[size_t(i)].data2});
    return out;
}

// Reads the current settings and replaces one pad, so pads set by earlier calls are kept. The
// fields go input note, output note, lowest velocity, highest velocity, disabled.
void setPad(PercussionState& p, int pad, int input, int output, int lowest, int highest,
            bool disabled = false)
{
    PercussionState::Settings s = p.settings();
    s.pads[size_t(pad)] = {input, output, lowest, highest, disabled};
    p.apply(s);
}
} // namespace

struct PadCase
{
    const char* name;
    std::vector<Event> in;
    std::vector<Event> out;
};

void PrintTo(const PadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PercussionPads : public ::testing::TestWithParam<PadCase>
{
};

// Pad 0: 40 → 60 within 30 … 90. Pad 1: 45 → 62, disabled. Pad 2: 47 → 64,
// inverted range 100 … 20. Pads 3 and 4 both listen to 50; the first wins.
TEST_P(PercussionPads, MapsNotesOntoPadsAndDropsTheRest)
{
    // Pad 2's lowest limit is above its highest; pads 3 and 4 share input 50.
    PercussionState percussion;
    setPad(percussion, 0, 40, 60, 30, 90);
    setPad(percussion, 1, 45, 62, 1, 127, true);
    setPad(percussion, 2, 47, 64, 100, 20);
    setPad(percussion, 3, 50, 66, 1, 127);
    setPad(percussion, 4, 50, 67, 1, 127);
    EXPECT_EQ(runStage(percussion, GetParam().in), GetParam().out);
}

// With pad 0's range 30 … 90, velocity 127 gives 90, 1 gives 30 and 64 gives 60; pad 2's inverted
// range maps 127 to 20 and 1 to 100. Note-offs keep their velocity, and events that are not notes
// pass through unchanged and in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercussionPads,
    ::testing::Values(PadCase{"LoudestGivesHighest", {{0x90, 40, 127}}, {{0x90, 60, 90}}},
                      PadCase{"SoftestGivesLowest", {{0x90, 40, 1}}, {{0x90, 60, 30}}},
                      PadCase{"MiddleTruncates", {{0x90, 40, 64}}, {{0x90, 60, 60}}},
                      PadCase{"NoteOffKeepsItsVelocity", {{0x80, 40, 100}}, {{0x80, 60, 100}}},
                      PadCase{"UnmappedNotesDropped", {{0x80, 39, 100}, {0x90, 41, 90}, {0x80, 41, 100}}, {}},
                      PadCase{"DisabledPadDropsBoth", {{0x90, 45, 90}, {0x80, 45, 100}}, {}},
                      PadCase{"InvertedRangeLoud", {{0x90, 47, 127}}, {{0x90, 64, 20}}},
                      PadCase{"InvertedRangeSoft", {{0x90, 47, 1}}, {{0x90, 64, 100}}},
                      PadCase{"FirstMatchingPadWins", {{0x90, 50, 77}}, {{0x90, 66, 77}}},
                      PadCase{"OtherEventsPassInOrder",
                              {{0x80, 39, 100},
                               {0x90, 40, 127},
                               {0xE0, 0, 64},
                               {0xB0, 64, 127},
                               {0x90, 41, 90},
                               {0x80, 40, 100}},
                              {{0x90, 60, 90}, {0xE0, 0, 64}, {0xB0, 64, 127}, {0x80, 60, 100}}},
                      // A velocity-0 note-on ends the pad's note rather than striking it.
                      PadCase{"ZeroVelocityNoteOnIsARelease", {{0x90, 40, 0}}, {{0x90, 60, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// 108 combinations, including negative, zero, above-127 and inverted limits. Each must keep the
// note-on and give it a velocity from 1 to 127.
TEST(Percussion, VelocityStaysWithinMidiRangeForAnyLimits)
{
    for (int lowest : {-50, 0, 1, 64, 127, 300})
        for (int highest : {-50, 0, 1, 64, 127, 300})
            for (int velocity : {1, 64, 127})
            {
                PercussionState percussion;
                setPad(percussion, 0, 40, 60, lowest, highest);
                const auto out = runStage(percussion, {{0x90, 40, velocity}});
                ASSERT_EQ(out.size(), 1u);
                EXPECT_GE(out[0][2], 1);
                EXPECT_LE(out[0][2], 127);
            }
}

// A note is learned whether or not a pad listens to it. fresh is true only on the first take after
// a note, and indices outside 0 … numPads - 1 are never sounding.
TEST(Percussion, PublishesLearnedNoteAndSoundingPads)
{
    PercussionState percussion;
    setPad(percussion, 2, 40, 60, 1, 127);
    EXPECT_EQ(percussion.takeLearnedNote().note, -1);
    runStage(percussion, {{0x90, 41, 90}});
    const NoteLearner::Taken learned = percussion.takeLearnedNote();
    EXPECT_EQ(learned.note, 41); // learned even when it has no pad
    EXPECT_TRUE(learned.fresh);
    EXPECT_FALSE(percussion.takeLearnedNote().fresh);
    EXPECT_FALSE(percussion.isSounding(2));

    runStage(percussion, {{0x90, 40, 90}});
    EXPECT_EQ(percussion.takeLearnedNote().note, 40);
    EXPECT_TRUE(percussion.isSounding(2));
    EXPECT_FALSE(percussion.isSounding(-1));
    EXPECT_FALSE(percussion.isSounding(PercussionState::numPads));
    runStage(percussion, {{0x80, 40, 100}});
    EXPECT_FALSE(percussion.isSounding(2));
}

// Each call runs one block with no events already used and room for 8. The note-on comes in the
// request's block, blocks 1 to 49 stay empty and the note-off comes in block 50.
TEST(Percussion, PreviewPlaysTheRequestedNoteForFiftyBlocks)
{
    PercussionState percussion;
    TrackerEvent events[8]{};
    auto block = [&]
    {
        const int count = percussion.preview(events, nullptr, 0, 8);
        std::vector<Event> out;
        for (int i = 0; i < count; ++i)
            out.push_back({events[i].status, events[i].data1, events[i].data2});
        return out;
    };

    EXPECT_TRUE(block().empty()); // no request
    percussion.requestPreview(64);
    EXPECT_THAT(block(), ElementsAre(Event{0x90, 64, 100}));
    for (int i = 1; i < 50; ++i)
        ASSERT_TRUE(block().empty()) << "block " << i;
    EXPECT_THAT(block(), ElementsAre(Event{0x80, 64, 0}));
    EXPECT_TRUE(block().empty());

    // A new request releases the note still auditioned first.
    percussion.requestPreview(60);
    EXPECT_THAT(block(), ElementsAre(Event{0x90, 60, 100}));
    percussion.requestPreview(62);
    // The release of the old note comes before the new strike, in the same block.
    EXPECT_THAT(block(), ElementsAre(Event{0x80, 60, 0}, Event{0x90, 62, 100}));
    EXPECT_TRUE(block().empty()) << "a request is played once";
}

// Capacity 4 with a guard event in slot 4. The second request needs two events (release 60, strike
// 62) after the used ones: with used = 3 only one fits, so count is 4, and with used = 4 nothing
// is written. In every case the guard stays as it was.
TEST(Percussion, PreviewNeverWritesPastTheCapacity)
{
    for (int used = 0; used <= 4; ++used)
    {
        PercussionState percussion;
        TrackerEvent events[5]{};
        const TrackerEvent guard{3, 0x55, 0x55, 0x55, 0};
        events[4] = guard; // one past the capacity of 4
        percussion.requestPreview(60);
        percussion.preview(events, nullptr, 0, 4);
        percussion.requestPreview(62);
        const int count = percussion.preview(events, nullptr, used, 4);
        EXPECT_EQ(count, std::min(used + 2, 4)) << used;
        EXPECT_EQ(events[4].status, guard.status);
        EXPECT_EQ(events[4].data1, guard.data1);
    }
}

struct SwitchCase
{
    bool bends, legato, convFilter;
};

class PercussionSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

// For each combination of switches: percussion on turns all three off in the tracker, and turning
// it off brings back the values the parameters hold.
TEST_P(PercussionSwitch, TurnsTheTrackerSwitchesOffAndRestoresTheParameters)
{
    const auto c = GetParam();
    ProcessorRunner runner;
    auto& processor = runner.processor;
    runner.set("bends", c.bends);
    runner.set("legato", c.legato);
    runner.set("convFilter", c.convFilter);
    runner.set("percEnabled", 1);
    const std::vector<float> quiet(512, 0.0f);
    // The change reaches the tracker only once a block is processed.
    runner.run(quiet);

    const NoteTracker* tracker = ProcessorTestAccess::tracker(processor);
    ASSERT_NE(tracker, nullptr);
    EXPECT_TRUE(ProcessorTestAccess::percussion(processor).settings().enabled);
    EXPECT_FALSE(tracker->settings().bends);
    EXPECT_FALSE(tracker->settings().legato);
    EXPECT_FALSE(tracker->settings().filter);

    // Further blocks while on keep the parameters, not the silenced switches.
    runner.run(quiet);
    EXPECT_FALSE(tracker->settings().bends);

    runner.set("percEnabled", 0);
    runner.run(quiet);
    EXPECT_FALSE(ProcessorTestAccess::percussion(processor).settings().enabled);
    EXPECT_EQ(tracker->settings().bends, c.bends);
    EXPECT_EQ(tracker->settings().legato, c.legato);
    EXPECT_EQ(tracker->settings().filter, c.convFilter);
}

INSTANTIATE_TEST_SUITE_P(Flags, PercussionSwitch,
                         ::testing::Values(SwitchCase{true, true, true}, SwitchCase{false, false, false},
                                           SwitchCase{true, false, true}, SwitchCase{false, true, false}));

// bends and legato are set while percussion is on and before any block runs; the block that turns
// percussion off must hand them to the tracker.
TEST(Percussion, SwitchingOffGivesTheTrackerTheParametersChangedMeanwhile)
{
    ProcessorRunner runner;
    runner.set("percEnabled", 1);
    runner.prepare();
    runner.set("bends", 1);
    runner.set("legato", 1);
    runner.set("percEnabled", 0);
    runner.run(std::vector<float>(512, 0.0f));
    EXPECT_TRUE(ProcessorTestAccess::tracker(runner.processor)->settings().bends);
    EXPECT_TRUE(ProcessorTestAccess::tracker(runner.processor)->settings().legato);
}

// Pad 0 maps 45 to 36 within 30 … 90, pad 1 listens to 50 but is disabled, and pad 2 maps 52 to 42
// with its velocity limits left as they are. Of the phrase 45, 47, 50, 52, 45, note 47 has no pad
// and 50 is dropped, which leaves 36, 42, 36.
TEST(Percussion, PlayedNotesComeOutAsDrumNotes)
{
    ProcessorRunner runner;
    runner.set("bends", 1); // percussion runs without it
    runner.set("percEnabled", 1);
    runner.set("percInput0", 45);
    runner.set("percOutput0", 36);
    runner.set("percVelMin0", 30);
    runner.set("percVelMax0", 90);
    runner.set("percInput1", 50);
    runner.set("percOutput1", 38);
    runner.set("percDisabled1", 1);
    runner.set("percInput2", 52);
    runner.set("percOutput2", 42);
    const auto phrase = signals::phrase({45, 47, 50, 52, 45}, 0.4, 0.2, runner.sampleRate, 0.5f);
    const auto events = runner.run(phrase);

    std::vector<int> notes, velocities;
    for (const auto& e : events)
    {
        // Note-ons with velocity 0 are releases and are not counted.
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0)
        {
            notes.push_back(e.bytes[1]);
            velocities.push_back(e.bytes[2]);
        }
        EXPECT_NE(e.bytes[0] & 0xF0, 0xE0) << "no bends in percussion mode";
    }
    EXPECT_THAT(notes, ElementsAre(36, 42, 36));
    ASSERT_EQ(velocities.size(), 3u);
    for (size_t pad0 : {size_t(0), size_t(2)})
    {
        EXPECT_GE(velocities[pad0], 30);
        EXPECT_LE(velocities[pad0], 90);
    }
    EXPECT_GT(velocities[1], 90) << "pad 2 keeps the full range";
}

TEST(Percussion, PreviewIsHeardThroughTheProcessorAndReleased)
{
    ProcessorRunner runner;
    runner.set("percEnabled", 1);
    runner.prepare();
    runner.processor.requestPreview(64);
    // Sixty 512-sample blocks of silence, ten more than the fifty-block preview needs.
    const auto silence = signals::silence(60 * 512.0 / runner.sampleRate, runner.sampleRate);
    const auto events = runner.run(silence);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_THAT(events[0].bytes, ElementsAre(0x90, 64, 100));
    EXPECT_EQ(events[0].sample, 0);
    EXPECT_THAT(events[1].bytes, ElementsAre(0x80, 64, 0));
    // The release comes at the first sample of block 50: 50 × 512 = 25600.
    EXPECT_EQ(events[1].sample, 50 * 512);
}

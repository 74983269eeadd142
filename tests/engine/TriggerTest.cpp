// Note triggers: the trigger-map note arms them, the next input note becomes a
// control or program change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"
#include "midi/TriggerState.h"

#include <cmath>
#include <functional>
#include <vector>

using ::testing::ElementsAre;

namespace
{
using Event = std::vector<int>; // status, data1, data2

// At 1000 Hz one sample is one millisecond, so each 100-sample block advances the trigger timers
// by 0.1 s and arming spans 50 blocks.
constexpr int sampleRate = 1000; // arming lasts 5000 samples, firing 500
constexpr int blockSamples = 100;

// One process call: the messages fed in, the messages that must come out, and the value mode()
// must return afterwards.
struct Block
{
    std::vector<Event> in;
    std::vector<Event> out;
    // The cases write 0, 1 and 2 where the other tests name TriggerState::idle, armed and fired;
    // for example, a map note alone leaves 1.
    int stateAfter;
};

// Map note 36. Trigger 0: 40 → CC 64 / 127. Trigger 1: 41 → PC 5 / 100.
// Trigger 2 also listens to 40 but never fires: the first match wins.
void configure(TriggerState& t)
{
    // Only the fields set here differ from the default Settings. Trigger 2 gets no value, because
    // it is only there to show that trigger 0 wins for note 40.
    TriggerState::Settings s;
    s.enabled = true;
    s.triggerMapNote = 36;
    s.triggers[0].input = 40;
    s.triggers[0].number = 64;
    s.triggers[0].value = 127;
    s.triggers[1].input = 41;
    s.triggers[1].number = 5;
    s.triggers[1].value = 100;
    s.triggers[1].isProgramChange = true;
    s.triggers[2].input = 40;
    s.triggers[2].number = 1;
    t.apply(s);
}

// process rewrites the events array in place and returns how many events remain. Only the first
// count entries are read back as output. The null offsets pointer runs the call without per-event
// sample positions.
std::vector<Event> runBlock(TriggerState& t, const std::vector<Event>& in, int samples = blockSamples)
{
    std::vector<TrackerEvent> events;
    for (const auto& e : in)
        events.push_back({3, uint8_t(e[0]), uint8_t(e[1]), uint8_t(e[2]), 0});
    // Passing the block length and rate lets the arming and firing timeouts advance by the block's
    // duration.
    const int count = t.process(events.data(), nullptr, int(events.size()), samples, sampleRate);
    std::vector<Event> out;
    for (int i = 0; i < count; ++i)
        out.push_back({events[size_t(i)].status, events[size_t(i)].data1, events[size_t(i)].data2});
    return out;
}
} // namespace

struct SequenceCase
{
    const char* name;
    std::vector<Block> blocks;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class TriggerSequence : public ::testing::TestWithParam<SequenceCase>
{
};

// A single TriggerState runs through every block of a case, so its mode and the notes it is
// holding back carry from one block to the next.
TEST_P(TriggerSequence, RewritesOrRemovesNotesBlockByBlock)
{
    TriggerState triggers;
    configure(triggers);
    int index = 0;
    for (const auto& block : GetParam().blocks)
    {
        // The block index in the message shows which step of the sequence went wrong.
        EXPECT_EQ(runBlock(triggers, block.in), block.out) << "block " << index;
        EXPECT_EQ(triggers.mode(), block.stateAfter) << "block " << index;
        ++index;
    }
}

// Trace of the first case. Block 0: note-off 30 passes, while the map note 36 is removed and arms
// the state (1). Block 1: 36's note-off is swallowed and 40 becomes CC 64/127 (2). Block 2: 40's
// note-off is swallowed too, and 43 passes even though the state is still fired.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TriggerSequence,
    ::testing::Values(
        SequenceCase{"ArmThenFireRemovesBothNotesAndTheirOffs",
                     {{{{0x80, 30, 100}, {0x90, 36, 90}}, {{0x80, 30, 100}}, 1},
                      {{{0x80, 36, 100}, {0x90, 40, 90}}, {{0xB0, 64, 127}}, 2},
                      {{{0x80, 40, 100}, {0x90, 43, 90}}, {{0x90, 43, 90}}, 2}}},
        SequenceCase{"ProgramChangeTrigger",
                     {{{{0x90, 36, 90}}, {}, 1}, {{{0x90, 41, 90}}, {{0xC0, 5, 100}}, 2}}},
        SequenceCase{"KeepsThePlayedChannel",
                     {{{{0x92, 36, 90}}, {}, 1}, {{{0x92, 40, 90}}, {{0xB2, 64, 127}}, 2}}},
        SequenceCase{"ANoteWithoutTriggerDisarmsAndSounds",
                     {{{{0x90, 36, 90}}, {}, 1},
                      {{{0x80, 36, 100}, {0x90, 43, 90}}, {{0x90, 43, 90}}, 0},
                      {{{0x80, 43, 100}, {0x90, 40, 90}}, {{0x80, 43, 100}, {0x90, 40, 90}}, 0}}},
        SequenceCase{"MapNoteTwiceDisarmsAndSounds",
                     {{{{0x90, 36, 90}}, {}, 1},
                      {{{0x80, 36, 100}, {0x90, 36, 90}}, {{0x90, 36, 90}}, 0},
                      {{{0x80, 36, 100}}, {{0x80, 36, 100}}, 0}}},
        SequenceCase{"InputNoteWhileIdleSounds",
                     {{{{0x90, 40, 90}, {0x80, 40, 100}}, {{0x90, 40, 90}, {0x80, 40, 100}}, 0}}},
        SequenceCase{"MapNoteRearmsWhileFired",
                     {{{{0x90, 36, 90}}, {}, 1},
                      {{{0x90, 40, 90}}, {{0xB0, 64, 127}}, 2},
                      {{{0x80, 40, 100}, {0x90, 36, 90}}, {}, 1},
                      {{{0x80, 36, 100}, {0x90, 41, 90}}, {{0xC0, 5, 100}}, 2}}},
        SequenceCase{"ZeroVelocityNoteOnEndsAHeldNote",
                     {{{{0x90, 36, 90}}, {}, 1}, {{{0x90, 36, 0}, {0xE0, 0, 64}}, {{0xE0, 0, 64}}, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Triggers, ArmingLastsFiveSecondsAndFiringHalfASecond)
{
    TriggerState triggers;
    configure(triggers);
    // The arming block itself counts 100 samples.
    runBlock(triggers, {{0x90, 36, 90}});
    // Runs 49 more empty blocks (elapsed 100 to 4900), checking the state is armed before each.
    // That totals 5000 samples, after which the state must be idle.
    for (int elapsed = blockSamples; elapsed < 5 * sampleRate; elapsed += blockSamples)
    {
        ASSERT_EQ(triggers.mode(), TriggerState::armed) << elapsed;
        runBlock(triggers, {});
    }
    EXPECT_EQ(triggers.mode(), TriggerState::idle);
    // Once arming has run out, the trigger note 40 comes through unchanged as a note-on.
    EXPECT_EQ(runBlock(triggers, {{0x90, 40, 90}}), (std::vector<Event>{{0x90, 40, 90}}));

    // Re-arms with the map note. 40's note-off is in the same block, before it.
    runBlock(triggers, {{0x80, 40, 100}, {0x90, 36, 90}});
    runBlock(triggers, {{0x80, 36, 100}, {0x90, 40, 90}});
    EXPECT_EQ(triggers.mode(), TriggerState::fired);
    // 64 is the controller number configured for trigger 0.
    EXPECT_EQ(triggers.lastSentNumber(), 64);
    // Four more empty blocks follow the firing block, so the state stays fired for exactly 500
    // samples.
    for (int elapsed = blockSamples; elapsed < sampleRate / 2; elapsed += blockSamples)
    {
        ASSERT_EQ(triggers.mode(), TriggerState::fired) << elapsed;
        runBlock(triggers, {});
    }
    EXPECT_EQ(triggers.mode(), TriggerState::idle);
    // The reset forgets the held trigger note: its note-off passes.
    EXPECT_EQ(runBlock(triggers, {{0x80, 40, 100}}), (std::vector<Event>{{0x80, 40, 100}}));
}

// Arming runs out at its own sample: a trigger note later in that block plays as a note, one before
// it fires; the offsets stay with their events.
TEST(Triggers, ArmingEndsAtItsSampleWithinABlock)
{
    // The map note is processed as a one-sample block, so one sample of arming has passed. Note 40
    // then sits at sample offset-1 of the next call. For 4999 that is 1 + 4998 = 4999 samples,
    // still armed, so it fires. For 5000 it is 1 + 4999 = 5000 samples, arming has ended, and 40
    // stays a note-on.
    for (const int offset : {4999, 5000})
    {
        SCOPED_TRACE(offset);
        TriggerState triggers;
        configure(triggers);
        std::vector<TrackerEvent> events{{3, 0x90, 36, 90, 0}};
        std::vector<int> offsets{0};
        triggers.process(events.data(), offsets.data(), 1, 1, sampleRate);
        events = {{3, 0x80, 36, 100, 0}, {3, 0x90, 40, 90, 0}};
        offsets = {0, offset - 1};
        // The 6000-sample block is long enough that the 500 samples of firing also end inside it:
        // 4999 + 500 < 6001.
        const int count = triggers.process(events.data(), offsets.data(), 2, 6000, sampleRate);
        // Both input events are in the array, but the map note's note-off is dropped in both runs.
        ASSERT_EQ(count, 1); // the map note's note-off goes with it
        // The offsets array is rewritten along with the events, so the surviving event keeps its
        // original position.
        EXPECT_EQ(offsets[0], offset - 1);
        EXPECT_EQ(events[0].status, offset < 5000 ? 0xB0 : 0x90);
        EXPECT_EQ(triggers.mode(), TriggerState::idle) << "firing ended within the block too";
    }
}

// The trigger switch is changed through the processor's parameters. Each change is followed by 512
// samples of silence before settings() and mode() are checked.
TEST(Triggers, SwitchingOffResetsArmingAndHeldNotes)
{
    ProcessorRunner runner;
    runner.set("ccEnabled", 1);
    runner.set("ccTrigger", 36);
    const std::vector<float> quiet(512, 0.0f);
    runner.run(quiet);
    // ProcessorTestAccess exposes the processor's own TriggerState, so runBlock can drive it
    // directly, outside the processor's audio path.
    auto& triggers = ProcessorTestAccess::triggers(runner.processor);
    EXPECT_TRUE(triggers.settings().enabled);
    runBlock(triggers, {{0x90, 36, 90}});
    ASSERT_EQ(triggers.mode(), TriggerState::armed);

    runner.set("ccEnabled", 0);
    runner.run(quiet);
    EXPECT_FALSE(triggers.settings().enabled);
    EXPECT_EQ(triggers.mode(), TriggerState::idle);
    // The held map note does not outlive the switch: its note-off passes.
    EXPECT_EQ(runBlock(triggers, {{0x80, 36, 100}}), (std::vector<Event>{{0x80, 36, 100}}));
}

namespace
{
// Keeps controller changes, program changes and note-ons with non-zero velocity, on any channel
// since the low nibble is masked. Note-offs and zero-velocity note-ons are dropped, so the
// expectations list only what was started or sent.
std::vector<ProcessorRunner::Event> channelMessages(const std::vector<ProcessorRunner::Event>& events)
{
    std::vector<ProcessorRunner::Event> out;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0xB0 || (e.bytes[0] & 0xF0) == 0xC0 ||
            ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0))
            out.push_back(e);
    return out;
}

// Drops the event times, keeping the three bytes of each message.
std::vector<std::vector<int>> asBytes(const std::vector<ProcessorRunner::Event>& events)
{
    std::vector<std::vector<int>> out;
    for (const auto& e : events)
        out.push_back({e.bytes[0], e.bytes[1], e.bytes[2]});
    return out;
}

// Map note 45; 50 → CC 64 / 127, 52 → PC 5 / 100, 53 → PC 100.
void configure(ProcessorRunner& runner)
{
    runner.set("ccEnabled", 1);
    runner.set("ccTrigger", 45);
    runner.set("ccInput0", 50);
    runner.set("ccNumber0", 64);
    runner.set("ccValue0", 127);
    runner.set("ccInput1", 52);
    runner.set("ccNumber1", 5);
    runner.set("ccValue1", 100);
    runner.set("ccIsPC1", 1);
    runner.set("ccInput2", 53);
    runner.set("ccNumber2", 100);
    runner.set("ccIsPC2", 1);
    // Prepares only after every parameter is set. Trigger 2 is given no value.
    runner.prepare();
}

std::vector<float> play(const std::vector<int>& notes, int sampleRate)
{
    // Each note is 0.4 s long, followed by a 0.2 s gap, at half amplitude.
    return signals::phrase(notes, 0.4, 0.2, sampleRate, 0.5f);
}
} // namespace

struct PlayedTriggerCase
{
    const char* name;
    std::vector<int> notes;
    std::vector<std::vector<int>> expected; // control changes and sounding note-ons
    // Compared with getPendingPresetSlot(). The ProgramBelow96 and ProgramAbove96 cases expect the
    // program number there.
    int requestedSlot;                      // -1: none
};

void PrintTo(const PlayedTriggerCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayedTriggers : public ::testing::TestWithParam<PlayedTriggerCase>
{
};

// Only the messages kept by channelMessages are compared, so note-offs and anything else the
// instrument sends play no part.
TEST_P(PlayedTriggers, SendTheirMessagesAndRequestPresets)
{
    const auto& c = GetParam();
    ProcessorRunner runner;
    configure(runner);
    const auto events = runner.run(play(c.notes, runner.sampleRate));
    EXPECT_EQ(asBytes(channelMessages(events)), c.expected);
    EXPECT_EQ(runner.processor.getPendingPresetSlot(), c.requestedSlot);
}

// In NoteWithoutTriggerDisarms, 55 is not a trigger input, so it disarms and sounds; 50 then also
// plays as a note. In InputsSoundUnlessArmed no map note comes first, so both inputs sound.
INSTANTIATE_TEST_SUITE_P(
    Phrases, PlayedTriggers,
    ::testing::Values(
        PlayedTriggerCase{"ControlChange", {45, 50, 55}, {{0xB0, 64, 127}, {0x90, 55, 127}}, -1},
        // Below 96 a program becomes controller 32 + program with the value.
        PlayedTriggerCase{"ProgramBelow96", {45, 52}, {{0xB0, 37, 100}}, 5},
        // 96 and above cannot be echoed: controller 127 with value 0.
        PlayedTriggerCase{"ProgramAbove96", {45, 53}, {{0xB0, 127, 0}}, 100},
        PlayedTriggerCase{"NoteWithoutTriggerDisarms", {45, 55, 50}, {{0x90, 55, 127}, {0x90, 50, 127}}, -1},
        PlayedTriggerCase{"InputsSoundUnlessArmed", {50, 52}, {{0x90, 50, 127}, {0x90, 52, 127}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Triggers, ArmingTimesOutAfterFiveSecondsOfPlaying)
{
    // The silence after note 45 is placed on either side of the five-second arming time. After 4
    // s, note 50 still fires CC 64. After 5.5 s, arming has run out and 50 sounds as a note.
    for (const double wait : {4.0, 5.5})
    {
        ProcessorRunner runner;
        configure(runner);
        auto signal = play({45}, runner.sampleRate);
        signals::append(signal, signals::silence(wait, runner.sampleRate));
        signals::append(signal, play({50}, runner.sampleRate));
        const auto messages = asBytes(channelMessages(runner.run(signal)));
        if (wait < 5.0)
            EXPECT_EQ(messages, (std::vector<std::vector<int>>{{0xB0, 64, 127}})) << wait;
        else
            EXPECT_EQ(messages, (std::vector<std::vector<int>>{{0x90, 50, 127}})) << wait;
    }
}

namespace
{
// What ends the pedal a trigger put down (CC 64 127), and the piano's output 1.5 .. 2 s after it.
struct PedalCase
{
    // The name labels the case and action runs on the runner after the pedal is down.
    const char* name;
    std::function<void(ProcessorRunner&)> action;
    // Whether the action must lift the pedal: a CC 64 of 0 and a CC 123 of 0 are sent, and the
    // ringing stops.
    bool released;
};

void PrintTo(const PedalCase& c, std::ostream* os)
{
    *os << c.name;
}

class TriggeredPedal : public ::testing::TestWithParam<PedalCase>
{
};

// Sums only the samples that exist before x.size() but divides by the full range length. An empty
// range gives 0.
double rmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}
} // namespace

TEST_P(TriggeredPedal, IsLiftedWhenTheTriggersStopTheInstrumentChangesOrAPresetLoads)
{
    const auto& c = GetParam();
    // Passed to the runner as its preset folder.
    const auto presets = juce::File::createTempFile("presets");
    ProcessorRunner runner(44100, 512, 1, presets);
    runner.set("synthSound", 2); // piano
    configure(runner);
    // The pedal goes down, then 55 is played and ends: it rings on while the pedal is held.
    runner.run(play({45, 50, 55}, runner.sampleRate));

    c.action(runner);
    std::vector<std::vector<int>> controls;
    std::vector<float> out;
    const std::vector<float> silence;
    juce::MidiBuffer midi;
    // Renders two seconds of silent input, block by block, after the action. Controller messages
    // and channel 0 of each block are collected.
    for (int done = 0; done < 2 * runner.sampleRate; done += runner.blockSize)
    {
        midi.clear();
        runner.runBlock({&silence}, 0, runner.blockSize, midi);
        for (const auto m : midi)
            if ((m.data[0] & 0xF0) == 0xB0)
                controls.push_back({m.data[0], m.data[1], m.data[2]});
        out.insert(out.end(), runner.buffer.getReadPointer(0),
                   runner.buffer.getReadPointer(0) + runner.blockSize);
    }
    // The RMS between 1.5 s and 2 s after the action shows whether note 55 is still ringing.
    const double late = rmsOf(out, size_t(1.5 * runner.sampleRate), size_t(2 * runner.sampleRate));
    if (c.released)
    {
        // By the MIDI standard these are sustain pedal off (64) and all notes off (123), in that
        // order.
        EXPECT_EQ(controls, (std::vector<std::vector<int>>{{0xB0, 64, 0}, {0xB0, 123, 0}}));
        EXPECT_LT(late, 1e-4);
    }
    else
    {
        EXPECT_TRUE(controls.empty());
        // With the pedal still held, the piano must still be audible that late.
        EXPECT_GT(late, 1e-3);
    }
    presets.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(
    Actions, TriggeredPedal,
    ::testing::Values(PedalCase{"TriggersStayOn", [](ProcessorRunner&) {}, false},
                      PedalCase{"LeavingCcMode", [](ProcessorRunner& r) { r.set("ccEnabled", 0); }, true},
                      PedalCase{"SwitchingInstrument", [](ProcessorRunner& r) { r.set("synthSound", 1); },
                                true},
                      // The same settings again: only the load itself lifts the pedal.
                      PedalCase{"LoadingAPreset",
                                [](ProcessorRunner& r)
                                {
                                    // The preset is saved to slot 0 with the current settings.
                                    // Loading it therefore changes no settings, and any lift comes
                                    // from the load itself.
                                    ASSERT_TRUE(r.processor.presets().saveAs("Pedal", 0).wasOk());
                                    ASSERT_TRUE(r.processor.presets().load("Pedal").wasOk());
                                },
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

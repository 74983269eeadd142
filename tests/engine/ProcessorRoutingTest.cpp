/*
 * Runs synthetic guitar signals and MIDI through the processor with ProcessorRunner to check
 * routing: which input channel is tracked, what the audio output carries for each synth sound, how
 * the input peak is held, and how the live slot parameter and incoming program changes request
 * presets. A request made during processBlock is only recorded as a pending slot and is carried
 * out by handleUpdateNowIfNeeded, so tests look at the pending slot between the two calls.
 * ProcessorTestAccess sets the current preset slot directly to arrange the "already on this slot"
 * cases.
 */
#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"

#include <gtest/gtest.h>

namespace
{
// Sample rate for every test here; the phrase and silence signals are built at the same rate.
constexpr int rate = 44100;

std::vector<float> playedNotes()
{
    // Three notes, MIDI 45, 52 and 57, as one phrase at rate.
    return signals::phrase({45, 52, 57}, 0.3, 0.2, rate, 0.5f);
}
} // namespace

TEST(ProcessorRouting, StereoInputTracksTheChosenChannel)
{
    const auto notes = playedNotes();
    // Silence of the same length, so both sides of a stereo input end together.
    const auto quiet = signals::silence(double(notes.size()) / rate, rate);

    struct Case
    {
        bool channel1;
        bool toneOnLeft;
        bool expectNotes;
    } cases[] = {{true, true, true}, {true, false, false}, {false, false, true}, {false, true, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "channel1 " << c.channel1 << ", tone on left " << c.toneOnLeft);
        // The third argument is the input channel count: 2 here, 1 in the mono tests.
        ProcessorRunner runner(rate, 512, 2);
        runner.set("channel1", c.channel1 ? 1.0f : 0.0f);
        const auto& left = c.toneOnLeft ? notes : quiet;
        const auto& right = c.toneOnLeft ? quiet : notes;
        const auto out =
            ProcessorRunner::noteOns(runner.run(std::vector<const std::vector<float>*>{&left, &right}));
        if (c.expectNotes)
            EXPECT_EQ(out, (std::vector<int>{45, 52, 57}));
        else
            EXPECT_TRUE(out.empty());
    }
}

TEST(ProcessorRouting, MonoInputIgnoresTheChannelChoice)
{
    const auto notes = playedNotes();
    ProcessorRunner runner(rate, 512, 1);
    // On a stereo input this would select the right side. With one channel the same three notes
    // still come out.
    runner.set("channel1", 0.0f);
    EXPECT_EQ(ProcessorRunner::noteOns(runner.run(notes)), (std::vector<int>{45, 52, 57}));
}

TEST(ProcessorRouting, OutputCarriesTheDrySignalOnlyForRawGuitar)
{
    // Left and right differ so a copy of the tracked channel is told apart
    // from the input passing through.
    const int n = 512;
    std::vector<float> left(n), right(n);
    for (int i = 0; i < n; ++i)
    {
        // Different amplitude, sign and frequency keep the two sides apart after sample 0, where
        // both are zero.
        left[size_t(i)] = 0.25f * std::sin(0.05f * float(i));
        right[size_t(i)] = -0.5f * std::sin(0.031f * float(i));
    }

    enum class Expect
    {
        inputUntouched,
        trackedEverywhere,
        silent
    };
    struct Case
    {
        int synthSound;
        bool wet;
        Expect expect;
    } cases[] = {{5, false, Expect::inputUntouched}, {5, true, Expect::trackedEverywhere},
                 {0, true, Expect::silent},          {0, false, Expect::silent},
                 {6, true, Expect::silent},          {6, false, Expect::silent}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "synthSound " << c.synthSound << ", wet " << c.wet);
        ProcessorRunner runner(rate, n, 2);
        runner.set("synthSound", float(c.synthSound));
        runner.set("wet", c.wet ? 1.0f : 0.0f);
        runner.set("channel1", 0.0f); // track the right channel
        runner.prepare();
        juce::MidiBuffer midi;
        runner.runBlock({&left, &right}, 0, n, midi);
        const auto& out = runner.buffer;
        // Checks every 37th sample, 0 to 481. Exact float equality: a passed-through or copied
        // sample must match its input bit for bit.
        for (int i = 0; i < n; i += 37)
        {
            switch (c.expect)
            {
            case Expect::inputUntouched:
                EXPECT_EQ(out.getSample(0, i), left[size_t(i)]);
                EXPECT_EQ(out.getSample(1, i), right[size_t(i)]);
                break;
            case Expect::trackedEverywhere:
                EXPECT_EQ(out.getSample(0, i), right[size_t(i)]);
                EXPECT_EQ(out.getSample(1, i), right[size_t(i)]);
                break;
            case Expect::silent:
                EXPECT_EQ(out.getSample(0, i), 0.0f);
                EXPECT_EQ(out.getSample(1, i), 0.0f);
                break;
            }
        }
    }
}

TEST(ProcessorRouting, InputPeakOnlyGrowsDuringProcessing)
{
    ProcessorRunner runner(rate, 256, 1);
    std::vector<float> block(256, 0.0f);
    // A negative sample; the held peak is its magnitude, 0.75.
    block[10] = -0.75f;
    runner.run(block);
    EXPECT_FLOAT_EQ(runner.processor.getInputPeak(), 0.75f);
    // A quieter second block must not lower the held peak.
    block[10] = 0.1f;
    runner.run(block);
    EXPECT_FLOAT_EQ(runner.processor.getInputPeak(), 0.75f);
    // takeInputPeak returns the held value and clears it; getInputPeak only reads it.
    EXPECT_FLOAT_EQ(runner.processor.takeInputPeak(), 0.75f);
    EXPECT_FLOAT_EQ(runner.processor.getInputPeak(), 0.0f) << "taking the peak resets it";
}

TEST(ProcessorRouting, LiveSlotRequestsAPresetOnlyWhenItNamesAnotherSlot)
{
    // Presets in slots 3 and 7: a request that is served makes its preset current.
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    // TemporaryFile only names a path, so the folder is created here before presets are saved into
    // it.
    ASSERT_TRUE(folder.createDirectory().wasOk());
    ProcessorRunner runner(rate, 128, 1, folder);
    ASSERT_TRUE(runner.processor.presets().saveAs("Seven", 7).wasOk());
    ASSERT_TRUE(runner.processor.presets().saveAs("Three", 3).wasOk());
    // Loading the defaults makes neither saved preset current, so a later "Three" proves that a
    // load happened.
    ASSERT_TRUE(runner.processor.presets().load("Kova Defaults").wasOk());
    // Current slot 0, so a live slot of 3 names another slot and makes a request.
    ProcessorTestAccess::setCurrentPresetSlot(runner.processor, 0);
    runner.prepare();
    const auto current = [&] { return runner.processor.presets().getCurrentName(); };
    const std::vector<float> quiet(128, 0.0f);
    juce::MidiBuffer midi;

    auto block = [&]
    {
        // Cleared before each block so events written by the previous block are not fed back in.
        midi.clear();
        runner.runBlock({&quiet}, 0, 128, midi);
    };

    block();
    // The live slot still matches the current slot, so the first block asks for nothing.
    EXPECT_FALSE(runner.processor.isUpdatePending());

    runner.set("liveActiveSlot", 3.0f);
    block();
    block(); // unchanged value: no second request
    EXPECT_EQ(runner.processor.getSeenSlotValue(), 3);
    EXPECT_EQ(runner.processor.getPendingPresetSlot(), 3);
    // The request is carried out only here, outside processBlock: the preset saved in slot 3
    // becomes current and the pending slot returns to -1.
    runner.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ(current(), "Three");
    EXPECT_EQ(runner.processor.getPendingPresetSlot(), -1);

    // Moving to the slot the processor is already on only updates the seen value.
    ProcessorTestAccess::setCurrentPresetSlot(runner.processor, 7);
    runner.set("liveActiveSlot", 7.0f);
    block();
    EXPECT_EQ(runner.processor.getSeenSlotValue(), 7);
    EXPECT_FALSE(runner.processor.isUpdatePending());
    runner.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ(current(), "Three") << "no preset was loaded for the slot it is on";
}

TEST(ProcessorRouting, IncomingProgramChangesSelectSlotsAndBecomeControllers)
{
    struct Case
    {
        int channel;
        int program;
        bool replacedByController;
    } cases[] = {{1, 5, true}, {3, 95, true}, {1, 96, false}, {16, 100, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "program " << c.program);
        ProcessorRunner runner(rate, 256, 1);
        runner.prepare();
        const std::vector<float> quiet(256, 0.0f);
        juce::MidiBuffer midi;
        // A note-on on channel 2 at sample 10 must pass through unchanged, ahead of the program
        // change.
        midi.addEvent(juce::MidiMessage::noteOn(2, 64, juce::uint8(90)), 10);
        midi.addEvent(juce::MidiMessage::programChange(c.channel, c.program), 100);
        runner.runBlock({&quiet}, 0, 256, midi);

        EXPECT_EQ(runner.processor.getPendingPresetSlot(), c.program);
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (const auto m : midi)
            events.emplace_back(m.samplePosition, m.getMessage());
        // Only the note-on, or the note-on plus the controller; the program change itself never
        // reaches the output.
        ASSERT_EQ(events.size(), c.replacedByController ? 2u : 1u);
        EXPECT_TRUE(events[0].second.isNoteOn());
        EXPECT_EQ(events[0].first, 10);
        if (c.replacedByController)
        {
            const auto& cc = events[1].second;
            EXPECT_EQ(events[1].first, 100);
            EXPECT_TRUE(cc.isController());
            EXPECT_EQ(cc.getChannel(), c.channel);
            EXPECT_EQ(cc.getControllerNumber(), c.program + 32);
            EXPECT_EQ(cc.getControllerValue(), 127);
        }
    }
}

TEST(ProcessorRouting, ProgramChangeToTheCurrentSlotRequestsNothing)
{
    ProcessorRunner runner(rate, 256, 1);
    runner.prepare();
    // Matches the program change below, channel 1, program 5.
    ProcessorTestAccess::setCurrentPresetSlot(runner.processor, 5);
    const std::vector<float> quiet(256, 0.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 0);
    runner.runBlock({&quiet}, 0, 256, midi);
    EXPECT_EQ(runner.processor.getPendingPresetSlot(), -1);
    EXPECT_FALSE(runner.processor.isUpdatePending());
    EXPECT_EQ(midi.getNumEvents(), 1); // still echoed as a controller
}

TEST(ProcessorRouting, TrackedNotesReachTheMidiOutputAtTheBlockStart)
{
    const auto notes = playedNotes();
    ProcessorRunner runner(rate, 512, 1);
    // Raises each note an octave: 45, 52 and 57 come out as 57, 64 and 69.
    runner.set("transpose", 12.0f);
    const auto events = runner.run(notes);
    EXPECT_EQ(ProcessorRunner::noteOns(events), (std::vector<int>{57, 64, 69}));
    for (const auto& e : events)
        EXPECT_EQ(e.sample % 512, 0);
    const auto learned = runner.processor.takeLearnedNote(LudraAudioProcessor::Learner::triggers);
    EXPECT_EQ(learned.note, 57); // learned before transposition
    EXPECT_TRUE(learned.isNew);
    // Taking a learned note uses up its isNew flag: the second take reports it as not new.
    EXPECT_FALSE(runner.processor.takeLearnedNote(LudraAudioProcessor::Learner::triggers).isNew);
}

TEST(ProcessorRouting, ParametersSetOnTheMessageThreadReachTheTracker)
{
    ProcessorRunner runner(rate, 512, 1);
    runner.prepare();
    // Set before a block runs; the tracker's settings are read only after the block.
    runner.set("legato", 1.0f);
    runner.set("gain", 0.5f);
    runner.run(std::vector<float>(512, 0.0f));
    const NoteTracker* tracker = ProcessorTestAccess::tracker(runner.processor);
    EXPECT_TRUE(tracker->settings().legato);
    EXPECT_FLOAT_EQ(tracker->settings().gain, 0.5f);
}

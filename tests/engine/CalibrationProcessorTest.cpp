/*
 * Checks calibration inside the processor through ProcessorTestAccess: listen hooks the
 * AutoSetup's state and result callbacks into a Calls record, and the tests then feed blocks
 * through ProcessorRunner. The first test starts a recording and feeds the clear-notes signal
 * until the state leaves Recording. It checks that no MIDI comes out, that recording blocks
 * allocate nothing, and that a new tracker is built afterwards. The second test checks that a new
 * prepareToPlay drops a recording in progress and sets the recording length for the new rate.
 */
#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"

#include "AllocationCounter.h"
#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Every state and result the callbacks report, kept in order.
struct Calls
{
    std::vector<AutoSetupState> states;
    std::vector<AutoSetupResult> results;
};

void listen(AutoSetup& setup, Calls& calls)
{
    // The callbacks capture calls by reference and write into the test's local.
    setup.onState = [&calls](AutoSetupState s) { calls.states.push_back(s); };
    setup.onResult = [&calls](AutoSetupResult r) { calls.results.push_back(r); };
}
} // namespace

TEST(CalibrationInProcessor, RecordsInsteadOfTrackingThenRebuildsTheTracker)
{
    ProcessorRunner runner(44100, 512);
    runner.prepare();
    auto& p = runner.processor;
    auto& calibration = ProcessorTestAccess::calibration(p);
    Calls calls;
    listen(calibration, calls);

    const auto notes = signals::clearNotes(44100);
    const std::vector<const std::vector<float>*> channels{&notes};
    juce::MidiBuffer midi;
    runner.runBlock(channels, 0, 512, midi); // sizes the runner's buffer

    ASSERT_TRUE(p.startCalibration());
    EXPECT_FALSE(p.startCalibration()) << "START while recording is ignored";
    EXPECT_EQ(calls.states, std::vector<AutoSetupState>{AutoSetupState::Recording});

    size_t pos = 0;
    int midiDuringCalibration = 0;
    size_t allocations = 0;
    while (p.getCalibrationState() == AutoSetupState::Recording)
    {
        ASSERT_LT(pos, notes.size());
        midi.clear();
        // Predicts whether this block finishes the recording; only that block's allocations are
        // left out of the count. With 220160 samples recorded, 220160 + 512 >= 220500 marks the
        // completing block.
        const bool completes = calibration.samplesRecorded.load() + 512 >= calibration.samplesToRecord.load();
        {
            allocation::Scope scope;
            runner.runBlock(channels, pos, 512, midi);
            if (!completes)
                allocations += scope.count();
        }
        midiDuringCalibration += midi.getNumEvents();
        pos += 512;
    }
    EXPECT_EQ(allocations, 0u) << "recording blocks store into the space reserved at START";
    EXPECT_EQ(midiDuringCalibration, 0) << "no tracker runs and no MIDI is made while calibrating";
    // 220500 samples are five seconds at 44100 Hz; 430 blocks of 512 reach 220160, so the 431st
    // block ends the loop at 220672.
    EXPECT_EQ(pos, 220672u) << "the block holding sample 220500 completes the recording";
    EXPECT_EQ(p.getCalibrationState(), AutoSetupState::Done);
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_TRUE(calls.results[0].success);
    EXPECT_EQ(p.getCalibrationResult().latency, calls.results[0].latency);
    EXPECT_EQ(calls.states.back(), AutoSetupState::Done);

    // The next ordinary block tracks with a fresh tracker, which finds the notes again.
    const NoteTracker* before = ProcessorTestAccess::tracker(p);
    const auto events = runner.run(notes);
    EXPECT_NE(ProcessorTestAccess::tracker(p), before);
    EXPECT_GE(ProcessorRunner::noteOns(events).size(), 8u);
}

TEST(CalibrationInProcessor, PreparingAgainAbortsARecording)
{
    ProcessorRunner runner(44100, 256);
    runner.prepare();
    auto& p = runner.processor;
    auto& calibration = ProcessorTestAccess::calibration(p);
    Calls calls;
    listen(calibration, calls);
    ASSERT_TRUE(p.startCalibration());
    const std::vector<float> input(2048, 0.25f);
    juce::MidiBuffer midi;
    runner.runBlock({&input}, 0, 256, midi);
    EXPECT_EQ(calibration.samplesRecorded.load(), 256u);

    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.getCalibrationState(), AutoSetupState::Ready);
    EXPECT_EQ(calls.states.back(), AutoSetupState::Ready);
    EXPECT_EQ(calibration.samplesRecorded.load(), 0u);
    EXPECT_EQ(calibration.sampleRate, 48000);
    ASSERT_TRUE(p.startCalibration());
    // Five seconds at the new rate: 5 × 48000.
    EXPECT_EQ(calibration.samplesToRecord.load(), 240000u);
}

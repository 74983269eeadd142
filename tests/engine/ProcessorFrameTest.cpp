/*
 * Checks the processor's frame as a host sees it: the parameter list's order, IDs, ranges and
 * defaults, the answers to host queries, the lock file written at construction, and how
 * prepareToPlay sizes buffers and rebuilds the note tracker for a sample rate. Each test builds
 * its own processor with no device ports. ProcessorTestAccess reaches the tracker the processor
 * holds, and ProcessorRunner feeds blocks of synthetic signal through processBlock. The rate test
 * relies on each prepareToPlay deciding again whether a tracker exists.
 */
#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter: its position in the host's list, its ID and display name, and its plain
// range and default. The rows skip indices, so only these positions are checked field by field.
struct ParameterRow
{
    int index;
    const char* id;
    const char* name;
    // Plain values, not normalised ones: they are compared with the range's start and end and with
    // the default mapped back from 0..1.
    float minimum, maximum, defaultValue;
};

// Rows picked from every family and every kind, with the values the saved
// state and preset files depend on.
const ParameterRow rows[] = {
    {0, "latency", "latency", 2, 20, 8},
    {1, "gain", "gain", 0.01f, 0.99f, 0.23f},
    {2, "bends", "bends", 0, 1, 0},
    {4, "convFilter", "convFilter", 0, 1, 1},
    {5, "channel1", "Channel1", 0, 1, 1},
    {11, "audio_gain", "Audio_Gain", 0, 100, 25},
    {14, "key", "Key", 0, 100, 2},
    {16, "port", "Port", 0, 100, 1},
    {17, "pitchBendRange", "PitchBendRange", 0, 48, 2},
    {18, "velocityLimit", "VelocityLimit", 0, 127, 127},
    {19, "transpose", "Transpose", -36, 36, 0},
    {20, "synthSound", "SynthSound", 0, 6, 2},
    {21, "chord0", "Chord0", -36, 36, 0},
    {25, "chord4", "Chord4", -36, 36, 0},
    {26, "percEnabled", "PercEnabled", 0, 1, 0},
    {27, "percInput0", "PercInput0", -1, 127, -1},
    {28, "percOutput0", "PercOutput0", 0, 127, 60},
    {29, "percVelMin0", "PercVelMin0", 1, 127, 1},
    {30, "percVelMax0", "PercVelMax0", 1, 127, 127},
    {31, "percDisabled0", "PercDisabled0", 0, 1, 0},
    {43, "percOutput3", "PercOutput3", 0, 127, 66},
    {48, "percOutput4", "PercOutput4", 0, 127, 68},
    {52, "ccEnabled", "CCEnabled", 0, 1, 0},
    {53, "ccTrigger", "CCTrigger", -1, 127, -1},
    {54, "ccAttack", "CCAttack", 100, 500, 300},
    {55, "ccInput0", "CCInput0", -1, 127, -1},
    {56, "ccNumber0", "CCNumber0", 0, 127, 64},
    {112, "ccNumber14", "CCNumber14", 0, 127, 78},
    {113, "ccValue14", "CCValue14", 0, 127, 127},
    {114, "ccIsPC14", "CCIsPC14", 0, 1, 0},
    {115, "liveActiveSlot", "LiveActiveSlot", 0, 127, 0},
    {116, "analysis", "Analysis", 0, 1, ParameterSet::defaultAnalysis},
};
} // namespace

TEST(ProcessorFrame, ParametersFollowTheHostOrderWithTheirRangesAndDefaults)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    const auto& params = processor.getParameters();
    // 117 is one past the last row's index, 116. The ASSERT stops the test here, so
    // params[row.index] below never reads past the end.
    ASSERT_EQ(params.size(), 117);

    for (const auto& row : rows)
    {
        // Labels every failure in this pass with the row's ID, since all rows share the same
        // assertions.
        SCOPED_TRACE(row.id);
        // A null result means the parameter is not a ranged one, and the ASSERT ends the test
        // before p is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[row.index]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterIndex(), row.index);
        EXPECT_EQ(p->getParameterID(), row.id);
        // 100 is the longest name getName may return, enough that no name here is cut short.
        EXPECT_EQ(p->getName(100), row.name);
        EXPECT_EQ(LudraAudioProcessor::parameterIndex(row.id), row.index);
        EXPECT_FLOAT_EQ(p->getNormalisableRange().start, row.minimum);
        EXPECT_FLOAT_EQ(p->getNormalisableRange().end, row.maximum);
        // The default is checked two ways: as the processor's current plain value, and as the
        // parameter's own 0..1 default converted back through its range, both within 1e-6.
        EXPECT_NEAR(processor.parameterValue(row.index), row.defaultValue, 1e-6);
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), row.defaultValue, 1e-6);
    }
}

TEST(ProcessorFrame, EveryIdentifierIsUniqueAndVersioned)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        ASSERT_NE(ranged, nullptr);
        ids.add(ranged->getParameterID());
        EXPECT_EQ(ranged->getVersionHint(), 0);
    }
    // false makes the comparison case-sensitive. 117 survivors means no two parameters share an ID
    // exactly.
    ids.removeDuplicates(false);
    EXPECT_EQ(ids.size(), 117);
}

TEST(ProcessorFrame, HostQueries)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    EXPECT_EQ(processor.getName(), "Ludra Kova");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "");
    EXPECT_EQ(processor.getOutputChannelName(0), "1");
    EXPECT_EQ(processor.getOutputChannelName(1), "2");
    EXPECT_EQ(processor.getInputChannelName(0), "1");
    EXPECT_FALSE(processor.isInputChannelStereoPair(0));
    EXPECT_TRUE(processor.isOutputChannelStereoPair(0));
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_TRUE(processor.producesMidi());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.getVersionText(), juce::String("Kova ") + LUDRA_PROJECT_VERSION);
    // Exactly eight characters, all lowercase hex digits; containsOnly rejects uppercase letters.
    EXPECT_EQ(processor.getBuildIdentifier().length(), 8);
    EXPECT_TRUE(processor.getBuildIdentifier().containsOnly("0123456789abcdef"));
    EXPECT_EQ(processor.presets().getCurrentName(), "Kova Defaults");
    // -1 means no preset slot is waiting to be loaded.
    EXPECT_EQ(processor.getPendingPresetSlot(), -1);
    EXPECT_TRUE(processor.isSampleRateSupported());
}

TEST(ProcessorFrame, ConstructionCreatesTheLockFileInThePresetFolder)
{
    const auto lock =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Music/Ludra/ludra.lock");
    // Deleted first, so existsAsFile below shows that this constructor made the lock and not an
    // earlier run.
    lock.deleteFile();
    {
        LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
        EXPECT_TRUE(lock.existsAsFile());
        EXPECT_EQ(lock.getSize(), 0);
    }

    // TemporaryFile only names an unused path. Passing it as the preset folder must put the lock
    // inside it, and deleteRecursively clears folder and lock at the end.
    const juce::TemporaryFile folder;
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none, folder.getFile());
    EXPECT_TRUE(folder.getFile().getChildFile("ludra.lock").existsAsFile());
    EXPECT_EQ(processor.presets().getFolder(), folder.getFile());
    folder.getFile().deleteRecursively();
}

TEST(ProcessorFrame, PrepareSizesTheBuffersAndRebuildsTheTrackerForTheRate)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    // The tracker already exists at 44100 Hz before any prepareToPlay.
    EXPECT_EQ(ProcessorTestAccess::tracker(processor)->getSampleRate(), 44100);

    // Set before prepareToPlay, so the rebuilt tracker must pick these values up.
    processor.setParameterValue(ParameterSet::latency, 12.0f);
    processor.setParameterValue(ParameterSet::bends, 1.0f);
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // The tracker's settings are read only after one silent block has gone through processBlock.
    processor.processBlock(buffer, midi);
    const NoteTracker* tracker = ProcessorTestAccess::tracker(processor);
    EXPECT_EQ(tracker->getSampleRate(), 48000);
    // 12 ms at 48000 Hz: 48000 × 0.012 = 576 samples, with the float product truncated by int().
    EXPECT_EQ(tracker->settings().triggerDelaySamples, int(48000.0f * (0.001f * 12.0f)));
    EXPECT_TRUE(tracker->settings().bends);
    // Both sizes follow the block size given to prepareToPlay: 256 here, 1024 after the next call.
    EXPECT_EQ(processor.getEventCapacity(), 256);
    EXPECT_EQ(processor.getMonoInputSize(), 256);

    processor.prepareToPlay(44100.0, 1024);
    // A different pointer shows the tracker was replaced, not retuned. The old pointer is only
    // compared, never dereferenced.
    EXPECT_NE(ProcessorTestAccess::tracker(processor), tracker);
    EXPECT_EQ(ProcessorTestAccess::tracker(processor)->getSampleRate(), 44100);
    EXPECT_EQ(processor.getEventCapacity(), 1024);
    EXPECT_EQ(processor.getMonoInputSize(), 1024);
}

// A rate the tracker can't work at is refused as a whole: no tracker, no MIDI
// from the input, no calibration, and a state the editor can show. A usable
// rate brings everything back.
TEST(ProcessorFrame, RatesBelowTheMinimumAreRefused)
{
    for (int rate : {4000, 7999})
    {
        ProcessorRunner runner(rate, 256);
        runner.prepare();
        auto& p = runner.processor;
        EXPECT_FALSE(p.isSampleRateSupported()) << rate;
        // Not even the 44100 Hz tracker from construction may remain.
        EXPECT_EQ(ProcessorTestAccess::tracker(p), nullptr) << "no tracker of another rate lingers";
        EXPECT_FALSE(p.startCalibration()) << rate;
        EXPECT_EQ(p.getCalibrationState(), AutoSetupState::Ready);
        const auto phrase = signals::phrase({45, 52, 57}, 0.4, 0.1, rate, 0.5f);
        // A three-note phrase at the refused rate yields no MIDI events at all.
        EXPECT_TRUE(runner.run(phrase).empty()) << rate;

        // The same processor recovers at 44100 Hz, because the rate is judged again on every
        // prepareToPlay.
        p.prepareToPlay(44100.0, 256);
        EXPECT_TRUE(p.isSampleRateSupported());
        EXPECT_TRUE(p.startCalibration());
        // Undoes the calibration just started, so the processor is not left calibrating.
        p.resetCalibration();
        // A fresh runner at 44100 Hz checks that tracking works: one note-on for each of the three
        // notes.
        ProcessorRunner usable(44100, 256);
        EXPECT_EQ(
            ProcessorRunner::noteOns(usable.run(signals::phrase({45, 52, 57}, 0.4, 0.1, 44100, 0.5f))).size(),
            3u);
    }
    // Accepting minimumSampleRate itself makes the limit inclusive.
    ProcessorRunner lowest(LudraAudioProcessor::minimumSampleRate, 256);
    lowest.prepare();
    EXPECT_TRUE(lowest.processor.isSampleRateSupported());
}

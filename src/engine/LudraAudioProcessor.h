#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/ParameterSet.h"
#include "midi/MIDI_Backend.h"
#include "midi/PercussionState.h"
#include "midi/TriggerState.h"
#include "sampler/InternalSampler.h"
#include "tracker/AutoSetup.h"
#include "tracker/NoteTracker.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

// The audio engine: tracks the chosen input channel, turns the notes into MIDI
// and assembles the output. One instance per application.
class LudraAudioProcessor : public juce::AudioProcessor,
                            public juce::AsyncUpdater,
                            public juce::ChangeBroadcaster
{
  public:
    // Offline runs (the converter, tests) build the processor without
    // publishing a MIDI source or reading the device list.
    enum class DevicePorts
    {
        open,
        none
    };

    explicit LudraAudioProcessor(DevicePorts ports = DevicePorts::open);
    ~LudraAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    void handleAsyncUpdate() override;

    // Copies every parameter value into the engine's objects.
    void applyParameters();

    // Chooses the external MIDI port by name; empty closes it, an unknown name
    // keeps the open port. Message thread.
    void setExtPortName(const juce::String& name);

    // Presets (message thread). A failure carries a message for the user
    // (a name that can't be a file name, a file that can't be written).
    // Loads the preset of the current name ("Kova Defaults": the defaults).
    juce::Result loadPreset();
    // Makes the current settings the reference document and writes the
    // preset file of the current name; "Kova Defaults" is never written.
    juce::Result savePreset();
    // Slot (1..127) to preset name, read from every preset file.
    std::map<int, juce::String> findPresetSlots() const;
    // Makes the preset of a slot current (0: "Kova Defaults"); a slot no
    // file owns changes nothing.
    void selectPresetSlot(int slot);

    // Parameter access by host index. Integers and booleans read as the
    // engine reads them: nearest integer, halves to even; on from 0.5.
    juce::RangedAudioParameter& parameter(int index) const { return *parameterRefs[size_t(index)]; }
    float parameterValue(int index) const;
    int roundedParameter(int index) const;
    bool parameterOn(int index) const;
    // Sets a parameter in its own units, notifying the host.
    void setParameterValue(int index, float value);
    // Host index of an identifier, or -1.
    static int parameterIndex(const juce::String& id);

    // The current tracker. Message thread: the pointer stays valid until the
    // message thread next frees retired trackers (releaseRetiredTrackers).
    NoteTracker* getTracker() const { return activeTracker.load(); }
    // Frees trackers the audio thread has replaced. Message thread only.
    void releaseRetiredTrackers();

    // The tracker's read-outs as of the last block, for the editor.
    float getTrackerConfidence() const { return trackerConfidence.load(std::memory_order_relaxed); }
    float getTrackerLevelDb() const { return trackerLevelDb.load(std::memory_order_relaxed); }

    // Told of every slot request that handleAsyncUpdate serves, before it is
    // selected (message thread).
    std::function<void(int)> presetSlotSelector;

    // Sees the raw tracker events of each ordinary block (audio thread).
    std::function<void(const TrackerEvent*, int)> trackerEventObserver;

    static const juce::String defaultPresetName;

    // Makes the editor. The user interface library sets it when a program links it (the engine does
    // not depend on the interface); without it the framework's generic editor stands in.
    static juce::AudioProcessorEditor* (*editorFactory)(LudraAudioProcessor&);

    juce::String extPortName;
    juce::String versionText;
    juce::String buildIdentifier;
    std::atomic<float> inputPeak{0.0f};
    std::unique_ptr<MIDI_Backend> midiBackend;
    std::unique_ptr<PercussionState> percussion;
    std::unique_ptr<AutoSetup> calibration;
    std::unique_ptr<TriggerState> triggers;
    std::atomic<int> currentPresetSlot{0};
    std::atomic<int> pendingPresetSlot{-1};
    std::atomic<int> seenSlotValue{0};
    std::unique_ptr<InternalSampler> internalSampler;
    juce::String currentPresetName{defaultPresetName};
    int activeViewIndex = 0;
    int activeConversionViewIndex = 0;
    int activeMidiViewIndex = 0;
    std::unique_ptr<juce::XmlElement> currentSettings;

    int getEventCapacity() const { return eventCapacity; }
    int getMonoInputSize() const { return monoInput.getNumSamples(); }

  private:
    // Builds a tracker prepared for the rate; nullptr when that fails.
    static std::unique_ptr<NoteTracker> makeTracker(int sampleRate);
    // Installs a new tracker; the old one is retired, not freed, so message
    // thread readers never see freed memory.
    void replaceTracker(std::unique_ptr<NoteTracker> fresh);
    void requestPresetSlot(int slot);
    // Stores the block while the calibration records; true for such a block.
    bool runCalibrationBlock(int numSamples);
    void readIncomingMidi(juce::MidiBuffer& midi);
    void rewriteProgramChanges(int numEvents);
    // Tracker, triggers, program changes, percussion and MIDI generation of an
    // ordinary block.
    void convertBlock(int n, juce::MidiBuffer& midi);
    // Pads, percussion mode, triggers and trigger mode.
    void applyShapingParameters();

    std::array<juce::RangedAudioParameter*, ParameterSet::numParameters> parameterRefs{};

    std::atomic<NoteTracker*> activeTracker{nullptr};
    static constexpr int maxRetiredTrackers = 16;
    std::array<std::atomic<NoteTracker*>, maxRetiredTrackers> retiredTrackers{};
    bool rebuildTracker = false;
    int trackerSampleRate = 44100;
    std::atomic<float> trackerConfidence{0.0f};
    std::atomic<float> trackerLevelDb{-60.0f};

    std::unique_ptr<TrackerEvent[]> trackerEvents;
    int eventCapacity = 0;
    juce::AudioBuffer<float> monoInput;
    juce::MidiBuffer incomingMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LudraAudioProcessor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/HostedInstrument.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFolder.h"
#include "presets/PresetManager.h"
#include "presets/SettingsHost.h"
#include "sampler/InternalSampler.h"
#include "tracker/AutoSetup.h"
#include "tracker/LearnedTracker.h"
#include "tracker/NoteTracker.h"
#include "tracker/TrackerEvent.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class MIDI_Backend;
class DcBlocker;
class NoteTracker;
class TrackerEventSource;
class PercussionState;
class TriggerState;

// The audio engine: tracks the chosen input channel, turns the notes into MIDI
// and assembles the output. One instance per application.
//
// Settings reach the engine only through the parameters: every block starts by
// reading them, so a change from the host, an editor or a panel is heard in the
// next block. Only an instrument change is loaded on the message thread; the
// audio thread plays the old instrument until the new one is complete.
class LudraAudioProcessor : public juce::AudioProcessor,
                            public juce::AsyncUpdater,
                            public juce::ChangeBroadcaster,
                            private SettingsHost,
                            private juce::AudioProcessorParameter::Listener
{
  public:
    // Offline runs (the converter, tests) build the processor without
    // publishing a MIDI source or reading the device list.
    enum class DevicePorts
    {
        open,
        none
    };

    // The application marks its preset folder with an empty lock file at start; a plug-in, which a
    // host's scanner may load only to look at it, touches the user's folders only when the user
    // saves something.
    enum class LockFile
    {
        atStart,
        never
    };

    explicit LudraAudioProcessor(DevicePorts ports = DevicePorts::open,
                                 const juce::File& presetFolder = PresetFolder::defaultFolder(),
                                 LockFile lock = LockFile::atStart);
    ~LudraAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Bypassed (by a host): the input comes out dry, on both sides from a mono input, and no notes
    // start. The tracker keeps listening, so that it hears the signal whole when the bypass ends
    // (fed a signal with gaps, it takes the jumps for attacks); the notes sounding are ended.
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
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

    static const juce::String& defaultPresetName() { return PresetManager::defaultPresetName; }

    // --- Parameters: the one way every setting reaches the engine -----------
    // By host index (ParameterSet). Integers and booleans read as the engine
    // reads them: nearest integer, halves to even; on from 0.5.
    juce::RangedAudioParameter& parameter(int index) const { return *parameterRefs[size_t(index)]; }
    float parameterValue(int index) const;
    int roundedParameter(int index) const;
    bool parameterOn(int index) const;
    // Sets a parameter in its own units, notifying the host. Panels write pads
    // and triggers (also while learning) and the conversion settings this way.
    void setParameterValue(int index, float value);
    // Host index of an identifier, or -1.
    static int parameterIndex(const juce::String& id);

    // --- Presets (preset selector; message thread) --------------------------
    PresetManager& presets() { return *presetManager; }
    const PresetManager& presets() const { return *presetManager; }
    // Slot of the current preset, 0 for none.
    int getCurrentPresetSlot() const { return currentPresetSlot.load(); }
    // The slot request waiting for the message thread, -1 for none.
    int getPendingPresetSlot() const;
    // The live slot value the audio thread last saw.
    int getSeenSlotValue() const { return seenSlotValue.load(); }

    // --- Editor views and the external port (editor, MIDI panel) ------------
    struct ViewIndices
    {
        int main = 0;       // main view
        int conversion = 0; // conversion panel page
        int midi = 0;       // MIDI panel view
        bool operator==(const ViewIndices& o) const
        {
            return main == o.main && conversion == o.conversion && midi == o.midi;
        }
    };
    ViewIndices getViewIndices() const { return views; }
    void setViewIndices(ViewIndices indices) { views = indices; }

    // Chooses the external MIDI port by name; empty closes it, an unknown name
    // keeps the open port but is remembered. Message thread.
    void setExtPortName(const juce::String& name);
    const juce::String& getExtPortName() const { return extPortName; }
    // Names of the MIDI output ports as last read.
    juce::StringArray getMidiOutputNames() const;
    // Reads the port list again; the open port stays open. Message thread.
    void refreshMidiOutputNames();
    bool hasExternalOutput() const;
    // Whether the virtual MIDI source could be opened (false without a MIDI system).
    bool hasVirtualOutput() const;

    // --- Read-outs (main view, graphs; any thread, never blocks) ------------
    // The tracker's confidence and level (dB re the level reference) as of the
    // last block.
    float getConfidence() const { return trackerConfidence.load(std::memory_order_relaxed); }
    float getLevelDb() const { return trackerLevelDb.load(std::memory_order_relaxed); }
    // The tuner: the sounding pitch's distance from its note in cents, NaN while none is followed.
    float getCentsOff() const { return trackerCents.load(std::memory_order_relaxed); }
    // The last note-on sent (note viewer); 0 before the first.
    int getLastNote() const;
    int getLastPlayedNote() const;
    int getLastVelocity() const;
    // Largest absolute input sample since the last take; taking resets it.
    float getInputPeak() const { return inputPeak.load(std::memory_order_relaxed); }
    float takeInputPeak() { return inputPeak.exchange(0.0f, std::memory_order_relaxed); }
    // Events the tracker had no room for since preparation (an overloaded block).
    uint32_t getDroppedEvents() const { return droppedEvents.load(std::memory_order_relaxed); }
    // Rates below the tracker's minimum are refused: no tracking, no MIDI from
    // the input and no calibration until the device runs at a usable rate.
    bool isSampleRateSupported() const { return rateSupported.load(); }
    static constexpr int minimumSampleRate = 8000;

    // --- Calibration (conversion panel) --------------------------------------
    // Handlers are called on the thread of the transition (the audio thread
    // during an analysis) and must only post to the message thread; install
    // them while no calibration runs.
    void setCalibrationHandlers(std::function<void(AutoSetupState)> onState,
                                std::function<void(AutoSetupResult)> onResult,
                                std::function<void(float)> onProgress);
    // False while one runs or when the sample rate is refused.
    bool startCalibration();
    // Back to Ready; `notify` false keeps a failure visible in the panel.
    void resetCalibration(bool notify = true);
    AutoSetupState getCalibrationState() const;
    // As a progress bar shows it, 0..1: the recording's share, then the analysis's.
    float getCalibrationProgress() const;
    AutoSetupResult getCalibrationResult() const;
    // A successful result becomes the `latency` and `gain` parameters.
    void applyCalibrationResult(const AutoSetupResult& result);
    // The calibration itself, to explain a failure once it is Done (its recording is not
    // written then).
    const AutoSetup& getCalibration() const { return *calibration; }

    // --- MIDI panel ----------------------------------------------------------
    enum class Learner
    {
        pads,    // notes played in percussion mode
        triggers // every tracked note-on
    };
    // The last note played for a learner, and whether it is new since the last take.
    struct LearnedNote
    {
        int note = -1;
        bool isNew = false;
    };
    LearnedNote takeLearnedNote(Learner learner);
    // Plays a note through the percussion pads' output for auditioning.
    void requestPreview(int note);
    // Whether a pad's last event was a note-on.
    bool isPadSounding(int pad) const;
    // Trigger run-time state: 0 idle, 1 armed, 2 fired; the last number sent.
    int getTriggerMode() const;
    int getLastTriggerNumber() const;

    // --- Synth panel ---------------------------------------------------------
    // The built-in instruments; choose one through the `synthSound` parameter.
    InternalSampler& getInternalSampler() { return *internalSampler; }

    // --- Offline runs (the converter) ----------------------------------------
    // What the tracker is given at the next block: the parameters, with bends,
    // legato and the filter off in percussion mode.
    NoteTracker::Settings trackerSettings(int sampleRate) const;
    // The same for the learned ear.
    LearnedTracker::Settings learnedSettings() const;

    // Non-realtime (setNonRealtime), each block's MIDI goes at the samples where the tracker decided
    // it, and the tracker's own events are kept for listing: these are the last block's, before
    // triggers and percussion rewrote them, with each one's sample in the block. Read on the
    // thread that ran the block.
    struct TrackedEvents
    {
        const TrackerEvent* events;
        const int* offsets;
        // For a note-on, the sample where its attack began (before the block for an early attack);
        // for other events, their own sample.
        const int* attacks;
        int count;
    };
    TrackedEvents lastTrackedEvents() const;

    // Replaces the live tracker with another source of note events (the converter's look-ahead
    // transcription) until called with nullptr. Set only while no block runs.
    void setEventSource(TrackerEventSource* source) { eventSource = source; }

    // Makes the editor. A program with the user interface sets it where it builds the processor (the
    // engine does not depend on the interface); without it the framework's generic editor stands in.
    using EditorFactory = std::function<juce::AudioProcessorEditor*(LudraAudioProcessor&)>;
    void setEditorFactory(EditorFactory factory) { editorFactory = std::move(factory); }

    // "Kova 1.2.3", and the build's short commit identifier (pictures show a fixed one instead).
    const juce::String& getVersionText() const { return versionText; }
    const juce::String& getBuildIdentifier() const { return buildIdentifier; }
    void setBuildIdentifier(const juce::String& shown) { buildIdentifier = shown; }

    // The hosted instrument (the application's, or the converter's --plugin), prepared with the
    // processor and rendered last in each block. Set under the callback lock, so no block sees the
    // change half made.
    void setHostedInstrument(std::unique_ptr<HostedInstrument> instrument);
    HostedInstrument* getHostedInstrument() const { return hostedInstrument.get(); }
    // Hosts the instrument a saved state or preset names (null: leave it as it is); one that can't be
    // hosted again gives way to the built-in instrument chosen before it. Message thread.
    void restoreHostedChoice(const juce::XmlElement* saved);

    // --- Recording (a plug-in's recording mode) -------------------------------
    // With a delay, the output audio comes that many samples late and every note-on exactly that
    // long after the sample where its attack began (the messages decided with it, such as the
    // previous note's end, go with it; the others that long after their own sample). A host that
    // compensates the delay then records each note on its attack. At most maximumRecordingDelay
    // seconds; 0 plays live. Any thread; blocks take it up at their start.
    void setRecordingDelay(int samples) { requestedRecordingDelay.store(samples); }
    int getRecordingDelay() const { return requestedRecordingDelay.load(); }
    static constexpr double maximumRecordingDelay = 0.1;

    int getEventCapacity() const { return eventCapacity; }
    int getMonoInputSize() const { return monoInput.getNumSamples(); }

  private:
    EditorFactory editorFactory;
    juce::String versionText;
    juce::String buildIdentifier;

    friend class ProcessorState;
    friend struct ProcessorTestAccess;

    // SettingsHost: what presets change, on the message thread.
    SettingsSnapshot captureSettings() const override;
    void applySettings(const SettingsSnapshot& settings) override;
    void setPresetSlot(int slot) override;
    int presetSlot() const override { return currentPresetSlot.load(); }
    void holdProcessing(bool hold) override;
    void presetChanged() override;

    // The instrument follows `synthSound`: at once on the message thread,
    // otherwise through the asynchronous update.
    void parameterValueChanged(int index, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void loadChosenInstrument();

    // Builds a tracker prepared for the rate; nullptr when that fails.
    static std::unique_ptr<NoteTracker> makeTracker(int sampleRate);
    static std::unique_ptr<LearnedTracker> makeLearned(int sampleRate);
    // After a calibration: the spare tracker (or, lacking one, a new one)
    // takes over; the old one waits for the message thread to free it.
    void renewTracker();
    // The spare tracker in the live one's place, if the message thread has one ready for the rate.
    bool takeSpareTracker();
    void installTracker(NoteTracker* fresh);
    void retire(NoteTracker* old);
    // Frees retired trackers and prepares a spare. Message thread or preparation.
    void releaseRetiredTrackers();
    void prepareSpareTracker();

    // Block start: copies the parameters into the tracker, pads and triggers
    // and asks for a changed instrument.
    void readParameters();
    void readPads();
    void readTriggers();
    // Follows a mode's switch parameter into `enabled`; true when it moved.
    bool followModeSwitch(int switchIndex, bool& enabled);
    void readLiveSlot();
    // Lifts what the triggers held down (a sustain pedal) once the block's MIDI is made.
    void releaseTriggerControllers();
    void requestPresetSlot(int slot, bool fromLiveSlot);
    // Stores the block while the calibration records; true for such a block.
    bool runCalibrationBlock(int numSamples);
    void readIncomingMidi(juce::MidiBuffer& midi);
    void rewriteProgramChanges(int numEvents);
    // Tracker, triggers, program changes, percussion and MIDI generation of an
    // ordinary block.
    void convertBlock(int n, juce::MidiBuffer& midi);
    // Runs an analysis over the block, each event at its sample and with its attack's sample.
    template <class Analyser> int trackBlock(Analyser& analyser, int n);
    // Recording: delays the input channels of the output and the mono input, and sends the block's
    // share of the scheduled MIDI.
    void delayAudio(juce::AudioBuffer<float>& buffer, int numChannels, int n);
    void sendScheduledMidi(juce::MidiBuffer& midi, int n);
    void resetRecordingDelay(int samples);

    juce::String extPortName;
    std::atomic<float> inputPeak{0.0f};
    std::unique_ptr<MIDI_Backend> midiBackend;
    std::unique_ptr<AutoSetup> calibration;
    std::unique_ptr<PercussionState> percussion;
    std::unique_ptr<TriggerState> triggers;
    std::array<juce::RangedAudioParameter*, ParameterSet::numParameters> parameterRefs{};

    // Preset slots between the threads: the audio thread reads the current
    // slot and writes the seen and the pending one. A request from the live
    // slot carries liveSlotRequest, so a stale one can be told apart.
    static constexpr int liveSlotRequest = 0x100;
    std::atomic<int> currentPresetSlot{0};
    std::atomic<int> pendingPresetSlot{-1};
    std::atomic<int> seenSlotValue{0};

    std::unique_ptr<InternalSampler> internalSampler;
    std::atomic<bool> instrumentRequested{false};
    // The instrument the audio thread last played, -1 before the first block.
    int lastInstrumentSeen = -1;
    // Set when the triggers stop, the instrument changes or a preset is loaded.
    std::atomic<bool> triggerReleaseRequested{false};

    std::unique_ptr<PresetManager> presetManager;
    ViewIndices views;
    int holdDepth = 0;
    bool holdingSuspension = false;

    // The tracker belongs to the audio thread (and to preparation, during
    // which no block runs); nothing else reads it, so only trackers the audio
    // thread hands over need care.
    std::unique_ptr<NoteTracker> tracker;
    std::atomic<NoteTracker*> spareTracker{nullptr};
    static constexpr int maxRetiredTrackers = 16;
    std::array<std::atomic<NoteTracker*>, maxRetiredTrackers> retiredTrackers{};
    bool rebuildTracker = false;
    // The learned ear, prepared with the tracker; the audio thread uses whichever `analysis` picks
    // (percussion always takes the tracker). The analysis in use, to start the next one afresh.
    std::unique_ptr<LearnedTracker> learned;
    bool learnedActive = false;
    std::atomic<int> trackerSampleRate{44100};
    std::atomic<bool> rateSupported{true};
    std::atomic<float> trackerConfidence{0.0f};
    std::atomic<float> trackerLevelDb{-60.0f};
    std::atomic<float> trackerCents{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<uint32_t> droppedEvents{0};

    TrackerEventSource* eventSource = nullptr;
    std::unique_ptr<TrackerEvent[]> trackerEvents;
    std::unique_ptr<int[]> eventOffsets;  // each event's sample in the block
    std::unique_ptr<int[]> attackOffsets; // a note-on's attack sample, in the block or before it
    std::unique_ptr<int[]> trackedAttacks;
    static constexpr int kMinimumEventSlots = 8;
    int eventCapacity = 0;
    std::unique_ptr<TrackerEvent[]> trackedEvents;
    std::unique_ptr<int[]> trackedOffsets;
    int numTrackedEvents = 0;
    juce::AudioBuffer<float> monoInput;
    // Audio thread; prepared with the tracker.
    std::unique_ptr<DcBlocker> inputDcBlocker;
    juce::MidiBuffer incomingMidi;

    std::unique_ptr<HostedInstrument> hostedInstrument;

    // Bypass, as the audio thread last saw it; set while a bypassed block runs.
    bool bypassed = false;
    bool bypassing = false;
    juce::AudioBuffer<float> bypassScratch;

    // Recording delay: asked for, and in use by the audio thread. The delay lines hold the last
    // delay's worth of the output's input channels and of the mono input; the scheduled MIDI waits
    // with positions counted from the current block's start.
    std::atomic<int> requestedRecordingDelay{0};
    int recordingDelay = 0;
    juce::AudioBuffer<float> delayLines;
    int delayPosition = 0;
    juce::MidiBuffer scheduledMidi;
    juce::MidiBuffer laterMidi;
    juce::MidiBuffer blockMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LudraAudioProcessor)
};

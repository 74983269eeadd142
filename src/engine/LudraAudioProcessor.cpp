#include "engine/LudraAudioProcessor.h"

#include "engine/BuildInfo.h"
#include "engine/ProcessorState.h"
#include "midi/MIDI_Backend.h"
#include "midi/PercussionState.h"
#include "midi/TriggerState.h"
#include "sampler/InternalSampler.h"
#include "tracker/DcBlocker.h"
#include "tracker/NoteTracker.h"
#include "tracker/TrackerEventSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace ParameterSet;

namespace
{
int roundHalfEven(float value)
{
    return static_cast<int>(std::nearbyint(static_cast<double>(value)));
}

// The MIDI panel's settings for a block's conversion.
MIDI_Interface::Shaping midiShaping(const LudraAudioProcessor& p)
{
    MIDI_Interface::Shaping shaping;
    shaping.key = p.roundedParameter(key);
    shaping.mode = p.roundedParameter(mode);
    for (int i = 0; i < numChords; ++i)
        shaping.harmony[size_t(i)] = p.roundedParameter(chord0 + i);
    shaping.channel = p.roundedParameter(port);
    shaping.velocityLimit = p.roundedParameter(velocityLimit);
    shaping.transposition = p.roundedParameter(transpose);
    shaping.bendRange = p.parameterValue(pitchBendRange);
    return shaping;
}
} // namespace

LudraAudioProcessor::LudraAudioProcessor(DevicePorts ports, const juce::File& presetFolder, LockFile lock)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    // Other instances look for this file; it stays empty.
    const auto lockFile = presetFolder.getChildFile("ludra.lock");
    if (lock == LockFile::atStart && !lockFile.existsAsFile())
    {
        lockFile.getParentDirectory().createDirectory();
        lockFile.create();
    }

    versionText = juce::String("Kova ") + buildinfo::version;
    buildIdentifier = buildinfo::identifier;

    midiBackend = std::make_unique<MIDI_Backend>(ports == DevicePorts::open ? MIDI_Backend::Ports::open
                                                                            : MIDI_Backend::Ports::none);

    tracker = makeTracker(trackerSampleRate.load());
    learned = makeLearned(trackerSampleRate.load());
    calibration = std::make_unique<AutoSetup>();
    inputDcBlocker = std::make_unique<DcBlocker>();
    percussion = std::make_unique<PercussionState>();
    triggers = std::make_unique<TriggerState>();

    const auto& list = definitions();
    for (size_t i = 0; i < list.size(); ++i)
    {
        auto created = create(list[i]);
        parameterRefs[i] = created.get();
        addParameter(created.release());
    }

    internalSampler = std::make_unique<InternalSampler>();
    parameter(synthSound).addListener(this);

    // Every parameter to its default unless a "Kova Defaults" file was put
    // in the preset folder by hand; never writes a file.
    presetManager = std::make_unique<PresetManager>(static_cast<SettingsHost&>(*this), presetFolder);
    presetManager->load(defaultPresetName());

    // The instrument of the settings just established.
    loadChosenInstrument();

    if (getTotalNumInputChannels() == 0)
        setPlayConfigDetails(2, 2, 48000.0, 512);
}

LudraAudioProcessor::~LudraAudioProcessor()
{
    parameter(synthSound).removeListener(this);
    cancelPendingUpdate();
    releaseRetiredTrackers();
    delete spareTracker.exchange(nullptr);
}

const juce::String LudraAudioProcessor::getName() const
{
    return "Ludra Kova";
}

namespace
{
// An analysis for the rate, or none where it cannot run (too low a rate, no memory).
template <typename Analysis> std::unique_ptr<Analysis> makeAnalysis(int sampleRate, int minimumRate)
{
    if (sampleRate < minimumRate)
        return nullptr;
    auto fresh = std::make_unique<Analysis>();
    if (!fresh->prepare(sampleRate))
        return nullptr;
    return fresh;
}
} // namespace

std::unique_ptr<NoteTracker> LudraAudioProcessor::makeTracker(int sampleRate)
{
    return makeAnalysis<NoteTracker>(sampleRate, minimumSampleRate);
}

std::unique_ptr<LearnedTracker> LudraAudioProcessor::makeLearned(int sampleRate)
{
    return makeAnalysis<LearnedTracker>(sampleRate, minimumSampleRate);
}

void LudraAudioProcessor::retire(NoteTracker* old)
{
    if (old == nullptr)
        return;
    for (auto& slot : retiredTrackers)
    {
        NoteTracker* expected = nullptr;
        if (slot.compare_exchange_strong(expected, old))
            return;
    }
    // No message thread has collected the retired trackers for a long time.
    delete old;
}

void LudraAudioProcessor::renewTracker()
{
    if (takeSpareTracker())
        return;
    // Without a spare (two calibrations in quick succession) the tracker is built here.
    if (auto fresh = makeTracker(trackerSampleRate.load()))
        installTracker(fresh.release());
}

bool LudraAudioProcessor::takeSpareTracker()
{
    NoteTracker* fresh = spareTracker.exchange(nullptr);
    if (fresh != nullptr && fresh->getSampleRate() != trackerSampleRate.load())
    {
        retire(fresh);
        fresh = nullptr;
    }
    if (fresh == nullptr)
        return false;
    installTracker(fresh);
    return true;
}

void LudraAudioProcessor::installTracker(NoteTracker* fresh)
{
    retire(tracker.release());
    tracker.reset(fresh);
    droppedEvents.store(0, std::memory_order_relaxed);
    // The message thread frees the old tracker and prepares the next spare.
    triggerAsyncUpdate();
}

void LudraAudioProcessor::releaseRetiredTrackers()
{
    for (auto& slot : retiredTrackers)
        delete slot.exchange(nullptr);
}

void LudraAudioProcessor::prepareSpareTracker()
{
    if (!rateSupported.load() || spareTracker.load() != nullptr)
        return;
    NoteTracker* fresh = makeTracker(trackerSampleRate.load()).release();
    NoteTracker* expected = nullptr;
    if (!spareTracker.compare_exchange_strong(expected, fresh))
        delete fresh;
}

void LudraAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // No block runs while the processor is prepared, and only blocks use the
    // tracker: the old one can go at once.
    const int rate = static_cast<int>(sampleRate);
    trackerSampleRate.store(rate);
    rateSupported.store(rate >= minimumSampleRate);
    tracker = makeTracker(rate);
    learned = makeLearned(rate);
    if (tracker == nullptr)
        rateSupported.store(false);
    droppedEvents.store(0, std::memory_order_relaxed);
    delete spareTracker.exchange(nullptr);
    releaseRetiredTrackers();
    prepareSpareTracker();
    rebuildTracker = false;

    // A new rate or device discards a calibration in progress.
    calibration->prepare(rate);
    inputDcBlocker->prepare(rate);

    // One slot per sample, but never fewer than a single sample can write: a note change ends the
    // old note and starts the new one at the same sample, so a host's one-sample blocks need two.
    eventCapacity = std::max(samplesPerBlock, kMinimumEventSlots);
    const auto slots = size_t(std::max(eventCapacity, 1));
    trackerEvents.reset(new TrackerEvent[slots]());
    eventOffsets.reset(new int[slots]());
    trackedEvents.reset(new TrackerEvent[slots]());
    trackedOffsets.reset(new int[slots]());
    attackOffsets.reset(new int[slots]());
    trackedAttacks.reset(new int[slots]());
    numTrackedEvents = 0;

    bypassScratch.setSize(2, std::max(samplesPerBlock, 1));
    delayLines.setSize(3, int(std::ceil(sampleRate * maximumRecordingDelay)) + 1);
    scheduledMidi.ensureSize(8192);
    laterMidi.ensureSize(8192);
    blockMidi.ensureSize(8192);
    resetRecordingDelay(0);

    if (monoInput.getNumChannels() != 1 || monoInput.getNumSamples() != samplesPerBlock)
        monoInput.setSize(1, std::max(samplesPerBlock, 1));

    // Room for a busy block's incoming MIDI without growing on the audio thread.
    incomingMidi.ensureSize(4096);

    internalSampler->prepare(sampleRate);
    if (hostedInstrument != nullptr)
        hostedInstrument->prepareHosted(sampleRate, samplesPerBlock);
}

void LudraAudioProcessor::setHostedInstrument(std::unique_ptr<HostedInstrument> instrument)
{
    {
        const juce::ScopedLock lock(getCallbackLock());
        std::swap(hostedInstrument, instrument);
    }
    // The previous one goes only after the lock is released.
}

void LudraAudioProcessor::restoreHostedChoice(const juce::XmlElement* saved)
{
    if (saved == nullptr || hostedInstrument == nullptr)
        return;
    // Before the first preparation the rate and block size are the configured defaults; the
    // preparation for the device follows.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int blockSize = getBlockSize() > 0 ? getBlockSize() : 512;
    const int fallback = hostedInstrument->restoreChoice(*saved, rate, blockSize);
    if (fallback >= 0)
        setParameterValue(synthSound, float(fallback));
}

void LudraAudioProcessor::releaseResources() {}

double LudraAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool LudraAudioProcessor::acceptsMidi() const
{
    return false;
}

bool LudraAudioProcessor::producesMidi() const
{
    return true;
}

juce::AudioProcessorEditor* LudraAudioProcessor::createEditor()
{
    if (editorFactory)
        return editorFactory(*this);
    return new juce::GenericAudioProcessorEditor(*this);
}

bool LudraAudioProcessor::hasEditor() const
{
    return true;
}

int LudraAudioProcessor::getNumPrograms()
{
    return 1;
}

int LudraAudioProcessor::getCurrentProgram()
{
    return 0;
}

void LudraAudioProcessor::setCurrentProgram(int) {}

const juce::String LudraAudioProcessor::getProgramName(int)
{
    return {};
}

void LudraAudioProcessor::changeProgramName(int, const juce::String&) {}

void LudraAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    ProcessorState::write(*this, destination);
}

void LudraAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (ProcessorState::restore(*this, data, sizeInBytes))
        presetChanged(); // an open editor shows the restored settings
}

void LudraAudioProcessor::setCurrentProgramStateInformation(const void*, int) {}

const juce::String LudraAudioProcessor::getInputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

const juce::String LudraAudioProcessor::getOutputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

bool LudraAudioProcessor::isInputChannelStereoPair(int) const
{
    return false;
}

bool LudraAudioProcessor::isOutputChannelStereoPair(int) const
{
    return true;
}

void LudraAudioProcessor::handleAsyncUpdate()
{
    releaseRetiredTrackers();
    prepareSpareTracker();
    if (instrumentRequested.exchange(false))
        loadChosenInstrument();

    const int request = pendingPresetSlot.exchange(-1);
    if (request < 0)
        return;
    const int slot = request & ~liveSlotRequest;
    // A live-slot request is stale when the live slot has moved on since, or
    // when a restore or a load made that slot current meanwhile.
    if ((request & liveSlotRequest) != 0 &&
        (roundedParameter(liveActiveSlot) != slot || slot == currentPresetSlot.load()))
        return;
    presetManager->selectSlot(slot);
}

int LudraAudioProcessor::getPendingPresetSlot() const
{
    const int request = pendingPresetSlot.load();
    return request < 0 ? -1 : (request & ~liveSlotRequest);
}

void LudraAudioProcessor::parameterValueChanged(int index, float)
{
    if (index != synthSound)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        loadChosenInstrument();
    }
    else
    {
        instrumentRequested.store(true);
        triggerAsyncUpdate();
    }
}

void LudraAudioProcessor::loadChosenInstrument()
{
    internalSampler->loadInstrument(roundedParameter(synthSound));
}

SettingsSnapshot LudraAudioProcessor::captureSettings() const
{
    SettingsSnapshot settings;
    const auto& list = definitions();
    settings.parameters.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& p = parameter(int(i));
        settings.parameters.push_back({list[i].id, p.getValue(), p.getDefaultValue()});
    }
    settings.slot = currentPresetSlot.load();
    settings.mainView = views.main;
    settings.convView = views.conversion;
    settings.midiView = views.midi;
    settings.extPortName = extPortName;
    if (hostedInstrument != nullptr)
        settings.hostedInstrument = hostedInstrument->saveChoice();
    return settings;
}

void LudraAudioProcessor::applySettings(const SettingsSnapshot& settings)
{
    for (const auto& stored : settings.parameters)
    {
        const int index = parameterIndex(stored.id);
        if (index < 0 || index == liveActiveSlot)
            continue;
        auto& p = parameter(index);
        if (std::abs(p.getValue() - stored.value) > 0.000001f)
            p.setValueNotifyingHost(stored.value);
    }
    // The page being looked at stays: a preset brings its MIDI mode, not a jump to another page.
    views.midi = settings.midiView;
    setExtPortName(settings.extPortName);
    setPresetSlot(settings.slot);
    restoreHostedChoice(settings.hostedInstrument.get());
    triggerReleaseRequested.store(true, std::memory_order_relaxed);
}

void LudraAudioProcessor::setPresetSlot(int slot)
{
    // In this order a block never takes the live slot for a request: until the
    // live slot moves it equals the seen one, and once it has moved it equals
    // the current slot.
    currentPresetSlot.store(slot);
    parameter(liveActiveSlot).setValueNotifyingHost(static_cast<float>(slot) / 127.0f);
    seenSlotValue.store(slot);
}

void LudraAudioProcessor::holdProcessing(bool hold)
{
    // Someone else's suspension is left as it was.
    if (hold)
    {
        if (holdDepth++ == 0)
        {
            holdingSuspension = !isSuspended();
            if (holdingSuspension)
                suspendProcessing(true);
        }
    }
    else if (holdDepth > 0 && --holdDepth == 0 && holdingSuspension)
    {
        holdingSuspension = false;
        suspendProcessing(false);
    }
}

void LudraAudioProcessor::presetChanged()
{
    sendChangeMessage();
}

float LudraAudioProcessor::parameterValue(int index) const
{
    const auto& p = parameter(index);
    return p.convertFrom0to1(p.getValue());
}

int LudraAudioProcessor::roundedParameter(int index) const
{
    return roundHalfEven(parameterValue(index));
}

bool LudraAudioProcessor::parameterOn(int index) const
{
    return parameterValue(index) >= 0.5f;
}

void LudraAudioProcessor::setParameterValue(int index, float value)
{
    auto& p = parameter(index);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

int LudraAudioProcessor::parameterIndex(const juce::String& id)
{
    const auto& list = definitions();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return static_cast<int>(i);
    return -1;
}

NoteTracker::Settings LudraAudioProcessor::trackerSettings(int sampleRate) const
{
    // Percussion runs the tracker without bends, legato and filter; the
    // parameters keep their values for when it is switched off.
    const bool percussionMode = parameterOn(percEnabled);
    NoteTracker::Settings settings;
    settings.triggerDelaySamples = triggerDelaySamplesFor(sampleRate, parameterValue(latency));
    settings.gain = parameterValue(gain);
    settings.bends = parameterOn(bends) && !percussionMode;
    settings.legato = parameterOn(legato) && !percussionMode;
    settings.filter = parameterOn(convFilter) && !percussionMode;
    settings.bass = parameterOn(bass);
    return settings;
}

LearnedTracker::Settings LudraAudioProcessor::learnedSettings() const
{
    LearnedTracker::Settings settings;
    settings.gain = parameterValue(gain);
    settings.bends = parameterOn(bends);
    return settings;
}

bool LudraAudioProcessor::followModeSwitch(int switchIndex, bool& enabled)
{
    const bool on = parameterOn(switchIndex);
    if (on == enabled)
        return false;
    // Notes held from before would never end once notes map onto pads or triggers.
    if (on)
        midiBackend->flushRequested.store(true);
    enabled = on;
    return true;
}

void LudraAudioProcessor::readPads()
{
    PercussionState::Settings settings = percussion->settings();
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = settings.pads[size_t(i)];
        pad.input = roundedParameter(padParameter(i, padInput));
        pad.output = roundedParameter(padParameter(i, padOutput));
        pad.lowestVelocity = roundedParameter(padParameter(i, padVelMin));
        pad.highestVelocity = roundedParameter(padParameter(i, padVelMax));
        pad.disabled = parameterOn(padParameter(i, padDisabled));
    }
    followModeSwitch(percEnabled, settings.enabled);
    percussion->apply(settings);
}

void LudraAudioProcessor::readTriggers()
{
    TriggerState::Settings settings = triggers->settings();
    settings.triggerMapNote = roundedParameter(ccTrigger);
    for (int j = 0; j < numTriggers; ++j)
    {
        auto& trigger = settings.triggers[size_t(j)];
        trigger.input = roundedParameter(triggerParameter(j, triggerInput));
        trigger.number = roundedParameter(triggerParameter(j, triggerNumber));
        trigger.value = roundedParameter(triggerParameter(j, triggerValue));
        trigger.isProgramChange = parameterOn(triggerParameter(j, triggerIsProgramChange));
    }
    const bool switched = followModeSwitch(ccEnabled, settings.enabled);
    triggers->apply(settings);
    if (switched)
    {
        triggers->reset();
        if (!settings.enabled)
            triggerReleaseRequested.store(true, std::memory_order_relaxed);
    }
}

void LudraAudioProcessor::readParameters()
{
    if (tracker != nullptr)
        tracker->apply(trackerSettings(tracker->getSampleRate()));
    const bool useLearned =
        learned != nullptr && roundedParameter(analysis) == analysisLearned && !parameterOn(percEnabled);
    if (useLearned != learnedActive)
    {
        // The analysis taking over starts afresh, and the note the other one left sounding ends.
        // The tracker comes back as the spare the message thread keeps ready, never built here:
        // until there is one, the learned ear goes on.
        if (useLearned || takeSpareTracker())
        {
            learnedActive = useLearned;
            if (useLearned)
                learned->reset();
            midiBackend->flushRequested.store(true);
        }
        else
        {
            triggerAsyncUpdate();
        }
    }
    if (learned != nullptr)
        learned->apply(learnedSettings());
    readPads();
    readTriggers();

    // A host that changed the instrument without telling the listeners: the
    // message thread loads it; this block plays what is loaded.
    const int instrument = roundedParameter(synthSound);
    if (instrument != internalSampler->getLoadedInstrument() && !instrumentRequested.exchange(true))
        triggerAsyncUpdate();
    // A pedal a trigger held must not carry over to another instrument.
    const int before = std::exchange(lastInstrumentSeen, instrument);
    if (before >= 0 && before != instrument)
        triggerReleaseRequested.store(true, std::memory_order_relaxed);
}

void LudraAudioProcessor::releaseTriggerControllers()
{
    for (int controller = 0; controller < 128; ++controller)
        if (const int channel = triggers->takeHeldController(controller))
            midiBackend->requestControllerRelease(channel, controller);
}

juce::StringArray LudraAudioProcessor::getMidiOutputNames() const
{
    return midiBackend->outputNames;
}

void LudraAudioProcessor::refreshMidiOutputNames()
{
    midiBackend->refreshOutputPorts();
}

bool LudraAudioProcessor::hasExternalOutput() const
{
    return midiBackend->hasExternalOutput();
}

bool LudraAudioProcessor::hasVirtualOutput() const
{
    return midiBackend->hasVirtualOutput();
}

int LudraAudioProcessor::getLastNote() const
{
    return midiBackend->lastNote.load(std::memory_order_relaxed);
}

int LudraAudioProcessor::getLastPlayedNote() const
{
    return midiBackend->lastPlayedNote.load(std::memory_order_relaxed);
}

int LudraAudioProcessor::getLastVelocity() const
{
    return midiBackend->lastVelocity.load(std::memory_order_relaxed);
}

void LudraAudioProcessor::setCalibrationHandlers(std::function<void(AutoSetupState)> onState,
                                                 std::function<void(AutoSetupResult)> onResult,
                                                 std::function<void(float)> onProgress)
{
    calibration->onState = std::move(onState);
    calibration->onResult = std::move(onResult);
    calibration->onProgress = std::move(onProgress);
}

bool LudraAudioProcessor::startCalibration()
{
    return rateSupported.load() && calibration->start();
}

void LudraAudioProcessor::resetCalibration(bool notify)
{
    calibration->reset(notify);
}

AutoSetupState LudraAudioProcessor::getCalibrationState() const
{
    return calibration->getState();
}

float LudraAudioProcessor::getCalibrationProgress() const
{
    const AutoSetup& setup = *calibration;
    switch (setup.getState())
    {
    case AutoSetupState::Recording:
    {
        const auto wanted = setup.samplesToRecord.load();
        return wanted > 0 ? static_cast<float>(setup.samplesRecorded.load()) / static_cast<float>(wanted)
                          : 0.0f;
    }
    case AutoSetupState::Analysing:
        return setup.progress.load();
    case AutoSetupState::Done:
        return 1.0f;
    case AutoSetupState::Ready:
        break;
    }
    return 0.0f;
}

AutoSetupResult LudraAudioProcessor::getCalibrationResult() const
{
    // Written by the analysis before it reports Done.
    if (calibration->getState() != AutoSetupState::Done)
        return {AutoSetup::kFallbackDelayMs, AutoSetup::kFallbackGain, false};
    return {calibration->resultLatency, calibration->resultGain, calibration->success};
}

void LudraAudioProcessor::applyCalibrationResult(const AutoSetupResult& result)
{
    if (!result.success)
        return;
    setParameterValue(latency, result.latency);
    setParameterValue(gain, result.gain);
}

LudraAudioProcessor::LearnedNote LudraAudioProcessor::takeLearnedNote(Learner learner)
{
    const NoteLearner::Taken taken =
        learner == Learner::pads ? percussion->takeLearnedNote() : triggers->takeLearnedNote();
    return LearnedNote{taken.note, taken.fresh};
}

void LudraAudioProcessor::requestPreview(int note)
{
    percussion->requestPreview(note);
}

bool LudraAudioProcessor::isPadSounding(int pad) const
{
    return percussion->isSounding(pad);
}

int LudraAudioProcessor::getTriggerMode() const
{
    return triggers->mode();
}

int LudraAudioProcessor::getLastTriggerNumber() const
{
    return triggers->lastSentNumber();
}

void LudraAudioProcessor::setExtPortName(const juce::String& name)
{
    extPortName = name;
    if (name.isEmpty())
    {
        midiBackend->openExternalOutput(-1);
        return;
    }
    const int index = midiBackend->outputNames.indexOf(name);
    if (index >= 0)
        midiBackend->openExternalOutput(index);
}

void LudraAudioProcessor::requestPresetSlot(int slot, bool fromLiveSlot)
{
    pendingPresetSlot.store(fromLiveSlot ? (slot | liveSlotRequest) : slot);
    triggerAsyncUpdate();
}

void LudraAudioProcessor::readLiveSlot()
{
    // A host slot change that names another preset asks for it once.
    const int live = roundedParameter(liveActiveSlot);
    if (live != seenSlotValue.load())
    {
        seenSlotValue.store(live);
        if (live != currentPresetSlot.load())
            requestPresetSlot(live, true);
    }
}

bool LudraAudioProcessor::runCalibrationBlock(int numSamples)
{
    if (calibration->getState() != AutoSetupState::Recording)
        return false;
    // The block is stored instead of tracked; the block that completes the recording also runs the
    // analysis. The live tracker starts afresh after a calibration.
    if (numSamples > 0)
        calibration->recordBlock(monoInput.getReadPointer(0), numSamples);
    rebuildTracker = true;
    return true;
}

void LudraAudioProcessor::readIncomingMidi(juce::MidiBuffer& midi)
{
    incomingMidi.clear();
    for (const auto metadata : midi)
    {
        const juce::uint8* data = metadata.data;
        if (metadata.numBytes >= 2 && (data[0] & 0xF0) == 0xC0)
        {
            const int program = data[1];
            if (program != currentPresetSlot.load())
                requestPresetSlot(program, false);
            // Program changes select presets; receivers get a controller instead.
            if (program < 96)
            {
                const juce::uint8 cc[3] = {juce::uint8(0xB0 | (data[0] & 0x0F)), juce::uint8(program + 32),
                                           127};
                incomingMidi.addEvent(cc, 3, metadata.samplePosition);
            }
            continue;
        }
        incomingMidi.addEvent(data, metadata.numBytes, metadata.samplePosition);
    }
    midi.clear();
    midi.addEvents(incomingMidi, 0, -1, 0);
}

void LudraAudioProcessor::rewriteProgramChanges(int numEvents)
{
    for (int i = 0; i < numEvents; ++i)
    {
        TrackerEvent& event = trackerEvents[size_t(i)];
        if ((event.status & 0xF0) != 0xC0)
            continue;
        const int program = event.data1;
        if (program != currentPresetSlot.load())
            requestPresetSlot(program, false);
        const juce::uint8 ch = event.status & 0x0F;
        event.status = juce::uint8(0xB0 | ch);
        if (program < 96)
        {
            event.data1 = juce::uint8(program + 32);
        }
        else
        {
            event.data1 = 127;
            event.data2 = 0;
        }
        event.length = 3;
    }
}

namespace
{
// Samples from a note-on back to the start of its attack, at the sample where it was written.
int32_t attackAge(const NoteTracker& tracker)
{
    return tracker.attackView().samplesSinceOnset;
}

int32_t attackAge(const LearnedTracker& learned)
{
    return learned.samplesSinceAttack();
}
} // namespace

template <class Analyser> int LudraAudioProcessor::trackBlock(Analyser& analyser, int n)
{
    // The analysis stops at each sample that writes events, so every event keeps its sample.
    // Events beyond the prepared capacity are dropped by it.
    const float* input = monoInput.getReadPointer(0);
    int numEvents = 0;
    for (int done = 0; done < n;)
    {
        int count = 0;
        done += analyser.processUntilEvent(input + done, n - done, trackerEvents.get() + numEvents, count,
                                           eventCapacity - numEvents);
        const int sample = done - 1;
        // A note-on, and what was decided with it (the previous note's end), belongs to its attack.
        int attack = sample;
        for (int i = numEvents; i < numEvents + count; ++i)
            if ((trackerEvents[size_t(i)].status & 0xF0) == 0x90 && trackerEvents[size_t(i)].data2 != 0)
                attack = sample - attackAge(analyser);
        std::fill_n(eventOffsets.get() + numEvents, count, sample);
        std::fill_n(attackOffsets.get() + numEvents, count, attack);
        numEvents += count;
    }
    trackerConfidence.store(analyser.confidence(), std::memory_order_relaxed);
    trackerLevelDb.store(analyser.levelDb(), std::memory_order_relaxed);
    trackerCents.store(analyser.centsOff(), std::memory_order_relaxed);
    droppedEvents.store(analyser.droppedEvents(), std::memory_order_relaxed);
    return numEvents;
}

void LudraAudioProcessor::convertBlock(int n, juce::MidiBuffer& midi)
{
    int numEvents = 0;
    if (eventSource != nullptr)
    {
        eventSource->process(monoInput.getReadPointer(0), n, trackerEvents.get(), numEvents, eventCapacity);
        // The converter splits its blocks so that each of the source's events opens one.
        std::fill_n(eventOffsets.get(), numEvents, 0);
        std::fill_n(attackOffsets.get(), numEvents, 0);
    }
    else if (learnedActive && n > 0)
    {
        numEvents = trackBlock(*learned, n);
    }
    else if (tracker != nullptr && n > 0)
    {
        numEvents = trackBlock(*tracker, n);
    }
    if (bypassing)
        numEvents = 0;
    for (int i = 0; i < numEvents; ++i)
    {
        const TrackerEvent& event = trackerEvents[size_t(i)];
        if ((event.status & 0xF0) == 0x90 && event.data2 != 0)
            triggers->learn(event.data1);
    }

    // Offline, the messages go at their events' samples and the tracker's own events are kept.
    const bool exactTimes = isNonRealtime();
    if (exactTimes)
    {
        std::copy_n(trackerEvents.get(), numEvents, trackedEvents.get());
        std::copy_n(eventOffsets.get(), numEvents, trackedOffsets.get());
        std::copy_n(attackOffsets.get(), numEvents, trackedAttacks.get());
        numTrackedEvents = numEvents;
    }

    // Recording: every message the delay after its attack's sample or, past an attack (a legato
    // change, a bend, an end), its own.
    const bool scheduled = recordingDelay > 0;
    if (scheduled)
        for (int i = 0; i < numEvents; ++i)
            eventOffsets[size_t(i)] = (eventOffsets[size_t(i)] - attackOffsets[size_t(i)] <= recordingDelay
                                           ? attackOffsets[size_t(i)]
                                           : eventOffsets[size_t(i)]) +
                                      recordingDelay;

    if (triggers->settings().enabled)
        numEvents = triggers->process(trackerEvents.get(), eventOffsets.get(), numEvents, n,
                                      trackerSampleRate.load());
    else if (triggers->mode() != TriggerState::idle)
        triggers->reset(); // switched off while a block was being processed

    rewriteProgramChanges(numEvents);

    if (percussion->settings().enabled)
    {
        if (numEvents > 0)
            numEvents = percussion->process(trackerEvents.get(), eventOffsets.get(), numEvents);
        if (trackerEvents != nullptr)
            numEvents =
                percussion->preview(trackerEvents.get(), eventOffsets.get(), numEvents, eventCapacity);
    }

    if (triggerReleaseRequested.exchange(false, std::memory_order_relaxed))
        releaseTriggerControllers();
    midiBackend->processEvents(trackerEvents.get(), exactTimes || scheduled ? eventOffsets.get() : nullptr,
                               numEvents, scheduled ? blockMidi : midi, midiShaping(*this));
}

void LudraAudioProcessor::resetRecordingDelay(int samples)
{
    recordingDelay = samples;
    delayLines.clear();
    delayPosition = 0;
    scheduledMidi.clear();
    blockMidi.clear();
    // What was waiting is gone: no note may be left sounding.
    midiBackend->flushRequested.store(true);
}

void LudraAudioProcessor::delayAudio(juce::AudioBuffer<float>& buffer, int numChannels, int n)
{
    const int length = delayLines.getNumSamples();
    const auto delayChannel = [&](float* samples, int line)
    {
        float* ring = delayLines.getWritePointer(line);
        int write = delayPosition;
        int read = (delayPosition - recordingDelay + length) % length;
        for (int i = 0; i < n; ++i)
        {
            ring[write] = samples[i];
            samples[i] = ring[read];
            write = write + 1 == length ? 0 : write + 1;
            read = read + 1 == length ? 0 : read + 1;
        }
    };
    for (int ch = 0; ch < std::min(numChannels, 2); ++ch)
        delayChannel(buffer.getWritePointer(ch), ch);
    delayChannel(monoInput.getWritePointer(0), 2);
    delayPosition = (delayPosition + n) % length;
}

void LudraAudioProcessor::sendScheduledMidi(juce::MidiBuffer& midi, int n)
{
    for (const auto m : blockMidi)
        scheduledMidi.addEvent(m.data, m.numBytes, m.samplePosition);
    blockMidi.clear();
    laterMidi.clear();
    for (const auto m : scheduledMidi)
    {
        if (m.samplePosition < n)
            midi.addEvent(m.data, m.numBytes, m.samplePosition);
        else
            laterMidi.addEvent(m.data, m.numBytes, m.samplePosition - n);
    }
    scheduledMidi.swapWith(laterMidi);
}

void LudraAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassing = true;
    processBlock(buffer, midi);
    bypassing = false;
}

LudraAudioProcessor::TrackedEvents LudraAudioProcessor::lastTrackedEvents() const
{
    return {trackedEvents.get(), trackedOffsets.get(), trackedAttacks.get(), numTrackedEvents};
}

void LudraAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int numInputs = getMainBusNumInputChannels();
    const int numOutputs = std::min(getMainBusNumOutputChannels(), buffer.getNumChannels());

    readLiveSlot();
    readIncomingMidi(midi);

    // The notes sounding end where a bypass begins.
    if (bypassing && !bypassed)
        midiBackend->flushRequested.store(true);
    bypassed = bypassing;
    const int delay =
        std::clamp(requestedRecordingDelay.load(), 0, std::max(delayLines.getNumSamples() - 1, 0));
    if (delay != recordingDelay)
        resetRecordingDelay(delay);

    for (int ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear(ch, 0, n);

    if (n > monoInput.getNumSamples())
        monoInput.setSize(1, n, false, false, true);
    if (numInputs > 0 && buffer.getNumChannels() > 0 && n > 0)
    {
        const int source = (numInputs == 2 && !parameterOn(channel1)) ? 1 : 0;
        if (buffer.hasBeenCleared() || source >= buffer.getNumChannels())
            monoInput.clear(0, 0, n);
        else
            monoInput.copyFrom(0, 0, buffer, source, 0, n);
    }
    else if (n > 0)
    {
        monoInput.clear(0, 0, n);
    }
    if (n > 0)
        inputDcBlocker->process(monoInput.getWritePointer(0), n);

    // Calibration blocks record the input; no tracker runs and no MIDI is made.
    // The first ordinary block after a calibration tracks with a fresh tracker.
    numTrackedEvents = 0;
    if (!runCalibrationBlock(n))
    {
        if (std::exchange(rebuildTracker, false))
        {
            renewTracker();
            if (learned != nullptr)
                learned->reset();
        }
        readParameters();
        convertBlock(n, midi);
    }

    if (n > 0)
    {
        const float peak = monoInput.getMagnitude(0, 0, n);
        if (peak > inputPeak.load(std::memory_order_relaxed))
            inputPeak.store(peak, std::memory_order_relaxed);
    }

    if (recordingDelay > 0 && n > 0)
    {
        delayAudio(buffer, std::min(numInputs, buffer.getNumChannels()), n);
        sendScheduledMidi(midi, n);
    }

    if (bypassing)
    {
        // The built-in instrument hears the notes end, unheard.
        const int sound = roundedParameter(synthSound);
        if (sound != InternalSampler::noSound && sound != InternalSampler::rawGuitar &&
            !internalSampler->isPassThrough() && n <= bypassScratch.getNumSamples() && numOutputs > 0)
        {
            juce::AudioBuffer<float> scratch(bypassScratch.getArrayOfWritePointers(), std::min(numOutputs, 2),
                                             n);
            scratch.clear();
            internalSampler->render(scratch, midi, n);
        }
        if (numInputs > 0)
            for (int ch = numInputs; ch < numOutputs; ++ch)
                buffer.copyFrom(ch, 0, buffer, numInputs - 1, 0, n);
        return;
    }

    if (parameterOn(wet))
        for (int ch = 0; ch < numOutputs; ++ch)
            buffer.copyFrom(ch, 0, monoInput, 0, 0, n);

    // Only "Raw Guitar" lets the input through, at once, whatever is still loaded.
    const int instrument = roundedParameter(synthSound);
    if (instrument != InternalSampler::rawGuitar)
        for (int ch = 0; ch < numOutputs; ++ch)
            buffer.clear(ch, 0, n);

    if (instrument != InternalSampler::noSound && instrument != InternalSampler::rawGuitar &&
        !internalSampler->isPassThrough() && numOutputs > 0)
    {
        // Only the output channels: extra input channels must not reach the reverb.
        juce::AudioBuffer<float> outputs(buffer.getArrayOfWritePointers(), numOutputs, n);
        internalSampler->render(outputs, midi, n);
    }

    if (hostedInstrument != nullptr)
        hostedInstrument->renderHosted(buffer, numOutputs, midi, n);
}

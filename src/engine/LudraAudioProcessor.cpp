#include "engine/LudraAudioProcessor.h"

#include "engine/BuildInfo.h"
#include "engine/ProcessorState.h"
#include "presets/PresetFolder.h"
#include "presets/PresetManager.h"

#include <cmath>

using namespace ParameterSet;

const juce::String LudraAudioProcessor::defaultPresetName{"Kova Defaults"};
juce::AudioProcessorEditor* (*LudraAudioProcessor::editorFactory)(LudraAudioProcessor&) = nullptr;

namespace
{
int roundHalfEven(float value)
{
    return static_cast<int>(std::nearbyint(static_cast<double>(value)));
}
} // namespace

LudraAudioProcessor::LudraAudioProcessor(DevicePorts ports)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    // Other instances look for this file; it stays empty.
    const auto lockFile = PresetFolder::folder().getChildFile("ludra.lock");
    if (!lockFile.existsAsFile())
    {
        lockFile.getParentDirectory().createDirectory();
        lockFile.create();
    }

    versionText = juce::String::formatted("Kova %d.%d.%d", 1, 0, 3);
    buildIdentifier = LUDRA_BUILD_ID;

    midiBackend = std::make_unique<MIDI_Backend>(ports == DevicePorts::open ? MIDI_Backend::Ports::open
                                                                            : MIDI_Backend::Ports::none);

    if (auto fresh = makeTracker(trackerSampleRate))
        activeTracker.store(fresh.release());

    calibration = std::make_unique<AutoSetup>();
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

    // Every parameter to its default unless a "Kova Defaults" file was put
    // in the preset folder by hand; never writes a file.
    currentPresetName = defaultPresetName;
    loadPreset();

    // The instrument of the settings just established.
    internalSampler->loadInstrument(roundedParameter(synthSound));

    if (getTotalNumInputChannels() == 0)
        setPlayConfigDetails(2, 2, 48000.0, 512);
}

LudraAudioProcessor::~LudraAudioProcessor()
{
    cancelPendingUpdate();
    releaseRetiredTrackers();
    delete activeTracker.exchange(nullptr);
}

const juce::String LudraAudioProcessor::getName() const
{
    return "Ludra Kova";
}

std::unique_ptr<NoteTracker> LudraAudioProcessor::makeTracker(int sampleRate)
{
    auto fresh = std::make_unique<NoteTracker>();
    if (!fresh->prepare(sampleRate))
        return nullptr;
    return fresh;
}

void LudraAudioProcessor::replaceTracker(std::unique_ptr<NoteTracker> fresh)
{
    if (fresh == nullptr)
        return; // keep the previous tracker
    NoteTracker* old = activeTracker.exchange(fresh.release());
    if (old == nullptr)
        return;
    for (auto& slot : retiredTrackers)
    {
        NoteTracker* expected = nullptr;
        if (slot.compare_exchange_strong(expected, old))
            return;
    }
    // No message thread has collected the retired trackers for a long time:
    // none can be reading them.
    delete old;
}

void LudraAudioProcessor::releaseRetiredTrackers()
{
    for (auto& slot : retiredTrackers)
        delete slot.exchange(nullptr);
}

void LudraAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    trackerSampleRate = static_cast<int>(sampleRate);
    replaceTracker(makeTracker(trackerSampleRate));
    if (juce::MessageManager::existsAndIsCurrentThread())
        releaseRetiredTrackers();

    applyParameters();

    // A new rate or device discards a calibration in progress.
    if (calibration != nullptr)
        calibration->prepare(trackerSampleRate);

    eventCapacity = std::max(samplesPerBlock, 0);
    trackerEvents.reset(new TrackerEvent[size_t(std::max(eventCapacity, 1))]());

    if (monoInput.getNumChannels() != 1 || monoInput.getNumSamples() != samplesPerBlock)
        monoInput.setSize(1, std::max(samplesPerBlock, 1));

    // Room for a busy block's incoming MIDI without growing on the audio thread.
    incomingMidi.ensureSize(4096);

    internalSampler->prepare(sampleRate);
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
    if (editorFactory != nullptr)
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
    ProcessorState::restore(*this, data, sizeInBytes);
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
    const int slot = pendingPresetSlot.exchange(-1);
    if (slot >= 0)
    {
        if (presetSlotSelector)
            presetSlotSelector(slot);
        selectPresetSlot(slot);
    }
}

juce::Result LudraAudioProcessor::loadPreset()
{
    return PresetManager::load(*this);
}

juce::Result LudraAudioProcessor::savePreset()
{
    return PresetManager::save(*this);
}

std::map<int, juce::String> LudraAudioProcessor::findPresetSlots() const
{
    return PresetManager::findSlots();
}

void LudraAudioProcessor::selectPresetSlot(int slot)
{
    PresetManager::selectSlot(*this, slot);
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

void LudraAudioProcessor::applyParameters()
{
    internalSampler->loadInstrument(roundedParameter(synthSound));

    if (NoteTracker* tracker = activeTracker.load())
    {
        const float latencyMs = parameterValue(latency);
        tracker->triggerDelaySamples.store(
            static_cast<int32_t>(static_cast<float>(tracker->sampleRate) * (0.001f * latencyMs)));
        tracker->gain.store(parameterValue(gain));
        tracker->bends.store(parameterOn(bends));
        tracker->legato.store(parameterOn(legato));
        tracker->convFilter.store(parameterOn(convFilter));
    }
    applyShapingParameters();
}

void LudraAudioProcessor::applyShapingParameters()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = percussion->pads[size_t(i)];
        pad.input.store(roundedParameter(padParameter(i, 0)), relaxed);
        pad.output.store(roundedParameter(padParameter(i, 1)), relaxed);
        pad.lowestVelocity.store(roundedParameter(padParameter(i, 2)), relaxed);
        pad.highestVelocity.store(roundedParameter(padParameter(i, 3)), relaxed);
        pad.disabled.store(parameterOn(padParameter(i, 4)), relaxed);
    }

    // Percussion runs the tracker without bends, legato and filter. The tracker
    // has just been given the parameter values: those are what is saved now,
    // and what it keeps when percussion is switched off.
    NoteTracker* tracker = activeTracker.load();
    if (parameterOn(percEnabled))
    {
        if (!percussion->enabled.load())
        {
            midiBackend->flushRequested.store(true);
            if (tracker != nullptr)
                percussion->enabled.store(true);
        }
        if (tracker != nullptr)
            percussion->silenceTracker(*tracker);
    }
    else if (percussion->enabled.load() && tracker != nullptr)
    {
        percussion->enabled.store(false);
    }

    triggers->triggerMapNote.store(roundedParameter(ccTrigger), relaxed);
    for (int j = 0; j < numTriggers; ++j)
    {
        auto& trigger = triggers->triggers[size_t(j)];
        trigger.input.store(roundedParameter(triggerParameter(j, 0)), relaxed);
        trigger.number.store(roundedParameter(triggerParameter(j, 1)), relaxed);
        trigger.value.store(roundedParameter(triggerParameter(j, 2)), relaxed);
        trigger.isProgramChange.store(parameterOn(triggerParameter(j, 3)), relaxed);
    }

    if (parameterOn(ccEnabled))
    {
        if (!triggers->enabled.load())
        {
            midiBackend->flushRequested.store(true);
            triggers->reset();
            triggers->enabled.store(true);
        }
    }
    else if (triggers->enabled.load())
    {
        triggers->enabled.store(false);
        triggers->reset();
    }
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

void LudraAudioProcessor::requestPresetSlot(int slot)
{
    pendingPresetSlot.store(slot);
    triggerAsyncUpdate();
}

bool LudraAudioProcessor::runCalibrationBlock(int numSamples)
{
    if (calibration == nullptr || calibration->getState() != AutoSetupState::Recording)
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
                requestPresetSlot(program);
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
            requestPresetSlot(program);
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

void LudraAudioProcessor::convertBlock(int n, juce::MidiBuffer& midi)
{
    if (rebuildTracker)
    {
        rebuildTracker = false;
        replaceTracker(makeTracker(trackerSampleRate));
        applyParameters();
        // The message thread frees the retired tracker once it runs the update.
        triggerAsyncUpdate();
    }

    NoteTracker* tracker = activeTracker.load();
    int numEvents = 0;
    if (tracker != nullptr && n > 0)
    {
        // Events beyond the prepared capacity are dropped by the tracker.
        tracker->process(monoInput.getReadPointer(0), n, trackerEvents.get(), numEvents, eventCapacity);
        trackerConfidence.store(tracker->confidence(), std::memory_order_relaxed);
        trackerLevelDb.store(tracker->levelDb(), std::memory_order_relaxed);
    }
    if (trackerEventObserver)
        trackerEventObserver(trackerEvents.get(), numEvents);

    for (int i = 0; i < numEvents; ++i)
    {
        const TrackerEvent& event = trackerEvents[size_t(i)];
        if ((event.status & 0xF0) == 0x90 && event.data2 != 0)
        {
            triggers->learnedNote.store(event.data1, std::memory_order_relaxed);
            triggers->learnedFlag.store(true, std::memory_order_relaxed);
        }
    }

    if (triggers->enabled.load(std::memory_order_relaxed))
        numEvents = triggers->process(trackerEvents.get(), numEvents, n, trackerSampleRate);
    else if (triggers->state.load(std::memory_order_relaxed) != TriggerState::idle)
        triggers->reset(); // switched off while a block was being processed

    rewriteProgramChanges(numEvents);

    if (percussion->enabled.load(std::memory_order_relaxed))
    {
        if (numEvents > 0)
            numEvents = percussion->process(trackerEvents.get(), numEvents);
        if (trackerEvents != nullptr)
            numEvents = percussion->preview(trackerEvents.get(), numEvents, eventCapacity);
    }

    MIDI_Interface::HarmonyOffsets harmony{};
    for (int i = 0; i < numChords; ++i)
        harmony[size_t(i)] = roundedParameter(chord0 + i);
    midiBackend->processEvents(trackerEvents.get(), numEvents, midi, roundedParameter(key),
                               roundedParameter(mode), harmony, roundedParameter(port),
                               roundedParameter(velocityLimit), roundedParameter(transpose),
                               parameterValue(pitchBendRange));
}

void LudraAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int numInputs = getMainBusNumInputChannels();
    const int numOutputs = std::min(getMainBusNumOutputChannels(), buffer.getNumChannels());

    // A host slot change that names another preset asks for it once.
    const int live = roundedParameter(liveActiveSlot);
    if (live != seenSlotValue.load())
    {
        seenSlotValue.store(live);
        if (live != currentPresetSlot.load())
            requestPresetSlot(live);
    }

    readIncomingMidi(midi);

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

    // Calibration blocks record the input; no tracker runs and no MIDI is made.
    if (!runCalibrationBlock(n))
        convertBlock(n, midi);

    if (n > 0)
    {
        const float peak = monoInput.getMagnitude(0, 0, n);
        if (peak > inputPeak.load(std::memory_order_relaxed))
            inputPeak.store(peak, std::memory_order_relaxed);
    }

    if (parameterOn(wet))
        for (int ch = 0; ch < numOutputs; ++ch)
            buffer.copyFrom(ch, 0, monoInput, 0, 0, n);

    // Only "Raw Guitar" lets the input through.
    const int instrument = roundedParameter(synthSound);
    if (instrument != 5)
        for (int ch = 0; ch < numOutputs; ++ch)
            buffer.clear(ch, 0, n);

    if (instrument != 0 && !internalSampler->isPassThrough() && numOutputs > 0)
    {
        // Only the output channels: extra input channels must not reach the reverb.
        juce::AudioBuffer<float> outputs(buffer.getArrayOfWritePointers(), numOutputs, n);
        internalSampler->render(outputs, midi, n);
    }
}

/*
 * Adds the recording-mode switch to the engine as one more host parameter after the engine's own.
 * Its listener brings each change to applyRecordingMode() on the message thread. That call sets
 * the block delay and the reported latency together. prepareToPlay reapplies it once the sample
 * rate is known. The saved state carries the switch as an attribute beside the engine's state, and
 * restoring it goes back through the listener.
 */
#include "plugin/LudraPluginProcessor.h"

#include "engine/ProcessorState.h"

#include <cmath>

LudraPluginProcessor::LudraPluginProcessor()
    : LudraAudioProcessor(DevicePorts::none, PresetFolder::defaultFolder(), LockFile::never)
{
    // The id and name come from the last entry of hostParameters(), so the parameter and that list
    // stay in step.
    const auto& mode = hostParameters()[size_t(recordingModeIndex)];
    recordingMode = new juce::AudioParameterBool({mode.id, 0}, mode.displayName, false);
    addParameter(recordingMode);
    recordingMode->addListener(&modeListener);
    // The LV2 entry point reads this right after the framework's instantiate, on the same thread,
    // to find the processor just made.
    lastCreated = this;
}

LudraPluginProcessor::~LudraPluginProcessor()
{
    recordingMode->removeListener(&modeListener);
}

const std::vector<ParameterSet::Definition>& LudraPluginProcessor::hostParameters()
{
    static const std::vector<ParameterSet::Definition> list = []
    {
        auto all = ParameterSet::definitions();
        all.push_back({"recordingMode", "Recording Mode", ParameterSet::Kind::boolean, 0.0f, 1.0f, 0.0f});
        return all;
    }();
    return list;
}

juce::RangedAudioParameter& LudraPluginProcessor::hostParameter(int index) const
{
    // Indexes other than recordingModeIndex go to the engine's parameters.
    return index == recordingModeIndex ? *recordingMode : parameter(index);
}

bool LudraPluginProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo()) &&
           layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

bool LudraPluginProcessor::acceptsMidi() const
{
    return true;
}

const juce::String LudraPluginProcessor::getProgramName(int index)
{
    // Only program 0 has a name; any other index gets an empty string.
    return index == 0 ? defaultPresetName() : juce::String();
}

void LudraPluginProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    LudraAudioProcessor::prepareToPlay(sampleRate, samplesPerBlock);
    applyRecordingMode();
}

void LudraPluginProcessor::applyRecordingMode()
{
    // Before prepareToPlay the rate can be 0, so the code falls back to 44100. At 48000 Hz the
    // delay is lround(48000 × 0.05) = 2400 samples.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int delay = recordingMode->get() ? recordingLatencySamples(rate) : 0;
    // Setting both together keeps the audio delay equal to the latency the host compensates.
    setRecordingDelay(delay);
    setLatencySamples(delay);
}

void LudraPluginProcessor::ModeListener::parameterValueChanged(int, float)
{
    // Hosts change parameters on their audio thread too; the latency is told on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        owner.applyRecordingMode();
    }
    else
    {
        // The flag is stored before the update is triggered, so handleAsyncUpdate sees it. Several
        // changes before it runs lead to one apply.
        owner.modeChanged.store(true);
        owner.triggerAsyncUpdate();
    }
}

void LudraPluginProcessor::handleAsyncUpdate()
{
    if (modeChanged.exchange(false))
        applyRecordingMode();
    // The engine's own pending updates still run after the recording mode is handled.
    LudraAudioProcessor::handleAsyncUpdate();
}

void LudraPluginProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    auto xml = ProcessorState::build(*this);
    xml->setAttribute(recordingMode->paramID, recordingMode->get() ? 1 : 0);
    copyXmlToBinary(*xml, destination);
}

void LudraPluginProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The engine restores first, then the switch is read from the same data. A missing attribute
    // reads as 0, which is off. setValueNotifyingHost reaches the listener, which reapplies the
    // latency.
    LudraAudioProcessor::setStateInformation(data, sizeInBytes);
    if (const auto xml = ProcessorState::parse(data, sizeInBytes))
        recordingMode->setValueNotifyingHost(xml->getIntAttribute(recordingMode->paramID) != 0 ? 1.0f : 0.0f);
}

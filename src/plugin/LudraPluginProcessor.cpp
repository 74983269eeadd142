#include "plugin/LudraPluginProcessor.h"

LudraPluginProcessor::LudraPluginProcessor() : LudraAudioProcessor(DevicePorts::none) {}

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

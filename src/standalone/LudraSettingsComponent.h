#pragma once

#include "standalone/StandaloneWrapper.h"

// Content of the "Audio/MIDI Settings" dialog: the device selector and the
// choice of the input channel the tracker listens to.
class LudraSettingsComponent : public juce::Component
{
  public:
    LudraSettingsComponent(juce::StandalonePluginHolder& holder, juce::AudioDeviceManager& deviceManager,
                           int maxInputChannels, int maxOutputChannels);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

    // Height of the selector plus the channel row.
    void fitToSelector();

    juce::ComboBox& getChannelSelector() { return channelSelector; }

    static constexpr int leftId = 1;
    static constexpr int rightId = 2;

  private:
    void channelChosen();

    juce::StandalonePluginHolder& holder;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label label;
    juce::ComboBox channelSelector{"channelSelector"};
    bool isResizing = false;
};

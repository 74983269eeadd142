/*
 * Lays out the standalone settings window: the framework's device selector on top and, below it, a
 * chooser that sets the processor's channel parameter. The component takes its height from the
 * selector. When the selector changes its own size outside resized, fitToSelector resizes the
 * window to match.
 */
#include "standalone/LudraSettingsComponent.h"

namespace
{
// The parameter that picks the tracked input channel: on for the left one.
juce::AudioProcessorParameter* channelParameter(juce::StandalonePluginHolder& holder)
{
    // Without a processor there is no parameter, and the chooser then neither reads nor writes
    // one.
    if (holder.processor == nullptr)
        return nullptr;
    for (auto* p : holder.processor->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p);
            withId && withId->paramID == "channel1")
            return p;
    return nullptr;
}
} // namespace

LudraSettingsComponent::LudraSettingsComponent(juce::StandalonePluginHolder& holderToUse,
                                               juce::AudioDeviceManager& deviceManager, int maxInputChannels,
                                               int maxOutputChannels)
    : holder(holderToUse),
      deviceSelector(deviceManager, 0, maxInputChannels, 0, maxOutputChannels, true,
                     holderToUse.processor != nullptr && holderToUse.processor->producesMidi(), true, false)
{
    setOpaque(true);
    addAndMakeVisible(deviceSelector);

    label.setText("Ludra audio channel:", juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centredRight);
    label.setFont(juce::Font(15.0f));
    addAndMakeVisible(label);

    channelSelector.addItem("Left", leftId);
    channelSelector.addItem("Right", rightId);
    const auto* parameter = channelParameter(holder);
    // Left is shown when the parameter is missing or its value is 0.5 or more.
    const bool left = parameter == nullptr || parameter->getValue() >= 0.5f;
    channelSelector.setSelectedId(left ? leftId : rightId, juce::dontSendNotification);
    channelSelector.onChange = [this] { channelChosen(); };
    addAndMakeVisible(channelSelector);
}

void LudraSettingsComponent::channelChosen()
{
    const int id = channelSelector.getSelectedId();
    auto* parameter = channelParameter(holder);
    if (parameter == nullptr || (id != leftId && id != rightId))
        return;
    const bool left = id == leftId;
    // Only a real change is sent, so picking the channel already shown notifies no one.
    if ((parameter->getValue() >= 0.5f) != left)
        parameter->setValueNotifyingHost(left ? 1.0f : 0.0f);
}

void LudraSettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void LudraSettingsComponent::resized()
{
    // Setting the selector's bounds below calls childBoundsChanged; the flag stops that from
    // resizing this component in the middle of its own layout.
    const juce::ScopedValueSetter<bool> scope(isResizing, true);
    // The selector chooses its own height for the width it gets.
    deviceSelector.setBounds(0, 0, getWidth(), getHeight());
    const int selectorHeight = std::min(deviceSelector.getHeight(), getHeight());
    deviceSelector.setSize(getWidth(), selectorHeight);

    const int itemHeight = deviceSelector.getItemHeight();
    label.setBounds(24, selectorHeight + 8, 160, itemHeight);
    // The width is at most 130, and 0 when the component is narrower than the label.
    channelSelector.setBounds(label.getRight() + 8, label.getY() + 2,
                              std::min(130, std::max(0, getWidth() - label.getRight() - 8)), itemHeight - 4);
}

void LudraSettingsComponent::childBoundsChanged(juce::Component* child)
{
    if (!isResizing && child == &deviceSelector)
        fitToSelector();
}

void LudraSettingsComponent::fitToSelector()
{
    // The height is the selector, plus one item row, plus 8 above and 8 below the chooser: a
    // selector of 300 with items of 24 gives 340.
    setSize(getWidth(), deviceSelector.getHeight() + deviceSelector.getItemHeight() + 16);
}

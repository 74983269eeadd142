#include "presets/SettingsDocument.h"

#include "engine/LudraAudioProcessor.h"

#include <cmath>

const juce::Identifier SettingsDocument::tag{"LUDRA_SETTINGS"};

std::unique_ptr<juce::XmlElement> SettingsDocument::build(const LudraAudioProcessor& processor)
{
    auto xml = std::make_unique<juce::XmlElement>(tag);
    const auto& list = ParameterSet::definitions();
    for (size_t i = 0; i < list.size(); ++i)
        xml->setAttribute(list[i].id, static_cast<double>(processor.parameter(int(i)).getValue()));
    xml->setAttribute("presetSlot", processor.currentPresetSlot.load());
    xml->setAttribute("mainView", processor.activeViewIndex);
    xml->setAttribute("convView", processor.activeConversionViewIndex);
    xml->setAttribute("midiView", processor.activeMidiViewIndex);
    xml->setAttribute("extPortName", processor.extPortName);
    return xml;
}

bool SettingsDocument::isSettings(const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase(tag.toString());
}

float SettingsDocument::storedValue(const juce::XmlElement& element, int parameterIndex, float defaultValue)
{
    const auto& id = ParameterSet::definitions()[size_t(parameterIndex)].id;
    if (!element.hasAttribute(id))
        return defaultValue;
    const double value = element.getDoubleAttribute(id, defaultValue);
    // Foreign text may hold anything; a parameter only takes a finite value in 0..1.
    if (!std::isfinite(value))
        return defaultValue;
    return static_cast<float>(juce::jlimit(0.0, 1.0, value));
}

int SettingsDocument::validSlot(int slot, int fallback)
{
    return slot >= 0 && slot <= 127 ? slot : fallback;
}

void SettingsDocument::apply(LudraAudioProcessor& processor, const juce::XmlElement& document)
{
    for (int i = 0; i < ParameterSet::numParameters; ++i)
    {
        if (i == ParameterSet::liveActiveSlot)
            continue;
        auto& p = processor.parameter(i);
        const float target = storedValue(document, i, p.getDefaultValue());
        if (std::abs(p.getValue() - target) > 0.000001f)
            p.setValueNotifyingHost(target);
    }
    processor.currentPresetSlot.store(validSlot(document.getIntAttribute("presetSlot", 0), 0));
    if (document.hasAttribute("mainView"))
        processor.activeViewIndex = document.getIntAttribute("mainView");
    if (document.hasAttribute("convView"))
        processor.activeConversionViewIndex = document.getIntAttribute("convView");
    processor.activeMidiViewIndex = document.getIntAttribute("midiView", 0);
    processor.setExtPortName(document.getStringAttribute("extPortName"));
}

#include "presets/SettingsDocument.h"

#include "engine/LudraAudioProcessor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

const juce::Identifier SettingsDocument::tag{"LUDRA_SETTINGS"};

namespace
{
// The attribute's text after leading white space and a plus sign, as plain bytes.
std::string numberText(const juce::String& value)
{
    auto text = value.trimStart();
    if (text.startsWithChar('+') && !text.startsWith("+-"))
        text = text.substring(1);
    return text.toStdString();
}
} // namespace

double SettingsDocument::readNumber(const juce::XmlElement& element, const juce::String& name, double absent)
{
    if (!element.hasAttribute(name))
        return absent;
    const auto text = numberText(element.getStringAttribute(name));
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    juce::ignoreUnused(end);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    return error == std::errc() ? value : 0.0;
}

int SettingsDocument::readInteger(const juce::XmlElement& element, const juce::String& name, int absent)
{
    if (!element.hasAttribute(name))
        return absent;
    const auto text = numberText(element.getStringAttribute(name));
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    juce::ignoreUnused(end);
    if (error == std::errc::result_out_of_range)
        return absent;
    return error == std::errc() ? value : 0;
}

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
    const double value =
        readNumber(element, ParameterSet::definitions()[size_t(parameterIndex)].id, double(defaultValue));
    // Foreign text may hold anything; a parameter only takes a finite value in 0..1.
    if (!std::isfinite(value))
        return defaultValue;
    return static_cast<float>(juce::jlimit(0.0, 1.0, value));
}

int SettingsDocument::validSlot(int slot, int fallback)
{
    return slot >= 0 && slot <= 127 ? slot : fallback;
}

void SettingsDocument::setParameters(LudraAudioProcessor& processor, const std::function<float(int)>& valueOf)
{
    for (int i = 0; i < ParameterSet::numParameters; ++i)
    {
        if (i == ParameterSet::liveActiveSlot)
            continue;
        auto& p = processor.parameter(i);
        const float target = valueOf(i);
        if (std::abs(p.getValue() - target) > 0.000001f)
            p.setValueNotifyingHost(target);
    }
}

void SettingsDocument::apply(LudraAudioProcessor& processor, const juce::XmlElement& document)
{
    setParameters(processor,
                  [&](int i) { return storedValue(document, i, processor.parameter(i).getDefaultValue()); });
    processor.currentPresetSlot.store(validSlot(readInteger(document, "presetSlot", 0), 0));
    processor.activeViewIndex = readInteger(document, "mainView", processor.activeViewIndex);
    processor.activeConversionViewIndex =
        readInteger(document, "convView", processor.activeConversionViewIndex);
    processor.activeMidiViewIndex = readInteger(document, "midiView", 0);
    processor.setExtPortName(document.getStringAttribute("extPortName"));
}

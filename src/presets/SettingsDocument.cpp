/*
 * Writes settings snapshots as "LUDRA_SETTINGS" elements and reads them back. Numbers are parsed
 * with std::from_chars after numberText strips leading white space and a plus sign, so a long
 * digit string cannot overflow. read lays a document over the current snapshot. differs compares a
 * document with live settings, and storedValue clamps each parameter into 0..1.
 */
#include "presets/SettingsDocument.h"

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
    // from_chars accepts neither leading space nor '+', so " +0.5" becomes "0.5". "+-3" keeps its
    // plus and so reads as no number.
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
    // Only a leading number is needed: "0.5abc" reads 0.5 because `end` is ignored. Out-of-range
    // text yields NaN so that storedValue falls back to the default and differs reports a change.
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
    // A value such as "99999999999" overflows an int and reads as `absent`.
    if (error == std::errc::result_out_of_range)
        return absent;
    return error == std::errc() ? value : 0;
}

std::unique_ptr<juce::XmlElement> SettingsDocument::build(const SettingsSnapshot& settings)
{
    auto xml = std::make_unique<juce::XmlElement>(tag);
    // The double overload writes enough digits for every normalised value to come back exactly.
    for (const auto& p : settings.parameters)
        xml->setAttribute(p.id, static_cast<double>(p.value));
    xml->setAttribute("presetSlot", settings.slot);
    xml->setAttribute("mainView", settings.mainView);
    xml->setAttribute("convView", settings.convView);
    xml->setAttribute("midiView", settings.midiView);
    xml->setAttribute("extPortName", settings.extPortName);
    // A child element: readers that know only the attributes pass over it.
    if (settings.hostedInstrument != nullptr)
        xml->addChildElement(new juce::XmlElement(*settings.hostedInstrument));
    return xml;
}

bool SettingsDocument::isSettings(const juce::XmlElement& element)
{
    // The tag is matched regardless of case.
    return element.getTagName().equalsIgnoreCase(tag.toString());
}

SettingsSnapshot SettingsDocument::read(const juce::XmlElement& document, const SettingsSnapshot& current)
{
    SettingsSnapshot settings = current;
    for (auto& p : settings.parameters)
        p.value = storedValue(document, p.id, p.defaultValue);
    // A stored slot outside 0..127, such as 200, reads as 0, just like a missing one.
    settings.slot = validSlot(readInteger(document, "presetSlot", 0), 0);
    settings.mainView = readInteger(document, "mainView", current.mainView);
    settings.convView = readInteger(document, "convView", current.convView);
    settings.midiView = readInteger(document, "midiView", 0);
    settings.extPortName = document.getStringAttribute("extPortName");
    // An older file without it leaves the hosted instrument as it is.
    settings.hostedInstrument.reset();
    if (const auto* hosted = document.getChildByName(SettingsSnapshot::hostedInstrumentTag))
        settings.hostedInstrument = std::make_shared<const juce::XmlElement>(*hosted);
    return settings;
}

bool SettingsDocument::differs(const juce::XmlElement& document, const SettingsSnapshot& settings)
{
    for (const auto& p : settings.parameters)
    {
        if (p.id == SettingsSnapshot::liveSlotId || !document.hasAttribute(p.id))
            continue;
        const auto stored = static_cast<float>(readNumber(document, p.id, 0.0));
        // The test is written negated so that a NaN stored value, whose comparison is always
        // false, counts as a difference.
        if (!(std::abs(p.value - stored) <= 0.000001f))
            return true;
    }
    return false;
}

float SettingsDocument::storedValue(const juce::XmlElement& element, const juce::String& id,
                                    float defaultValue)
{
    // Files from before the learned ear keep the tracker they were saved with, whatever the default.
    if (id == SettingsSnapshot::analysisId && !element.hasAttribute(id) && element.getNumAttributes() > 0)
        return 0.0f;
    const double value = readNumber(element, id, double(defaultValue));
    // Foreign text may hold anything; a parameter only takes a finite value in 0..1.
    if (!std::isfinite(value))
        return defaultValue;
    // Clamped: for example 1.7 becomes 1.0 and -0.2 becomes 0.0.
    return static_cast<float>(juce::jlimit(0.0, 1.0, value));
}

int SettingsDocument::validSlot(int slot, int fallback)
{
    return slot >= 0 && slot <= 127 ? slot : fallback;
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class LudraAudioProcessor;

// The settings document "LUDRA_SETTINGS": every parameter's normalised value, the preset slot, the
// three views and the external port name. It is the content of a preset file and the reference of
// the unsaved-changes check.
class SettingsDocument
{
  public:
    static const juce::Identifier tag;

    static std::unique_ptr<juce::XmlElement> build(const LudraAudioProcessor& processor);

    static bool isSettings(const juce::XmlElement& element);

    // Sets every parameter but the live slot, the slot, the views and the port from a document;
    // missing parameters take their defaults.
    static void apply(LudraAudioProcessor& processor, const juce::XmlElement& document);

    // Sets every parameter but the live slot to the normalised value `valueOf(index)` gives,
    // notifying the host only of real changes.
    static void setParameters(LudraAudioProcessor& processor, const std::function<float(int)>& valueOf);

    // The normalised value stored for a parameter, or its default when absent or not a usable number.
    static float storedValue(const juce::XmlElement& element, int parameterIndex, float defaultValue);

    // A stored slot, or `fallback` when it is not one of 0..127.
    static int validSlot(int slot, int fallback);

    // Attribute values read as numbers: `absent` when there is no such attribute, 0 for text that is
    // no number. Unlike the framework's readers these never overflow on long digit strings: a number
    // out of range reads as NaN, an integer out of range as `absent`.
    static double readNumber(const juce::XmlElement& element, const juce::String& name, double absent);
    static int readInteger(const juce::XmlElement& element, const juce::String& name, int absent);
};

#pragma once

#include <juce_core/juce_core.h>

#include "presets/SettingsSnapshot.h"

#include <memory>

// The settings document "LUDRA_SETTINGS": every parameter's normalised value, the preset slot, the
// three views and the external port name as attributes, and the hosted instrument as a child element.
// It is the content of a preset file and the reference of the unsaved-changes check.
class SettingsDocument
{
  public:
    static const juce::Identifier tag;

    static std::unique_ptr<juce::XmlElement> build(const SettingsSnapshot& settings);

    static bool isSettings(const juce::XmlElement& element);

    // The settings a document describes, read over the current ones: a missing parameter takes its
    // default, a missing slot or MIDI view 0, a missing main or conversion view stays as it is, and a
    // missing hosted instrument is null (left as it is).
    static SettingsSnapshot read(const juce::XmlElement& document, const SettingsSnapshot& current);

    // Whether a parameter other than the live slot differs from the value the document stores by more
    // than 1e-6; parameters the document lacks count as unchanged.
    static bool differs(const juce::XmlElement& document, const SettingsSnapshot& settings);

    // The normalised value stored for a parameter, or its default when absent or not a usable number.
    static float storedValue(const juce::XmlElement& element, const juce::String& id, float defaultValue);

    // A stored slot, or `fallback` when it is not one of 0..127.
    static int validSlot(int slot, int fallback);

    // Attribute values read as numbers: `absent` when there is no such attribute, 0 for text that is
    // no number. Unlike the framework's readers these never overflow on long digit strings: a number
    // out of range reads as NaN, an integer out of range as `absent`.
    static double readNumber(const juce::XmlElement& element, const juce::String& name, double absent);
    static int readInteger(const juce::XmlElement& element, const juce::String& name, int absent);
};

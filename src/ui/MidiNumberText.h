#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A MIDI number (0..127) typed as text: leading white space, an optional
// sign, the digits up to the first other character; no digits give 0. Empty
// when the number lies outside 0..127, however many digits it has.
std::optional<int> readMidiNumber(const juce::String& text);

#pragma once

#include "ui/ludra_lookandfeel.h"

// The colours of the MIDI panel's views and the preset pop-up.
namespace PanelColours
{
constexpr juce::uint32 accent = ludra_lookandfeel::accent;
constexpr juce::uint32 panel = ludra_lookandfeel::panelBlack;
constexpr juce::uint32 button = ludra_lookandfeel::midDarkGrey;
constexpr juce::uint32 padIdle = ludra_lookandfeel::darkGrey;
constexpr juce::uint32 padDisabled = 0xff505050;
constexpr juce::uint32 label = ludra_lookandfeel::lightGrey;
constexpr juce::uint32 hint = 0xff888888;
constexpr juce::uint32 chevron = ludra_lookandfeel::grey;
constexpr juce::uint32 knobOutline = ludra_lookandfeel::darkGrey;

// The small dark boxes of the pad and trigger views.
inline void styleSmallBox(juce::ComboBox& box)
{
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colour(padIdle));
    box.setColour(juce::ComboBox::outlineColourId, juce::Colour(button));
    box.setColour(juce::ComboBox::textColourId, juce::Colours::white);
    box.setColour(juce::ComboBox::focusedOutlineColourId, juce::Colour(accent));
}

// A text button in the views' colours.
inline void styleButton(juce::Button& b, juce::uint32 background, juce::uint32 text)
{
    b.setColour(juce::TextButton::buttonColourId, juce::Colour(background));
    b.setColour(juce::TextButton::buttonOnColourId, juce::Colour(background));
    b.setColour(juce::TextButton::textColourOffId, juce::Colour(text));
    b.setColour(juce::TextButton::textColourOnId, juce::Colour(text));
}
} // namespace PanelColours

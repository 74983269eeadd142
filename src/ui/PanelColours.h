#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The colours of the MIDI panel's views and the preset pop-up.
namespace PanelColours
{
constexpr juce::uint32 accent = 0xfff9ae2f;
constexpr juce::uint32 panel = 0xff1a1a1a;
constexpr juce::uint32 button = 0xff3a3a3a;
constexpr juce::uint32 padIdle = 0xff2a2a2a;
constexpr juce::uint32 padDisabled = 0xff505050;
constexpr juce::uint32 label = 0xffcccccc;
constexpr juce::uint32 hint = 0xff888888;
constexpr juce::uint32 chevron = 0xff808080;
constexpr juce::uint32 knobOutline = 0xff2a2a2a;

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

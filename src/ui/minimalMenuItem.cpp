/*
 * Draws a menu tab's caption in the embedded typeface, black on a filled accent rounded rectangle
 * when selected and white otherwise, and turns each click into a change message.
 */
#include "ui/minimalMenuItem.h"

#include "ui/ludra_lookandfeel.h"

void minimalMenuItem::mouseDown(const juce::MouseEvent&)
{
    sendChangeMessage();
}

void minimalMenuItem::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setFont(ludra_lookandfeel::font(30.0f));
    if (selected)
    {
        g.setColour(juce::Colour(ludra_lookandfeel::accent));
        g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 6.0f);
        g.setColour(juce::Colours::black);
    }
    else
    {
        g.setColour(juce::Colours::white);
    }
    // The caption is centred in the top three quarters of the height, so for h = 40 the text box
    // is 0 to 30.
    g.drawText(getName(), juce::Rectangle<int>(0, 0, w, h - h / 4), juce::Justification::horizontallyCentred,
               true);
}

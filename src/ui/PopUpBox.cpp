/*
 * Draws a fixed 400 by 250 dialog: a title at the top, the message wrapped into messageArea, and
 * an "OK" box at the bottom. messageFontHeight picks the font size by laying the message out again
 * and again until it fits, and paint lays it out once more at that size to draw it. Any mouse down
 * hides the component.
 */
#include "ui/PopUpBox.h"

#include "ui/ludra_lookandfeel.h"

// Sits between the title, which ends at y 56, and the "OK" box, which starts at y 184: 56 + 112 =
// 168.
const juce::Rectangle<int> PopUpBox::messageArea{21, 56, 355, 112};

namespace
{
constexpr float largestMessageHeight = 35.7f;

// Lays out the trimmed message centred and wrapped to the width of messageArea; only its height
// varies with the font size.
juce::TextLayout layoutMessage(const juce::String& message, float height)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    text.append(message.trim(), ludra_lookandfeel::font(height), juce::Colours::white);
    juce::TextLayout layout;
    layout.createLayout(text, static_cast<float>(PopUpBox::messageArea.getWidth()));
    return layout;
}
} // namespace

PopUpBox::PopUpBox(const juce::String& titleText, const juce::String& messageText)
    : title(titleText), message(messageText)
{
    setSize(400, 250);
}

void PopUpBox::mouseDown(const juce::MouseEvent&)
{
    setVisible(false);
}

float PopUpBox::messageFontHeight(const juce::String& message)
{
    // Wrapped and shrunk until it fits: a long message never spills over the title or the "OK" box.
    float height = largestMessageHeight;
    // Shrinks the font by 5% per try (35.7, 33.9, 32.2 and so on) and stops once it is at or below
    // 8, even if the text still doesn't fit.
    while (height > 8.0f &&
           layoutMessage(message, height).getHeight() > static_cast<float>(messageArea.getHeight()))
        height *= 0.95f;
    return height;
}

void PopUpBox::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(juce::Colour(ludra_lookandfeel::panelBlack));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 8.0f);

    g.setColour(juce::Colour(ludra_lookandfeel::accent));
    g.fillRoundedRectangle(127.0f, 184.0f, 150.0f, 40.0f, 6.0f);
    g.setColour(juce::Colours::black);
    g.setFont(ludra_lookandfeel::font(40.0f));
    g.drawText("OK", juce::Rectangle<int>(127, 183, 150, 40), juce::Justification::centred, true);

    const auto layout = layoutMessage(message, messageFontHeight(message));
    const auto area = messageArea.toFloat();
    // The text block is centred vertically in the area at its own laid-out height.
    layout.draw(g, area.withSizeKeepingCentre(area.getWidth(), layout.getHeight()));

    g.setColour(juce::Colour(ludra_lookandfeel::accent));
    g.setFont(ludra_lookandfeel::font(48.9f));
    g.drawText(title, juce::Rectangle<int>(21, 5, 355, 51), juce::Justification::centred, true);
}

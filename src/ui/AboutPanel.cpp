/*
 * Draws the about view's fixed texts and one contact link that opens a new mail message to the
 * support address. The constructor sizes the panel to 400 by 280, which resized relies on when it
 * clips the link's rectangle. paint asks the processor link for the version and build texts on
 * every repaint rather than keeping them.
 */
#include "ui/AboutPanel.h"

#include "ui/ProcessorLink.h"
#include "ui/ludra_lookandfeel.h"

const juce::String AboutPanel::supportAddress{"support@ludra-kova.example"};

AboutPanel::AboutPanel(ProcessorLink& processorLink) : link(processorLink)
{
    contactButton = std::make_unique<juce::HyperlinkButton>(
        "Contact", juce::URL("mailto:" + supportAddress + "?subject=Ludra"));
    contactButton->setTooltip("mailto:" + supportAddress);
    contactButton->setButtonText("Contact");
    contactButton->setColour(juce::HyperlinkButton::textColourId, juce::Colour(0xffd0d0d0));
    addAndMakeVisible(*contactButton);
    setSize(400, 280);
}

// At 400 by 280, the 128 by 32 rectangle at (312, 250) is clipped to 88 by 30; a smaller panel
// clips it further or to nothing.
void AboutPanel::resized()
{
    // The link's left edge as designed, kept inside the panel so all of it can be clicked.
    contactButton->setBounds(juce::Rectangle<int>(312, 250, 128, 32).getIntersection(getLocalBounds()));
}

void AboutPanel::paint(juce::Graphics& g)
{
    // Text too long for its area is shortened with an ellipsis rather than spilling over its
    // neighbours.
    auto text = [&g](const juce::String& s, juce::uint32 colour, float height, juce::Rectangle<int> area)
    {
        g.setColour(juce::Colour(colour));
        g.setFont(ludra_lookandfeel::font(height));
        g.drawText(s, area, juce::Justification::centredLeft, true);
    };
    text("About", ludra_lookandfeel::grey, 25.0f, {48, 6, 56, 26});
    text(link.versionText(), 0xffffffff, 20.0f, {48, 30, 78, 26});
    text("Ludra Kova", ludra_lookandfeel::accent, 68.8f, {42, 78, 250, 58});
    text("Note tracking, MIDI and sound in real time.", 0xffffffff, 17.0f, {42, 150, 366, 18});
    text("Made with the JUCE framework; typeface under Apache 2.0.", 0xffffffff, 17.0f, {42, 166, 366, 18});
    text("Build: " + link.buildIdentifier(), 0xff888888, 18.0f, {42, 190, 200, 22});
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ProcessorLink;

// Main view 3: the product name, version, credits, build identifier and a contact link.
class AboutPanel : public juce::Component
{
  public:
    static const juce::String supportAddress;

    explicit AboutPanel(ProcessorLink& link);

    const juce::HyperlinkButton& getContactButton() const { return *contactButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;

  private:
    std::unique_ptr<juce::HyperlinkButton> contactButton;
    ProcessorLink& link;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text-only tab of the main view's menu; its caption is its component name. A click sends a change
// message, even when the item is already selected.
class minimalMenuItem : public juce::Component, public juce::ChangeBroadcaster
{
  public:
    minimalMenuItem() = default;

    bool isSelected() const { return selected; }
    void setSelected(bool on) { selected = on; }

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

  private:
    bool selected = false;
};

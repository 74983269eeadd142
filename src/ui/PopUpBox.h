#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A message drawn over the panels with a title and an "OK" box; a click anywhere on it closes it.
class PopUpBox : public juce::Component
{
  public:
    PopUpBox(const juce::String& title, const juce::String& message);

    juce::String getTitle() const { return title; }
    juce::String getMessage() const { return message; }

    // Where the message is laid out, and the largest height at which it fits there.
    static const juce::Rectangle<int> messageArea;
    static float messageFontHeight(const juce::String& message);

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

  private:
    juce::String title;
    juce::String message;
};

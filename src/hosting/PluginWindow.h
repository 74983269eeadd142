#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The hosted plug-in's editor in a window of its own. Closing it only hides it: the plug-in keeps
// playing and "Show" brings the window back.
class PluginWindow : public juce::DocumentWindow
{
  public:
    // Shows the plug-in's own editor, or the generic one when it has no editor it can embed. The
    // window must go before the instance.
    explicit PluginWindow(juce::AudioPluginInstance& instance);

    void closeButtonPressed() override;

    // Where a window of this size opens: beside the main window, right of it where the screen has
    // room, else left of it, else over its right edge; always within the screen.
    static juce::Rectangle<int> placeBeside(juce::Rectangle<int> mainWindow, juce::Rectangle<int> window,
                                            juce::Rectangle<int> screen);

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginWindow)
};

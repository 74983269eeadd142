#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The hosted plug-in's editor in a window of its own. Closing it only hides it: the plug-in keeps
// playing and "Show" brings the window back.
class PluginWindow : public juce::DocumentWindow
{
  public:
    // Shows the plug-in's own editor, or the generic one when it has no editor it can embed. The
    // window must go before the instance.
    explicit PluginWindow(juce::AudioPluginInstance& instance);

    void closeButtonPressed() override;
    // Ctrl+Q quits the application here too: the window is the application's, whatever it shows.
    bool keyPressed(const juce::KeyPress& key) override;
    // What Ctrl+Q does; by default the application's quit, which keeps the state.
    std::function<void()> quit;

    // Where a window of this size opens: beside the main window where the screen has room (right,
    // left, below, above, in that order), else where it hides the least of it; always on the screen.
    static juce::Rectangle<int> placeBeside(juce::Rectangle<int> mainWindow, juce::Rectangle<int> window,
                                            juce::Rectangle<int> screen);

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginWindow)
};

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

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginWindow)
};

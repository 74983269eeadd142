#pragma once

#include "standalone/AudioServerWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What the user is told of the audio server's comings and goings: both on standard error, and with a
// window a message box while the server is away, which closes by itself when it returns.
class AudioServerNotice
{
  public:
    // over: the window the box is centred on; null for none. withWindow: off where there is no screen.
    AudioServerNotice(juce::Component* over, bool withWindow);
    ~AudioServerNotice();

    void tell(AudioServerWatch::Event event, const juce::String& text);

    // The box shown while the server is away; null when there is none.
    juce::AlertWindow* getAlert() const { return alert.getComponent(); }

  private:
    void close();

    juce::Component::SafePointer<juce::Component> over;
    bool withWindow;
    juce::Component::SafePointer<juce::AlertWindow> alert;
};

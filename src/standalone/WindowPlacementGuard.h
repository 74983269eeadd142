#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the application's windows where they are under a window manager that does not tell the size
// of the frames it draws (twm is one). After a window has drawn nothing for three seconds the
// framework lets go of its drawing buffer, and when it next draws (the pointer entering, a click) it
// places the window again at its own corner; such a manager takes that corner for the frame's, and
// the window lands a title bar lower each time. A one-pixel repaint of every shown window each second
// keeps the buffer, so no such placement happens after the window first appeared.
class WindowPlacementGuard : private juce::Timer
{
  public:
    explicit WindowPlacementGuard(int intervalMs = 1000) { startTimer(intervalMs); }
    ~WindowPlacementGuard() override { stopTimer(); }

  private:
    void timerCallback() override;
};

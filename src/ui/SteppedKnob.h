#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A knob that moves one step of its interval per wheel notch, whatever its range (the framework's
// knob moves a share of the range, two or more steps on a wide one), and drags at the same number
// of pixels per step all along.
class SteppedKnob : public juce::Slider
{
  public:
    SteppedKnob() = default;
    explicit SteppedKnob(const juce::String& name) : juce::Slider(name) {}

    // What one notch of an ordinary mouse wheel reports on Linux.
    static constexpr float notch = 50.0f / 256.0f;
    // Drag distance per step, within the limits of a whole turn's drag.
    static constexpr int pixelsPerStep = 4;

    // Sets the range and a drag sensitivity that gives every step the same distance.
    void setSteppedRange(double minimum, double maximum, double interval);

    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

  private:
    float pendingWheel = 0.0f;
};

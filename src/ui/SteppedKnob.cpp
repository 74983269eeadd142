/*
 * A slider whose drag distance per step is fixed and whose mouse wheel moves exactly one interval
 * per notch, adding small wheel deltas together until they reach a notch.
 */
#include "ui/SteppedKnob.h"

#include <cmath>

void SteppedKnob::setSteppedRange(double minimum, double maximum, double interval)
{
    setRange(minimum, maximum, interval);
    // Example: 0..127 in steps of 1 gives 127 × 4 = 508 pixels; 0..24 gives 96, clamped up to 100.
    // With no interval, 100 steps are assumed, giving 400.
    const double steps = interval > 0.0 ? (maximum - minimum) / interval : 100.0;
    setMouseDragSensitivity(juce::jlimit(100, 600, juce::roundToInt(steps) * pixelsPerStep));
    // Velocity mode would make the distance per step vary with drag speed.
    setVelocityBasedMode(false);
}

void SteppedKnob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled() || wheel.isInertial)
    {
        // The default handling is used for disabled knobs and inertial scrolling.
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    float delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;
    // Small deltas (a touchpad) add up to whole notches.
    pendingWheel += delta;
    // The 0.999 tolerance lets a notch reported slightly short still count, and the cast truncates
    // toward zero in both directions. Example: deltas of 0.1 twice add to 0.2, which is one notch,
    // with about 0.0047 left over.
    const int notches = static_cast<int>(pendingWheel / (notch * 0.999f));
    if (notches == 0)
        return;
    pendingWheel -= static_cast<float>(notches) * notch;
    // Clears float residue so it never builds into a step of its own.
    if (std::abs(pendingWheel) < notch * 0.001f)
        pendingWheel = 0.0f;
    // Without an interval, a notch moves 1% of the range.
    const double step = getInterval() > 0.0 ? getInterval() : getRange().getLength() / 100.0;
    setValue(getValue() + step * notches, juce::sendNotificationSync);
}

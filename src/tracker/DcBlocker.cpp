/*
 * Sets up the live blocker's high-pass, slow mean and fade, and offers a one-shot pass that fully
 * high-passes a whole buffer when its mean lies beyond recordingOffset.
 */
#include "tracker/DcBlocker.h"

void DcBlocker::prepare(int sampleRate)
{
    // A sample rate of zero or below falls back to 44100 Hz.
    const double rate = sampleRate > 0 ? double(sampleRate) : 44100.0;
    constexpr double butterworth = 0.7071067811865476;
    highPass.setHighPass(10.0 / rate, butterworth);
    slowMean.setLowPass(2.0 / rate, butterworth);
    fade = 0.0;
    started = false;
    // The fade reaches 1 after 0.05 s: at 44100 Hz fadeStep is 1/2205.
    fadeStep = 1.0 / (0.05 * rate);
}

bool DcBlocker::removeOffset(float* samples, int64_t count, int sampleRate)
{
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i)
        sum += samples[i];
    // A recording's rumble moves its mean only a little (the example phrase's: 0.0013).
    if (count <= 0 || (sum / double(count) <= recordingOffset && sum / double(count) >= -recordingOffset))
        return false;
    DcBlocker filter;
    filter.prepare(sampleRate);
    // With the fade already at 1, process() skips the engage test and returns the high-passed
    // value from the first sample.
    filter.fade = 1.0;
    for (int64_t i = 0; i < count; ++i)
        samples[i] = filter.process(samples[i]);
    return true;
}

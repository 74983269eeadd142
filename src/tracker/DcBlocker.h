#pragma once

#include "tracker/Biquad.h"

#include <cstdint>

// Takes a DC offset off the tracker's input: a large one reads as level and shifts every zero
// crossing, so notes start and end in the wrong places. Live, clean input passes untouched and tracks
// exactly as before: the high-pass (second order, 10 Hz, far below E1) only takes over once the
// input's slow mean (second-order low-pass at 2 Hz) has passed engageLevel, fading in over 50 ms so
// the change is no attack, and then stays until prepare(). Both filters always run, so the high-pass
// has settled when it takes over. Never allocates.
class DcBlocker
{
  public:
    // About -22 dBFS, an offset that costs the tracker notes. Below it the tracker copes: the low rumble
    // of a real recording moves the slow mean too (the example phrase's to 0.055), and so does a clean
    // note's start (a full-scale E1 starting at a zero crossing: 0.018).
    static constexpr double engageLevel = 0.08;

    void prepare(int sampleRate);

    float process(float x)
    {
        if (!started)
            startAt(x);
        const double highPassed = highPass.process(x);
        const double mean = slowMean.process(x);
        if (fade == 0.0)
        {
            if (mean <= engageLevel && mean >= -engageLevel)
                return x;
            fade = fadeStep;
        }
        const double out = x + fade * (highPassed - x);
        fade = fade + fadeStep < 1.0 ? fade + fadeStep : 1.0;
        return static_cast<float>(out);
    }

    void process(float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
            samples[i] = process(samples[i]);
    }

    bool isEngaged() const { return fade > 0.0; }

    // A whole recording at once (the converter's --offline), which may be judged as a whole: when its
    // mean lies beyond recordingOffset it is high-passed from the first sample on, else left as it is.
    // True when it was filtered.
    static constexpr double recordingOffset = 0.005;
    static bool removeOffset(float* samples, int64_t count, int sampleRate);

  private:
    // The high-pass starts as if the first sample had always been there: an input that starts on an
    // offset gets no step from it.
    void startAt(float x)
    {
        highPass.z1 = -highPass.b0 * x;
        highPass.z2 = highPass.b2 * x;
        started = true;
    }

    Biquad highPass, slowMean;
    bool started = false;
    double fade = 0.0;
    double fadeStep = 1.0 / 2205.0;
};

/*
 * Checks the Biquad low-pass against values worked out by hand. setLowPass fills the five
 * coefficients and records cutoff and q. process advances the two state values z1 and z2 one
 * sample at a time, and reset zeroes that state. The tests cover the coefficients at a
 * quarter-rate cut-off, the impulse recursion, unity gain at DC, the response around and above the
 * cut-off, and what reset keeps.
 */
#include "tracker/Biquad.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using signals::kPi;

// Takes the filter by value, so each call starts from the caller's state without changing it; the
// peak is read only over the last 10000 of 20000 samples, after the start-up transient has died
// away.
double steadyGain(Biquad filter, double normalisedFrequency)
{
    double peak = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        const double y = filter.process(std::sin(2.0 * kPi * normalisedFrequency * i));
        if (i >= 10000)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

TEST(BiquadTest, QuarterRateCutOffGivesTheHandDerivedCoefficients)
{
    // fc = 0.25: K = tan(pi / 4) = 1, so norm = 1 / (2 + 1 / Q) and a1 vanishes.
    Biquad f;
    f.setLowPass(0.25, 0.707);
    const double norm = 1.0 / (2.0 + 1.0 / 0.707);
    EXPECT_NEAR(f.b0, norm, 1e-12);
    EXPECT_NEAR(f.b1, 2.0 * norm, 1e-12);
    EXPECT_NEAR(f.b2, norm, 1e-12);
    EXPECT_NEAR(f.a1, 0.0, 1e-12);
    EXPECT_NEAR(f.a2, (2.0 - 1.0 / 0.707) * norm, 1e-12);
    EXPECT_EQ(f.cutoff, 0.25);
    EXPECT_EQ(f.q, 0.707);
}

TEST(BiquadTest, ImpulseResponseFollowsTransposedDirectFormTwo)
{
    Biquad f;
    f.setLowPass(1000.0 / 44100.0, 0.707);
    const double y0 = f.process(1.0);
    const double y1 = f.process(0.0);
    const double y2 = f.process(0.0);
    const double y3 = f.process(0.0);
    EXPECT_DOUBLE_EQ(y0, f.b0);
    EXPECT_DOUBLE_EQ(y1, f.b1 - f.a1 * y0);
    EXPECT_DOUBLE_EQ(y2, f.b2 - f.a1 * y1 - f.a2 * y0);
    // From the fourth output on the input is zero, so only the feedback of the two previous
    // outputs is left.
    EXPECT_DOUBLE_EQ(y3, -f.a1 * y2 - f.a2 * y1);
}

TEST(BiquadTest, PassesDcAtUnityGain)
{
    for (double fc : {20.0 / 44100.0, 1000.0 / 44100.0, 1000.0 / 48000.0})
    {
        Biquad f;
        f.setLowPass(fc, 0.707);
        EXPECT_NEAR((f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2), 1.0, 1e-9) << fc;
        double y = 0.0;
        for (int i = 0; i < 200000; ++i)
            y = f.process(1.0);
        EXPECT_NEAR(y, 1.0, 1e-9) << fc;
    }
}

TEST(BiquadTest, AttenuatesTwelveDecibelsPerOctaveAboveCutOff)
{
    Biquad f;
    f.setLowPass(1000.0 / 44100.0, 0.707);
    EXPECT_NEAR(steadyGain(f, 100.0 / 44100.0), 1.0, 0.01);
    EXPECT_NEAR(steadyGain(f, 1000.0 / 44100.0), 0.707, 0.01);
    // A decade above the cut-off a second-order low-pass is about 40 dB down.
    EXPECT_LT(steadyGain(f, 10000.0 / 44100.0), 0.012);
}

TEST(BiquadTest, ResetClearsStateButKeepsCoefficients)
{
    Biquad f;
    f.setLowPass(0.1, 0.707);
    // The copy has the same coefficients and untouched state, so after reset both filters must
    // give bit-identical output.
    Biquad fresh = f;
    for (int i = 0; i < 10; ++i)
        f.process(1.0);
    f.reset();
    EXPECT_EQ(f.z1, 0.0);
    EXPECT_EQ(f.z2, 0.0);
    EXPECT_EQ(f.process(0.5), fresh.process(0.5));
}
} // namespace

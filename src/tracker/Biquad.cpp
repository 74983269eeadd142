/*
 * Computes a second-order low- or high-pass from a cut-off given as a fraction of the sample rate;
 * both setters go through one helper, which also clears the filter's state so the new response
 * starts from rest.
 */
#include "tracker/Biquad.h"

#include <cmath>

namespace
{
// The bilinear-transform second-order section (the cookbook's), low- or high-pass.
void setSection(Biquad& section, double normalisedCutoff, double qValue, bool highPass)
{
    constexpr double pi = 3.14159265358979323846;
    section.cutoff = normalisedCutoff;
    section.q = qValue;
    // Prewarped gain k: the cut-off must stay below 0.5, where tan becomes infinite; a cut-off of
    // 0.25 gives k = 1 and norm = 1 / (2 + 1/q).
    const double k = std::tan(pi * normalisedCutoff);
    const double kk = k * k;
    const double norm = 1.0 / (1.0 + k / qValue + kk);
    // Both kinds share the denominator and differ only in the numerator: low-pass b0 = k²·norm
    // with b1 = 2·b0, high-pass b0 = norm with b1 = -2·b0.
    section.b0 = highPass ? norm : kk * norm;
    section.b1 = highPass ? -2.0 * section.b0 : 2.0 * section.b0;
    section.b2 = section.b0;
    section.a1 = 2.0 * (kk - 1.0) * norm;
    section.a2 = (1.0 - k / qValue + kk) * norm;
    section.z1 = 0.0;
    section.z2 = 0.0;
}
} // namespace

void Biquad::setLowPass(double normalisedCutoff, double qValue)
{
    setSection(*this, normalisedCutoff, qValue, false);
}

void Biquad::setHighPass(double normalisedCutoff, double qValue)
{
    setSection(*this, normalisedCutoff, qValue, true);
}

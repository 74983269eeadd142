#include "tracker/Biquad.h"

#include <cmath>

void Biquad::setLowPass(double normalisedCutoff, double qValue)
{
    constexpr double pi = 3.14159265358979323846;
    cutoff = normalisedCutoff;
    q = qValue;
    const double k = std::tan(pi * normalisedCutoff);
    const double kk = k * k;
    const double norm = 1.0 / (1.0 + k / q + kk);
    b0 = kk * norm;
    b1 = 2.0 * b0;
    b2 = b0;
    a1 = 2.0 * (kk - 1.0) * norm;
    a2 = (1.0 - k / q + kk) * norm;
    z1 = 0.0;
    z2 = 0.0;
}

void Biquad::setHighPass(double normalisedCutoff, double qValue)
{
    constexpr double pi = 3.14159265358979323846;
    cutoff = normalisedCutoff;
    q = qValue;
    const double k = std::tan(pi * normalisedCutoff);
    const double kk = k * k;
    const double norm = 1.0 / (1.0 + k / q + kk);
    b0 = norm;
    b1 = -2.0 * b0;
    b2 = b0;
    a1 = 2.0 * (kk - 1.0) * norm;
    a2 = (1.0 - k / q + kk) * norm;
    z1 = 0.0;
    z2 = 0.0;
}

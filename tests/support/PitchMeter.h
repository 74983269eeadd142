#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Measures the frequency of a tone's fundamental near an expected frequency:
// the peak of the Hann-windowed spectrum, scanned in one-cent steps within
// `searchCents` and refined by a parabola through the log magnitudes. Unlike
// period-based estimates it is not pulled by inharmonic upper partials or by
// a reverb's colouring, and it resolves a small fraction of a cent.
namespace pitch
{
inline double fundamentalHz(const std::vector<float>& x, size_t start, size_t length, double sampleRate,
                            double expectedHz, int searchCents = 150)
{
    if (length < 16 || start + length > x.size())
        return 0.0;
    const double twoPi = 6.283185307179586;
    std::vector<double> windowed(length);
    for (size_t i = 0; i < length; ++i)
        windowed[i] = x[start + i] * (0.5 - 0.5 * std::cos(twoPi * double(i) / double(length - 1)));

    auto logPower = [&](int cents)
    {
        const double f = expectedHz * std::pow(2.0, cents / 1200.0);
        const double coeff = 2.0 * std::cos(twoPi * f / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (double v : windowed)
        {
            const double s = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return std::log(s1 * s1 + s2 * s2 - coeff * s1 * s2 + 1e-30);
    };

    int best = -searchCents;
    double bestPower = logPower(best);
    for (int c = -searchCents + 1; c <= searchCents; ++c)
        if (const double p = logPower(c); p > bestPower)
        {
            best = c;
            bestPower = p;
        }
    const double a = logPower(best - 1), b = bestPower, c = logPower(best + 1);
    const double curve = a - 2.0 * b + c;
    const double shift = curve < 0.0 ? 0.5 * (a - c) / curve : 0.0;
    return expectedHz * std::pow(2.0, (best + shift) / 1200.0);
}

inline double cents(double hz, double referenceHz)
{
    return 1200.0 * std::log2(hz / referenceHz);
}
} // namespace pitch

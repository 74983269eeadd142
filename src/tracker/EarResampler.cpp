/*
 * Converts an input stream to the analysis rate one sample at a time. prepare() tables a
 * Hann-windowed sinc for each fractional phase, normalised to unit sum. push() stores each sample
 * in a doubled ring and, while the next output's position has half input samples after it, sums
 * the taps and advances that position by rate / kAnalysisRate.
 */
#include "tracker/EarResampler.h"

#include "tracker/EarLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
int greatestCommonDivisor(int a, int b)
{
    while (b != 0)
    {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

constexpr double kPi = 3.14159265358979323846;
} // namespace

bool EarResampler::prepare(int inputRate)
{
    if (inputRate < 8000)
        return false;
    rate = inputRate;
    // Eight analysis samples measured in input samples: 48 kHz gives 24, hence 48 taps.
    half = static_cast<int>(
        std::ceil(static_cast<double>(ear::kResamplerHalfWidth) * rate / ear::kAnalysisRate));
    // Positions repeat after kAnalysisRate / gcd phases: 48 kHz needs 1 and 44.1 kHz needs 160.
    // Beyond the cap, nearby fractions share a row.
    phases = std::min(ear::kAnalysisRate / greatestCommonDivisor(rate, ear::kAnalysisRate),
                      ear::kMaxResamplerPhases);
    // Cutoff in cycles per input sample, held below 0.45 of the input rate.
    const double cutoff = std::min(ear::kResamplerCutoffHz, 0.45 * rate) / rate;
    const int taps = 2 * half;
    table.assign(static_cast<size_t>(phases) * static_cast<size_t>(taps), 0.0f);
    std::vector<double> kernel(static_cast<size_t>(taps));
    for (int p = 0; p < phases; ++p)
    {
        const double frac = static_cast<double>(p) / phases;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double t = static_cast<double>(j - half + 1) - frac;
            const double x = 2.0 * cutoff * t;
            const double s = t == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double u = t / half;
            const double w = std::fabs(u) < 1.0 ? 0.5 + 0.5 * std::cos(kPi * u) : 0.0;
            kernel[size_t(j)] = s * w;
            sum += s * w;
        }
        for (int j = 0; j < taps; ++j)
            table[size_t(p) * size_t(taps) + size_t(j)] = static_cast<float>(kernel[size_t(j)] / sum);
    }
    ringSize = taps;
    ring.assign(2 * static_cast<size_t>(ringSize), 0.0f);
    reset();
    return true;
}

void EarResampler::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    inputCount = 0;
    nextBase = 0;
    nextRemainder = 0;
}

int EarResampler::push(float x, float* out)
{
    ring[size_t(writeIndex)] = x;
    ring[size_t(writeIndex + ringSize)] = x;
    const int newest = writeIndex;
    writeIndex = writeIndex + 1 == ringSize ? 0 : writeIndex + 1;
    const int64_t index = inputCount++;

    int made = 0;
    const int taps = 2 * half;
    while (nextBase + half == index)
    {
        // Taps run from the input half - 1 before the position's base up to half after it, the newest.
        const float* oldest = ring.data() + newest + ringSize - (taps - 1);
        // The remainder picks the phase row: at 44.1 kHz a remainder of 8000 selects row 80, half
        // an input sample past the base.
        const float* kernel = table.data() + (nextRemainder * phases / ear::kAnalysisRate) * taps;
        float y = 0.0f;
        for (int j = 0; j < taps; ++j)
            y += oldest[j] * kernel[j];
        out[made++] = y;
        nextRemainder += rate;
        // Positions advance as an exact integer part plus remainder, so they never drift.
        nextBase += nextRemainder / ear::kAnalysisRate;
        nextRemainder %= ear::kAnalysisRate;
    }
    return made;
}

/*
 * Turns analysis-rate samples into the learned ear's per-hop features. prepare() builds, for each
 * window length, a normalised window, an FFT and a map from log-frequency bins to fractional FFT
 * bins. push() stores each sample in a doubled ring and, every kHop samples, calls analyse().
 * analyse() windows the newest samples, takes their magnitudes, maps and log-scales them, and
 * normalises them against the hop's loudest value. centsOff() reads the longest window's
 * magnitudes left by the last analyse().
 */
#include "tracker/EarFrontend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void EarFrontend::prepare()
{
    for (int w = 0; w < ear::kNumWindows; ++w)
    {
        Window& window = windows[size_t(w)];
        const int n = ear::kWindowLengths[w];
        // Rises slowly and falls within the newest samples, so the newest sound weighs nearly fully.
        const int rise = n - ear::kWindowFall;
        std::vector<double> shape(static_cast<size_t>(n));
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // sin² climbs towards 1 over rise samples and cos² falls back over the last
            // kWindowFall; for n = 256 that is 224 samples up and 32 down.
            const double s = i < rise ? std::sin(0.5 * kPi * (i + 0.5) / rise)
                                      : std::cos(0.5 * kPi * (i - rise + 0.5) / ear::kWindowFall);
            shape[size_t(i)] = s * s;
            sum += s * s;
        }
        window.shape.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            window.shape[size_t(i)] = static_cast<float>(shape[size_t(i)] / sum);
        window.frame.assign(size_t(n), 0.0f);
        window.magnitudes.assign(size_t(n / 2 + 1), 0.0f);
        window.fft.prepare(n);
        window.binIndex.resize(ear::kNumBins);
        window.binFraction.resize(ear::kNumBins);
        for (int k = 0; k < ear::kNumBins; ++k)
        {
            const double note = ear::kLowestBinNote + static_cast<double>(k) / ear::kBinsPerSemitone;
            // Note to Hz, then Hz to FFT bin: bin 0 is MIDI 27, about 38.9 Hz, which for n = 1024
            // lies at bin 2.49 and is stored as index 2 with fraction 0.49.
            const double position = 440.0 * std::pow(2.0, (note - 69.0) / 12.0) * n / ear::kAnalysisRate;
            const double whole = std::floor(position);
            window.binIndex[size_t(k)] = static_cast<int>(whole);
            window.binFraction[size_t(k)] = static_cast<float>(position - whole);
        }
    }
    ring.assign(2 * size_t(ear::kLongestWindow), 0.0f);
    reset();
}

void EarFrontend::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    inHop = 0;
    spectrumValues.fill(0.0f);
    levelValues.fill(0.0f);
}

bool EarFrontend::push(float y)
{
    ring[size_t(writeIndex)] = y;
    ring[size_t(writeIndex + ear::kLongestWindow)] = y;
    writeIndex = writeIndex + 1 == ear::kLongestWindow ? 0 : writeIndex + 1;
    if (++inHop < ear::kHop)
        return false;
    inHop = 0;
    analyse();
    return true;
}

void EarFrontend::analyse()
{
    // ring[writeIndex + kLongestWindow - n ...] holds the newest n samples, oldest first.
    float peaks[ear::kNumWindows];
    for (int w = 0; w < ear::kNumWindows; ++w)
    {
        Window& window = windows[size_t(w)];
        const int n = ear::kWindowLengths[w];
        // For every writeIndex this start and its n samples stay within the ring's 2 *
        // kLongestWindow floats.
        const float* x = ring.data() + writeIndex + ear::kLongestWindow - n;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]);
        // Removing the mean before windowing keeps an offset from spreading into the lowest bins.
        const float mean = static_cast<float>(sum / n);
        for (int i = 0; i < n; ++i)
            window.frame[size_t(i)] = (x[i] - mean) * window.shape[size_t(i)];
        window.fft.magnitudes(window.frame.data(), window.magnitudes.data());
        float* out = spectrumValues.data() + w * ear::kNumBins;
        float peak = -1e30f;
        for (int k = 0; k < ear::kNumBins; ++k)
        {
            const size_t i = size_t(window.binIndex[size_t(k)]);
            const float a = window.binFraction[size_t(k)];
            // Linear interpolation between the two FFT bins around the log-frequency bin. The
            // highest bin lies below 8 kHz, so i + 1 stays within the n / 2 + 1 magnitudes.
            const float m = (1.0f - a) * window.magnitudes[i] + a * window.magnitudes[i + 1];
            // The floor keeps silence finite: a zero magnitude gives log(1e-5), about -11.5.
            out[k] = std::log(m + ear::kMagnitudeFloor);
            peak = std::max(peak, out[k]);
        }
        peaks[w] = peak;
    }
    const float reference = std::max(peaks[0], std::max(peaks[1], peaks[2]));
    for (float& v : spectrumValues)
        v = (std::max(v - reference, ear::kRelativeFloor) + 6.0f) / 6.0f;
    for (int w = 0; w < ear::kNumWindows; ++w)
        levelValues[size_t(w)] = (peaks[w] + 5.0f) / 5.0f;
}

float EarFrontend::centsOff(int note) const
{
    const float* m = longMagnitudes();
    const int last = ear::kLongestWindow / 2 - 1;
    const double binHz = static_cast<double>(ear::kAnalysisRate) / ear::kLongestWindow;
    const double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    double weighted = 0.0, weights = 0.0;
    for (int h = 1; h <= 4; ++h)
    {
        // Expected bin of harmonic h. For A4 (note 69) with 15.625 Hz bins, h = 1 lies at bin
        // 28.16 and rounds to 28.
        const double expected = h * f0 / binHz;
        int k = static_cast<int>(std::lround(expected));
        // Later harmonics lie higher, so once one falls outside the usable bins the rest do too.
        if (k < 2 || k + 1 >= last)
            break;
        if (m[k + 1] > m[k])
            ++k;
        else if (m[k - 1] > m[k])
            --k;
        // A peak, not a slope: the partial must stand above both neighbours.
        if (!(m[k] > m[k - 1] && m[k] > m[k + 1]))
            continue;
        const double a = std::log(m[k - 1] + 1e-9), b = std::log(m[k] + 1e-9), c = std::log(m[k + 1] + 1e-9);
        // The vertex of a parabola through the three log magnitudes; for a true peak it lies
        // within half a bin of k.
        const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        const double cents = 1200.0 * std::log2((k + offset) / expected);
        // Partials more than a semitone from their place are left out of the average.
        if (std::fabs(cents) > 100.0)
            continue;
        weighted += cents * m[k];
        weights += m[k];
    }
    return weights > 0.0 ? static_cast<float>(weighted / weights) : std::numeric_limits<float>::quiet_NaN();
}

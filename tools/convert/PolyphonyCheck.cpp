/*
 * Carries out the comparison described on the class. look() takes its window length from the note,
 * soundsSeveral() applies a Hann window and measures single frequencies with the Goertzel
 * recurrence, and a look that falls within one hop of the last stretch extends that stretch.
 * stretches() reports only stretches built from at least three looks. The Hann table and the
 * windowed copy are kept between looks, and the table is rebuilt only when the window length
 * changes.
 */
#include "PolyphonyCheck.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int longestWindow = 16384;
// Looks in a row that make a stretch worth telling.
constexpr int looksForAStretch = 3;

// The power of `samples` at `hz` (Goertzel).
double powerAt(const float* samples, int count, double hz, int rate)
{
    // Each frequency costs one pass over the window, which is cheaper than a full transform for
    // the 17 frequencies a look needs.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude comes from the last two states of the recurrence, so the phase is
    // never computed.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}
} // namespace

int PolyphonyCheck::windowFor(int note) const
{
    // The window's main lobe must stay within an eighth of the note's frequency.
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    // The window doubles from 1024 until the lobe width 2·rate/window is at most hz/8. At 48000
    // Hz, A4 (440 Hz, limit 55 Hz) stops at 2048 (46.9 Hz), and E2 (82.4 Hz, limit 10.3 Hz)
    // reaches 16384 (5.9 Hz).
    int window = 1024;
    while (window < longestWindow && 2.0 * rate / window > hz / 8.0)
        window *= 2;
    // The loop also stops at the longest window, so this recheck returns 0 for notes that even
    // 16384 samples can't resolve.
    return 2.0 * rate / window > hz / 8.0 ? 0 : window;
}

bool PolyphonyCheck::soundsSeveral(const float* samples, int count, double hz)
{
    if (int(hann.size()) != count)
    {
        hann.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            hann[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / count));
    }
    windowed.resize(size_t(count));
    double energy = 0.0;
    for (int i = 0; i < count; ++i)
    {
        windowed[size_t(i)] = samples[i] * hann[size_t(i)];
        // The loudness test uses the raw samples, so the Hann taper doesn't lower the threshold.
        energy += double(samples[i]) * samples[i];
    }
    // Too quiet to tell (about -50 dBFS).
    if (energy / count < 1e-5)
        return false;
    // Frequencies at or above 0.45 of the rate count as silent, which keeps them clear of the
    // Nyquist limit.
    const auto power = [&](double multiple)
    { return multiple * hz < 0.45 * rate ? powerAt(windowed.data(), count, multiple * hz, rate) : 0.0; };
    double harmonics = 0.0, lowest = 0.0, between = 0.0;
    for (int h = 1; h <= 6; ++h)
    {
        const double p = power(h);
        harmonics += p;
        if (h <= 3)
            lowest += p;
    }
    for (const double multiple : {1.25, 1.5, 1.75, 2.25, 2.5, 2.75, 3.25, 3.5, 3.75, 4.5, 5.5})
        between += power(multiple);
    // Either test alone marks the window as polyphonic: more than 30% of the harmonic power lies
    // between the harmonics, or the first three harmonics hold under 10% of it.
    return between > 0.3 * harmonics || lowest < 0.1 * harmonics;
}

void PolyphonyCheck::look(const float* samples, int note, float cents, int64_t start)
{
    const int window = windowFor(note);
    if (window == 0 ||
        !soundsSeveral(samples, window, 440.0 * std::pow(2.0, (note - 69 + cents / 100.0) / 12.0)))
        return;
    const int64_t end = start + window;
    // Looks arrive in input order, so only the last stretch can be extended; a gap of more than
    // one hop starts a new stretch.
    if (!found.empty() && start <= found.back().end + hop)
    {
        found.back().end = std::max(found.back().end, end);
        ++found.back().looks;
    }
    else
        found.push_back({start, end, 1});
}

juce::String PolyphonyCheck::stretches() const
{
    juce::StringArray spans;
    for (const auto& s : found)
        if (s.looks >= looksForAStretch)
            spans.add(juce::String(double(s.start) / rate, 2) + "-" + juce::String(double(s.end) / rate, 2) +
                      " s");
    return spans.joinIntoString(", ");
}

#pragma once

#include <cmath>
#include <vector>

// Generated test signals.
namespace signals
{
inline double midiHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A harmonically rich tone (decaying harmonics, like a plucked string's
// spectrum) at a steady amplitude.
inline std::vector<float> tone(int note, double seconds, int sampleRate, float amplitude)
{
    const double f = midiHz(note);
    std::vector<float> out(size_t(seconds * sampleRate));
    const double twoPi = 6.283185307179586;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / sampleRate;
        const double v =
            std::sin(twoPi * f * t) + 0.5 * std::sin(2 * twoPi * f * t) + 0.25 * std::sin(3 * twoPi * f * t);
        out[i] = float(amplitude * v / 1.75);
    }
    return out;
}

inline std::vector<float> silence(double seconds, int sampleRate)
{
    return std::vector<float>(size_t(seconds * sampleRate), 0.0f);
}

inline void append(std::vector<float>& to, const std::vector<float>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// A phrase of separated notes: each `noteSeconds` of tone then `gapSeconds` of silence.
inline std::vector<float> phrase(const std::vector<int>& notes, double noteSeconds, double gapSeconds,
                                 int sampleRate, float amplitude)
{
    std::vector<float> out;
    for (int note : notes)
    {
        append(out, tone(note, noteSeconds, sampleRate, amplitude));
        append(out, silence(gapSeconds, sampleRate));
    }
    return out;
}
} // namespace signals

#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Generated recordings of played notes, for the calibration tests and benchmark.
namespace recordings
{
// One Karplus-Strong pluck: a noise burst circulating through a delay line with a damped two-tap
// average, like a plucked string.
inline std::vector<float> pluck(int note, double seconds, int sampleRate, float amplitude, uint32_t seed)
{
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const size_t period = size_t(std::lround(sampleRate / hz));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> burst(-amplitude, amplitude);
    std::vector<float> line(period);
    for (float& s : line)
        s = burst(rng);
    std::vector<float> out(size_t(seconds * sampleRate));
    size_t pos = 0;
    for (float& y : out)
    {
        const size_t next = (pos + 1) % period;
        y = line[pos];
        line[pos] = 0.498f * (line[pos] + line[next]);
        pos = next;
    }
    return out;
}

// Plucks `notes[i]` every `spacing` seconds (each rings until the next), with `lead` seconds of silence
// first; the result is `seconds` long.
inline std::vector<float> pluckedPhrase(const std::vector<int>& notes, double lead, double spacing,
                                        double seconds, int sampleRate, float amplitude)
{
    std::vector<float> out(size_t(seconds * sampleRate), 0.0f);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const size_t start = size_t((lead + double(i) * spacing) * sampleRate);
        const auto note =
            pluck(notes[i], spacing, sampleRate, amplitude * (i % 3 == 1 ? 0.6f : 1.0f), uint32_t(17 + i));
        for (size_t j = 0; j < note.size() && start + j < out.size(); ++j)
            out[start + j] = note[j];
    }
    return out;
}

// Five seconds of clear guitar-range notes, one every 0.45 s.
inline std::vector<float> clearNotes(int sampleRate)
{
    return pluckedPhrase({40, 45, 50, 55, 59, 64, 62, 57, 52, 47}, 0.2, 0.45, 5.0, sampleRate, 0.5f);
}

// Adds white noise of the given peak amplitude.
inline std::vector<float> withNoise(std::vector<float> signal, float amplitude, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    for (float& s : signal)
        s += noise(rng);
    return signal;
}
} // namespace recordings

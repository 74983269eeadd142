#pragma once

// The generated test signals shared by every test suite and benchmark. Plain C++ (the tracker's tests
// use it and stay free of JUCE), deterministic, and sample for sample what the tests were written
// against: tests check exact sample positions, so a change here is a change to their input.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace signals
{
using Signal = std::vector<float>;

constexpr double kPi = 3.14159265358979323846;

inline double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// ---- Lengths in samples --------------------------------------------------------------------------

// Sawtooth (rich in harmonics) with the given period in samples, starting mid-ramp so the first
// sample is already audible.
inline Signal saw(double periodSamples, int length, float amplitude, double startPhase = 0.25)
{
    Signal s(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double phase = std::fmod(startPhase + i / periodSamples, 1.0);
        s[static_cast<size_t>(i)] = static_cast<float>(amplitude * (2.0 * phase - 1.0));
    }
    return s;
}

inline Signal sine(double periodSamples, int length, float amplitude)
{
    Signal s(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::cos(2.0 * kPi * i / periodSamples));
    return s;
}

// Square wave of +-amplitude: every sample has the same magnitude, so the mean level since any
// onset is the amplitude itself.
inline Signal square(int periodSamples, int length, float amplitude)
{
    Signal s(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        s[static_cast<size_t>(i)] = (i % periodSamples) < periodSamples / 2 ? amplitude : -amplitude;
    return s;
}

// Sine whose frequency moves exponentially from startHz by semitonesPerSecond.
inline Signal glide(double startHz, double semitonesPerSecond, int length, float amplitude, int rate = 44100)
{
    Signal s(static_cast<size_t>(length));
    double phase = 0.25;
    for (int i = 0; i < length; ++i)
    {
        s[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * phase));
        phase += startHz * std::pow(2.0, semitonesPerSecond * i / rate / 12.0) / rate;
    }
    return s;
}

// Deterministic generator, identical on every standard library.
struct Lcg
{
    uint64_t state;
    explicit Lcg(uint64_t seed) : state(0x9E3779B97F4A7C15ull ^ seed) {}
    double unit() // [0, 1)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double symmetric() { return 2.0 * unit() - 1.0; }
};

// Uniform white noise in [-amplitude, amplitude), the same samples on every standard library.
inline Signal noise(int length, float amplitude, uint32_t seed = 1)
{
    Lcg rng(seed);
    Signal s(static_cast<size_t>(length));
    for (float& v : s)
        v = static_cast<float>(amplitude * rng.symmetric());
    return s;
}

inline Signal silence(int length)
{
    return Signal(static_cast<size_t>(length), 0.0f);
}

inline Signal concat(std::initializer_list<Signal> parts)
{
    Signal out;
    for (const Signal& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Lengths in seconds --------------------------------------------------------------------------

// A harmonically rich tone (decaying harmonics, like a plucked string's spectrum) at a steady
// amplitude.
inline Signal tone(int note, double seconds, int sampleRate, float amplitude)
{
    const double f = noteFrequency(note);
    Signal out(size_t(seconds * sampleRate));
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

// The tone's harmonics at amplitude 0.5 holding note `from` for 0.25 s, sliding linearly (in
// semitones) to `to` over 0.3 s and holding that for 0.3 s.
inline Signal toneSlide(int from, int to, int sampleRate)
{
    Signal out;
    double phase = 0.0;
    const double hold = 0.25, slide = 0.3, end = 0.3;
    const int total = int((hold + slide + end) * sampleRate);
    for (int i = 0; i < total; ++i)
    {
        const double t = double(i) / sampleRate;
        const double position = std::clamp((t - hold) / slide, 0.0, 1.0);
        const double note = from + (to - from) * position;
        phase += 6.283185307179586 * noteFrequency(0) * std::pow(2.0, note / 12.0) / sampleRate;
        out.push_back(
            float(0.5 * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)) / 1.75));
    }
    return out;
}

inline Signal silence(double seconds, int sampleRate)
{
    return Signal(size_t(seconds * sampleRate), 0.0f);
}

inline void append(Signal& to, const Signal& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// A phrase of separated notes: each `noteSeconds` of tone then `gapSeconds` of silence.
inline Signal phrase(const std::vector<int>& notes, double noteSeconds, double gapSeconds, int sampleRate,
                     float amplitude)
{
    Signal out;
    for (int note : notes)
    {
        append(out, tone(note, noteSeconds, sampleRate, amplitude));
        append(out, silence(gapSeconds, sampleRate));
    }
    return out;
}

// ---- Plucked strings -----------------------------------------------------------------------------

// One Karplus-Strong pluck: a noise burst circulating through a delay line with a damped two-tap
// average, like a plucked string.
inline Signal pluck(int note, double seconds, int sampleRate, float amplitude, uint32_t seed)
{
    const double hz = noteFrequency(note);
    const size_t period = size_t(std::lround(sampleRate / hz));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> burst(-amplitude, amplitude);
    Signal line(period);
    for (float& s : line)
        s = burst(rng);
    Signal out(size_t(seconds * sampleRate));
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

// Plucks `notes[i]` every `spacing` seconds after `lead` seconds of silence; the result is `seconds`
// long. Each note rings `ring` seconds (until the next with ring = spacing), every third one softer;
// with `fade` each dies away linearly over its ring instead.
inline Signal plucks(const std::vector<int>& notes, double lead, double spacing, double ring, double seconds,
                     int sampleRate, float amplitude, bool fade)
{
    Signal out(size_t(seconds * sampleRate), 0.0f);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const size_t start = size_t((lead + double(i) * spacing) * sampleRate);
        const float level = fade ? amplitude : amplitude * (i % 3 == 1 ? 0.6f : 1.0f);
        const auto note = pluck(notes[i], ring, sampleRate, level, uint32_t(17 + i));
        for (size_t j = 0; j < note.size() && start + j < out.size(); ++j)
            out[start + j] = fade ? note[j] * float(1.0 - double(j) / double(note.size())) : note[j];
    }
    return out;
}

// Plucks `notes[i]` every `spacing` seconds (each rings until the next, every third one softer), with
// `lead` seconds of silence first; the result is `seconds` long.
inline Signal pluckedPhrase(const std::vector<int>& notes, double lead, double spacing, double seconds,
                            int sampleRate, float amplitude)
{
    return plucks(notes, lead, spacing, spacing, seconds, sampleRate, amplitude, false);
}

// Five seconds of clear guitar-range notes, one every 0.45 s.
inline Signal clearNotes(int sampleRate)
{
    return pluckedPhrase({40, 45, 50, 55, 59, 64, 62, 57, 52, 47}, 0.2, 0.45, 5.0, sampleRate, 0.5f);
}

// Adds white noise of the given peak amplitude.
inline Signal withNoise(Signal signal, float amplitude, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    for (float& s : signal)
        s += noise(rng);
    return signal;
}

// The guitar-range notes of clearNotes() at `spacing`, each dying away within `ring` seconds, over a
// constant noise floor: between notes the tracker keeps starting attack windows that find nothing.
inline Signal staccatoInNoise(double lead, double spacing, double ring, double seconds, int sampleRate,
                              float noiseLevel)
{
    return withNoise(plucks({40, 45, 50, 55, 59, 64, 62, 57, 52, 47}, lead, spacing, ring, seconds,
                            sampleRate, 0.4f, true),
                     noiseLevel, 5);
}
} // namespace signals

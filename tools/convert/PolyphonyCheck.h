#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Finds stretches of input that sound several notes at once: the tracker follows one note, and a
// chord comes out as one note, often an octave or two below its root. Each look takes a window of
// input while the tracker holds a note and compares the level at that note's first harmonics with
// the level between them: a chord's other notes fall between them (a third above the root at 1.25),
// or, when the note is a common period below the chord, its own lowest harmonics are missing.
class PolyphonyCheck
{
  public:
    // Looks every `hop` samples while a note sounds.
    static constexpr int hop = 4096;

    explicit PolyphonyCheck(int sampleRate) : rate(sampleRate) {}

    // The window a look at `note` takes, in samples: long enough to tell its harmonics from what lies
    // between them; 0 when the note is too low to tell.
    int windowFor(int note) const;

    // Looks at windowFor(note) samples starting at input sample `start`, where the pitch lies `cents`
    // from the note. Only a steady pitch is looked at: a bend moves the harmonics between the note's.
    static constexpr float steadyCents = 30.0f;
    void look(const float* samples, int note, float cents, int64_t start);

    // The polyphonic stretches, "0.50-2.10 s, 3.00-3.80 s"; empty when there are none.
    juce::String stretches() const;

  private:
    bool soundsSeveral(const float* samples, int count, double hz);

    struct Stretch
    {
        int64_t start = 0, end = 0;
        int looks = 0;
    };

    int rate;
    std::vector<Stretch> found;
    std::vector<float> windowed, hann;
};

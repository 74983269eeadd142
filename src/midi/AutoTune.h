#pragma once

#include <array>
#include <cstddef>

// The scale that auto tune pulls notes onto, and the harmony intervals counted
// in steps of that scale. Keys: 1 off, 2 … 13 = C … B. Modes: 1 chromatic,
// 2 … 8 = Major, Dorian, Phrygian, Lydian, Mixolydian, Minor, Locrian.
// Audio thread only; plain fixed-size tables, nothing allocates.
class AutoTune
{
  public:
    static constexpr int keyOff = 1;
    static constexpr int chromatic = 1;
    static constexpr int maxScaleSize = 12;

    // Where a pitch class lands: move it by `offset` semitones; `index` is the
    // scale note it lands on, the start of any harmony interval.
    struct Placement
    {
        int offset;
        int index;
    };

    // Rebuilds the tables for a key and mode. A mode outside 1 … 8 keeps the
    // previous scale.
    void build(int key, int mode);

    // The scale note that pitch class `pc` (0 … 11) moves to: itself when it is
    // in the scale, else the next scale note above, or, when none lies above,
    // the scale's lowest pitch class within the same octave.
    Placement place(int pc) const;

    // Semitones from scale note `index` to the note `steps` scale steps away:
    // ±1 is the note itself, 2 the next scale note up, 3 a third in a
    // seven-note scale. Below the note the same upward steps are subtracted.
    int harmonyOffset(int index, int steps) const;

    int size() const { return scaleSize; }
    int note(int index) const { return scaleNotes[std::size_t(index)]; }
    int step(int index) const { return scaleSteps[std::size_t(index)]; }

  private:
    // The major scale; the seven modes are its rotations.
    static constexpr std::array<int, 7> modeSteps{2, 2, 1, 2, 2, 2, 1};

    // C major until the first valid build.
    std::array<int, maxScaleSize> scaleNotes{0, 2, 4, 5, 7, 9, 11};
    std::array<int, maxScaleSize> scaleSteps{2, 2, 1, 2, 2, 2, 1};
    int scaleSize = 7;
};

/*
 * Builds a scale as two parallel tables, its pitch classes and the semitone step from each note to
 * the next. place() snaps a pitch class onto the scale, and harmonyOffset() sums steps from the
 * landing index to find a harmony interval.
 */
#include "midi/AutoTune.h"

#include <cstdlib>

void AutoTune::build(int key, int mode)
{
    // Keys count from 2 for C, so key 4 gives root 2 (D).
    const int root = key - 2;
    if (mode == chromatic)
    {
        // Left unreduced on purpose: with any root but C the top notes lie
        // above 11 and never match, so those pitch classes move up or wrap.
        scaleSize = 12;
        for (int j = 0; j < 12; ++j)
        {
            scaleNotes[size_t(j)] = root + j;
            scaleSteps[size_t(j)] = 1;
        }
        return;
    }
    if (mode < 2 || mode > 8)
        return;

    scaleSize = 7;
    for (int j = 0; j < 7; ++j)
        scaleSteps[size_t(j)] = modeSteps[size_t((mode - 2 + j) % 7)];
    scaleNotes[0] = root;
    // Each note is the one before plus its step, wrapped to 0..11: D major gives 2,4,6,7,9,11,1.
    for (int j = 0; j < 6; ++j)
        scaleNotes[size_t(j + 1)] = (scaleNotes[size_t(j)] + scaleSteps[size_t(j)]) % 12;
}

AutoTune::Placement AutoTune::place(int pc) const
{
    bool haveAbove = false;
    int above = 0;
    int aboveIndex = 0;
    int lowest = 11;
    int lowestIndex = 0;
    for (int j = 0; j < scaleSize; ++j)
    {
        const int candidate = scaleNotes[size_t(j)];
        if (candidate == pc)
            return {0, j};
        // In D major pc 0 is not in the scale, and 1 is the nearest note above it, so it moves up
        // one semitone.
        if (candidate > pc && (!haveAbove || candidate < above))
        {
            haveAbove = true;
            above = candidate;
            aboveIndex = j;
        }
        if (candidate < lowest)
        {
            lowest = candidate;
            lowestIndex = j;
        }
    }
    if (haveAbove)
        return {above - pc, aboveIndex};
    return {lowest - pc, lowestIndex};
}

int AutoTune::harmonyOffset(int index, int steps) const
{
    if (steps == 0 || scaleSize <= 0)
        return 0;
    // Steps of ±1 sum nothing. In C major from index 0, steps 3 sums 2+2 = 4 semitones, and -3
    // gives -4.
    const int count = std::abs(steps) - 1;
    int sum = 0;
    for (int t = 0; t < count; ++t)
        sum += scaleSteps[size_t(((index + t) % scaleSize + scaleSize) % scaleSize)];
    return steps > 0 ? sum : -sum;
}

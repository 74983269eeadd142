#pragma once

#include <cstdint>
#include <vector>

// Causal resampler from the input rate to the learned ear's analysis rate: a windowed sinc whose
// phases are tabled in prepare(). Output n lies at input position n * rate / 16000 and is made once
// the input has reached a few analysis samples past it, so it lags the input by about half a
// millisecond.
class EarResampler
{
  public:
    // False for rates the table cannot serve (below 8 kHz).
    bool prepare(int inputRate);

    // Forgets the input heard so far.
    void reset();

    // Takes one input sample; writes the outputs it completes to out (at most two, for inputs below
    // the analysis rate) and returns how many.
    int push(float x, float* out);

    // Input samples either side of an output's position that its sum reaches.
    int halfWidth() const { return half; }

  private:
    int rate = 0;
    int half = 0;
    int phases = 0;
    std::vector<float> table; // phases x 2 * half taps
    // Input ring, stored twice in a row so that the taps never wrap.
    std::vector<float> ring;
    int ringSize = 0;
    int writeIndex = 0;
    int64_t inputCount = 0;
    // The next output: input index of the sample before its position, and the remainder of that
    // position in units of 1 / analysis rate.
    int64_t nextBase = 0;
    int64_t nextRemainder = 0;
};

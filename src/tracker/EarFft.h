#pragma once

#include <vector>

// Magnitude spectrum of a real frame of a power-of-two length, through a complex transform of half
// that length, in double precision. Tables are built in prepare(); magnitudes() does not allocate.
class EarFft
{
  public:
    void prepare(int size);
    int size() const { return n; }

    // |X[k]| for k = 0 .. size / 2 of the size samples in frame.
    void magnitudes(const float* frame, float* out);

  private:
    int n = 0;
    std::vector<double> re, im;
    // Twiddles of every stage one after another, so each stage reads its own contiguously.
    std::vector<double> twiddleRe, twiddleIm;
    std::vector<double> unpackRe, unpackIm; // e^{-2 pi i k / n}, k <= n / 2
    std::vector<int> reversed;
};

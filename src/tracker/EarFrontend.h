#pragma once

#include "tracker/EarFft.h"
#include "tracker/EarLayout.h"

#include <array>
#include <vector>

// The learned ear's features: every hop, log-frequency spectra of three lengths ending at the newest
// analysis sample, relative to the hop's loudest value, and each length's loudest value as a level.
class EarFrontend
{
  public:
    void prepare();

    // Forgets the samples heard so far.
    void reset();

    // Takes one analysis-rate sample; true when it completes a hop, whose features are then ready.
    bool push(float y);

    // spectra()[w * kNumBins + k]: window w, log-frequency bin k, in [-1, 1].
    const float* spectra() const { return spectrumValues.data(); }
    const float* levels() const { return levelValues.data(); }
    // The longest window's FFT magnitudes (bins of kAnalysisRate / kLongestWindow Hz) of the last hop.
    const float* longMagnitudes() const { return windows[ear::kNumWindows - 1].magnitudes.data(); }

    // How far in cents the partials of a note lie from their equal-tempered places (A4 = 440 Hz), from
    // the last hop's longest spectrum: each of the first few harmonics' peak, interpolated, weighted by
    // its height. NaN when no harmonic stands out.
    float centsOff(int note) const;

  private:
    struct Window
    {
        std::vector<float> shape;
        std::vector<float> frame;
        std::vector<float> magnitudes;
        std::vector<int> binIndex;
        std::vector<float> binFraction;
        EarFft fft;
    };
    std::array<Window, ear::kNumWindows> windows;
    std::vector<float> ring; // the newest kLongestWindow samples, stored twice
    int writeIndex = 0;
    int inHop = 0;
    std::array<float, ear::kNumWindows * ear::kNumBins> spectrumValues{};
    std::array<float, ear::kNumWindows> levelValues{};

    void analyse();
};

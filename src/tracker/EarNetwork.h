#pragma once

#include "tracker/EarLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The learned ear's network, one hop at a time: a layer shared by every note over its stacked
// harmonics, a mixing layer, a GRU and the output layer, plus each note's own evidence straight to its
// logit (tools/train-ear.py trains the same).
class EarNetwork
{
  public:
    static constexpr uint32_t kMagic = 0x5241454c; // "LEAR"
    static constexpr uint32_t kVersion = 1;

    // Reads weights in the resource's layout: magic, version, tensor count, then per tensor its
    // rows, columns and row-major float32 values, all little-endian. False if anything disagrees.
    bool load(const unsigned char* data, std::size_t size);

    // Forgets everything heard.
    void reset() { state.fill(0.0f); }

    // One hop: the front end's spectra and levels in, kOutputs logits out.
    void run(const float* spectra, const float* levels, float* outputs);

  private:
    std::vector<float> noteWeights, noteBias, mixWeights, mixBias;
    std::vector<float> inputWeights, stateWeights, inputBias, stateBias;
    std::vector<float> outWeights, outBias, directWeights, directBias;
    // Spectrum index of every note's inputs, -1 where the harmonic lies outside the spectrum.
    std::vector<int> gatherIndex;
    std::array<float, ear::kRecurrent> state{};
    std::array<float, ear::kNoteInputs> noteIn{};
    std::array<float, ear::kMixInputs> mixIn{};
    std::array<float, ear::kMixHidden> mixed{};
    std::array<float, 3 * ear::kRecurrent> fromInput{}, fromState{};
};

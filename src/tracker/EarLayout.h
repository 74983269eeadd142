#pragma once

// Shapes shared by the learned ear's front end, network and weights (tools/ear_features.py and
// tools/train-ear.py hold the same numbers).
namespace ear
{
// Everything is analysed at one rate, so the network hears the same thing at every input rate.
constexpr int kAnalysisRate = 16000;
constexpr int kHop = 64; // 4 ms
constexpr int kNumWindows = 3;
constexpr int kWindowLengths[kNumWindows] = {256, 512, 1024};
constexpr int kLongestWindow = 1024;
// Samples at the newest end of each window over which it falls to zero.
constexpr int kWindowFall = 32;
constexpr int kBinsPerSemitone = 3;
// Log-frequency bin 0 sits on this MIDI note.
constexpr int kLowestBinNote = 27;
constexpr int kNumBins = 276;
constexpr float kMagnitudeFloor = 1e-5f;
// Values more than this far (natural log) below the hop's loudest are clipped.
constexpr float kRelativeFloor = -12.0f;

// Resampler: windowed sinc reaching this many analysis samples either side of each output.
constexpr int kResamplerHalfWidth = 8;
constexpr double kResamplerCutoffHz = 7000.0;
constexpr int kMaxResamplerPhases = 2048;

// Network: notes E1 (MIDI 28) up, harmonics stacked per note.
constexpr int kLowestNote = 28;
constexpr int kNumNotes = 70;
constexpr int kNumHarmonics = 7;
// Offsets in bins of the harmonics 0.5, 1, 2, 3, 4, 5 and 6 above a note's fundamental.
constexpr int kHarmonicOffsets[kNumHarmonics] = {-36, 0, 36, 57, 72, 84, 93};
// Each harmonic's value is the largest of its bin and the one either side.
constexpr int kNeighbours = 3;
constexpr int kNoteInputs = kNumWindows * kNumHarmonics;
constexpr int kNoteHidden = 8;
constexpr int kMixInputs = kNumNotes * kNoteHidden + kNumWindows;
constexpr int kMixHidden = 64;
constexpr int kRecurrent = 64;
// Outputs: onset logit, "no note" logit, then one logit per note.
constexpr int kOutputs = 2 + kNumNotes;
} // namespace ear

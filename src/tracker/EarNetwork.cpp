/*
 * Loads the learned ear's weights from a little-endian blob and runs the network one hop at a
 * time. load() checks the header, reads twelve tensors in a fixed order, each against its expected
 * shape, and precomputes for every note the spectrum indices of its harmonics' neighbouring bins.
 * run() gathers each note's inputs through those indices and passes them through the shared note
 * layer, the mixing layer and the GRU, then writes the logits. The GRU's state persists between
 * calls until reset(). load() must succeed before run() is called.
 */
#include "tracker/EarNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// out[0..n) += sum over j of weights[j * n ..] * in[j]: column by column, so the inner loop runs
// over independent outputs and vectorises without reordering any sum.
template <int n> void accumulate(float* out, const float* weights, const float* in, int inputs)
{
    for (int j = 0; j < inputs; ++j)
    {
        const float x = in[j];
        // A zero input adds nothing to any output, so its whole row is skipped.
        if (x == 0.0f)
            continue;
        // Row j of an inputs × n row-major matrix holds input j's weight to every output.
        const float* column = weights + j * n;
        for (int i = 0; i < n; ++i)
            out[i] += column[i] * x;
    }
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

struct Reader
{
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;

    bool word(uint32_t& value)
    {
        // Written as a test on the remaining bytes, which cannot wrap because at never passes
        // size.
        if (size - at < 4)
            return false;
        value = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }

    bool tensor(std::vector<float>& out, uint32_t rows, uint32_t cols)
    {
        uint32_t r = 0, c = 0;
        if (!word(r) || !word(c) || r != rows || c != cols)
            return false;
        const std::size_t count = std::size_t(rows) * cols;
        // The remaining length is checked before resizing, so a wrong header cannot make the loop
        // read past the end; the words read inside the loop therefore need no check.
        if ((size - at) / 4 < count)
            return false;
        out.resize(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            uint32_t bits = 0;
            word(bits);
            // The 32 bits are taken as the float's own representation.
            std::memcpy(&out[i], &bits, 4);
        }
        return true;
    }
};
} // namespace

bool EarNetwork::load(const unsigned char* data, std::size_t size)
{
    using namespace ear;
    Reader in{data, size};
    uint32_t magic = 0, version = 0, count = 0;
    // Exactly twelve tensors, matching the twelve reads below.
    if (!in.word(magic) || magic != kMagic || !in.word(version) || version != kVersion || !in.word(count) ||
        count != 12)
        return false;
    const bool ok = in.tensor(noteWeights, kNoteInputs, kNoteHidden) && in.tensor(noteBias, 1, kNoteHidden) &&
                    in.tensor(mixWeights, kMixInputs, kMixHidden) && in.tensor(mixBias, 1, kMixHidden) &&
                    in.tensor(inputWeights, kMixHidden, 3 * kRecurrent) &&
                    in.tensor(stateWeights, kRecurrent, 3 * kRecurrent) &&
                    in.tensor(inputBias, 1, 3 * kRecurrent) && in.tensor(stateBias, 1, 3 * kRecurrent) &&
                    in.tensor(outWeights, kRecurrent, kOutputs) && in.tensor(outBias, 1, kOutputs) &&
                    in.tensor(directWeights, kNoteHidden, 1) && in.tensor(directBias, 1, kNumNotes);
    // Bytes left over after the last tensor also reject the blob.
    if (!ok || in.at != size)
        return false;

    gatherIndex.resize(size_t(kNumNotes) * kNoteInputs * kNeighbours);
    for (int p = 0; p < kNumNotes; ++p)
    {
        // Log-frequency bin of the note's fundamental. Note p = 0 is MIDI 28, one semitone above
        // bin 0, so its centre is bin 3.
        const int centre = (kLowestNote + p - kLowestBinNote) * kBinsPerSemitone;
        int j = 0;
        for (int w = 0; w < kNumWindows; ++w)
            for (int h = 0; h < kNumHarmonics; ++h)
                for (int o = -1; o <= 1; ++o)
                {
                    const int bin = centre + kHarmonicOffsets[h] + o;
                    // Entries run window by window, then harmonic by harmonic, then over the three
                    // neighbours, so each group of three feeds one noteIn value. For note 0 the
                    // half harmonic lands at bins -34 to -32 and gets -1.
                    gatherIndex[size_t(p * kNoteInputs * kNeighbours + j++)] =
                        bin >= 0 && bin < kNumBins ? w * kNumBins + bin : -1;
                }
    }
    reset();
    return true;
}

void EarNetwork::run(const float* spectra, const float* levels, float* outputs)
{
    using namespace ear;
    for (int p = 0; p < kNumNotes; ++p)
    {
        const int* index = gatherIndex.data() + p * kNoteInputs * kNeighbours;
        for (int j = 0; j < kNoteInputs; ++j)
        {
            // -1 is the lowest value the front end produces, so a missing bin counts as the
            // quietest possible.
            float v = -1.0f;
            for (int o = 0; o < kNeighbours; ++o)
            {
                const int i = index[j * kNeighbours + o];
                v = std::max(v, i >= 0 ? spectra[i] : -1.0f);
            }
            noteIn[size_t(j)] = v;
        }
        // Each note's hidden values go straight into its slot of mixIn, which the direct path
        // reads again after the GRU.
        float* hidden = mixIn.data() + p * kNoteHidden;
        std::memcpy(hidden, noteBias.data(), sizeof(float) * kNoteHidden);
        // The same weights serve every note, so each input position means the same harmonic and
        // window for all notes.
        accumulate<kNoteHidden>(hidden, noteWeights.data(), noteIn.data(), kNoteInputs);
        for (int i = 0; i < kNoteHidden; ++i)
            hidden[i] = hidden[i] > 0.0f ? hidden[i] : 0.0f;
    }
    for (int w = 0; w < kNumWindows; ++w)
        mixIn[size_t(kNumNotes * kNoteHidden + w)] = levels[w];

    std::memcpy(mixed.data(), mixBias.data(), sizeof(mixed));
    accumulate<kMixHidden>(mixed.data(), mixWeights.data(), mixIn.data(), kMixInputs);
    for (float& v : mixed)
        v = v > 0.0f ? v : 0.0f;

    std::memcpy(fromInput.data(), inputBias.data(), sizeof(fromInput));
    accumulate<3 * kRecurrent>(fromInput.data(), inputWeights.data(), mixed.data(), kMixHidden);
    // The state's part is kept apart from the input's because the reset gate scales only the state
    // part of the new gate.
    std::memcpy(fromState.data(), stateBias.data(), sizeof(fromState));
    accumulate<3 * kRecurrent>(fromState.data(), stateWeights.data(), state.data(), kRecurrent);
    // Gates in the order reset, update, new, as the trainer's GRU has them.
    for (int i = 0; i < kRecurrent; ++i)
    {
        const float r = sigmoid(fromInput[size_t(i)] + fromState[size_t(i)]);
        const float z = sigmoid(fromInput[size_t(kRecurrent + i)] + fromState[size_t(kRecurrent + i)]);
        const float n =
            std::tanh(fromInput[size_t(2 * kRecurrent + i)] + r * fromState[size_t(2 * kRecurrent + i)]);
        // State can be overwritten in place, because fromState already holds everything the old
        // state contributes.
        state[size_t(i)] = (1.0f - z) * n + z * state[size_t(i)];
    }

    std::memcpy(outputs, outBias.data(), sizeof(float) * kOutputs);
    accumulate<kOutputs>(outputs, outWeights.data(), state.data(), kRecurrent);
    // Each note's own evidence, straight to its logit.
    for (int p = 0; p < kNumNotes; ++p)
    {
        const float* hidden = mixIn.data() + p * kNoteHidden;
        float direct = 0.0f;
        for (int c = 0; c < kNoteHidden; ++c)
            direct += hidden[c] * directWeights[size_t(c)];
        outputs[2 + p] += direct + directBias[size_t(p)];
    }
}

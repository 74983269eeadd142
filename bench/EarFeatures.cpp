// Writes the learned ear's features of WAV files as the tracker library computes them, for the
// trainer (tools/train-ear.py --features-tool): much faster than its numpy twin, and the same
// numbers (the parity fixture checks that the two agree).
//
//   ludra_ear_features IN.wav OUT.f32 [IN.wav OUT.f32 ...]
//
// OUT.f32: float32 values, per hop the spectra (windows x bins) then the levels.
#include "WavReader.h"
#include "tracker/EarFrontend.h"
#include "tracker/EarResampler.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc < 3 || argc % 2 == 0)
    {
        std::fprintf(stderr, "usage: ludra_ear_features IN.wav OUT.f32 ...\n");
        return 2;
    }
    for (int a = 1; a + 1 < argc; a += 2)
    {
        int rate = 0;
        std::vector<float> x;
        if (!readWavFirstChannel(argv[a], rate, x))
        {
            std::fprintf(stderr, "cannot read '%s'\n", argv[a]);
            return 1;
        }
        EarResampler resampler;
        EarFrontend front;
        if (!resampler.prepare(rate))
            return 1;
        front.prepare();
        FILE* out = std::fopen(argv[a + 1], "wb");
        if (out == nullptr)
            return 1;
        for (float v : x)
        {
            float y[2];
            const int made = resampler.push(v, y);
            for (int i = 0; i < made; ++i)
                if (front.push(y[i]))
                {
                    std::fwrite(front.spectra(), sizeof(float), ear::kNumWindows * ear::kNumBins, out);
                    std::fwrite(front.levels(), sizeof(float), ear::kNumWindows, out);
                }
        }
        std::fclose(out);
    }
    return 0;
}

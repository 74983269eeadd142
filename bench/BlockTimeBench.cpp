// Worst-case block time of the whole engine, as a plug-in host's audio thread sees it: the example
// guitar phrase (taken as 48 kHz, three times over) through the processor in 64- and 256-frame
// blocks, each block timed. Prints, for each analysis, the median, 99th and 99.9th percentile and
// the largest block time, in microseconds and as a share of the block's period, and where the
// largest fell. The goal, for the default analysis at 64 frames: 99.9th percentile under 10% and
// largest under 25% of the period.
//
//   ludra_block_time_bench [PHRASE.wav]
#include "WavReader.h"
#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int rate = 48000;

// One row per choice of the analysis; a new analysis is one more row.
struct Analysis
{
    const char* name;
    std::function<void(LudraAudioProcessor&)> choose;
    bool isDefault;
};

const std::vector<Analysis>& analyses()
{
    static const std::vector<Analysis> list{
        {"FILTER off", [](LudraAudioProcessor& p) { p.setParameterValue(ParameterSet::convFilter, 0.0f); },
         false},
        {"FILTER", [](LudraAudioProcessor& p) { p.setParameterValue(ParameterSet::convFilter, 1.0f); }, true},
    };
    return list;
}

struct Times
{
    double median, p99, p999, max;
    double maxAtSeconds;
};

double percentile(std::vector<double> sorted, double p)
{
    const auto index = size_t(std::min(double(sorted.size() - 1), p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

Times measure(const Analysis& analysis, const std::vector<float>& input, int block, const juce::File& folder)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none, folder,
                                  LudraAudioProcessor::LockFile::never);
    analysis.choose(processor);
    processor.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);

    std::vector<double> micros;
    micros.reserve(input.size() / size_t(block) + 1);
    size_t worstBlock = 0;
    for (int pass = 0; pass < 2; ++pass) // the first pass warms the caches and the sampler up
    {
        micros.clear();
        for (size_t start = 0; start + size_t(block) <= input.size(); start += size_t(block))
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input.data() + start, block);
            midi.clear();
            const auto t0 = std::chrono::steady_clock::now();
            processor.processBlock(buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        worstBlock = size_t(std::max_element(micros.begin(), micros.end()) - micros.begin());
    }
    const double worst = micros[worstBlock];
    std::sort(micros.begin(), micros.end());
    return {percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 0.999), worst,
            double(worstBlock) * block / rate};
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const std::string phrasePath = argc > 1 ? argv[1] : LUDRA_EXAMPLES_DIR "/guitar-phrase.wav";
    int fileRate = 0;
    std::vector<float> phrase;
    if (!readWavFirstChannel(phrasePath, fileRate, phrase) || phrase.empty())
    {
        std::fprintf(stderr, "cannot read %s\n", phrasePath.c_str());
        return 1;
    }
    std::vector<float> input;
    for (int i = 0; i < 3; ++i)
        input.insert(input.end(), phrase.begin(), phrase.end());
    // Presets are never written; the folder only has to exist as a name.
    const juce::TemporaryFile folder;

    std::printf("Block time of the engine at %d Hz, %.1f s of guitar (%s)\n", rate,
                double(input.size()) / rate, phrasePath.c_str());
    std::printf("%-12s %6s %9s %9s %9s %9s %9s %8s %8s %9s\n", "analysis", "frames", "period_us", "median_us",
                "p99_us", "p99.9_us", "max_us", "p99.9/T", "max/T", "max at s");
    bool met = true;
    for (const auto& analysis : analyses())
        for (const int block : {64, 256})
        {
            const auto t = measure(analysis, input, block, folder.getFile());
            const double period = 1.0e6 * block / rate;
            std::printf("%-12s %6d %9.1f %9.1f %9.1f %9.1f %9.1f %7.1f%% %7.1f%% %9.3f\n", analysis.name,
                        block, period, t.median, t.p99, t.p999, t.max, 100.0 * t.p999 / period,
                        100.0 * t.max / period, t.maxAtSeconds);
            if (analysis.isDefault && block == 64)
                met = t.p999 < 0.10 * period && t.max < 0.25 * period;
        }
    std::printf(
        "default analysis at 64 frames: %s (99.9th percentile < 10%%, largest < 25%% of the period)\n",
        met ? "goal met" : "goal NOT met");
    return 0;
}

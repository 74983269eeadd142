// Worst-case block time of the whole engine, as a plug-in host's audio thread sees it: the example
// guitar phrase (taken as 48 kHz, twice over) through the processor in 64- and 256-frame blocks,
// each block timed, its least time over five runs. Prints, for each analysis, the median, 99th and
// 99.9th percentile and the largest block time, in microseconds and as a share of the block's
// period, and where the largest fell. Each block is timed twice: by the wall clock (what a host's
// deadline sees) and by the thread's processor time (the engine's own work). The least of five runs
// leaves out what other programs did to any one run. The goal, for the default analysis at 64
// frames: 99.9th percentile under 10% and largest under 25% of the period.
//
//   ludra_block_time_bench [PHRASE.wav]
#include "WavReader.h"
#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

double percentile(const std::vector<double>& sorted, double p)
{
    const auto index = size_t(std::min(double(sorted.size() - 1), p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

struct Times
{
    double median, p99, p999, max;
    double maxAtSeconds;
};

double threadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1.0e6 + double(t.tv_nsec) * 1.0e-3;
}

Times summarise(std::vector<double> micros, int block)
{
    const auto worst = size_t(std::max_element(micros.begin(), micros.end()) - micros.begin());
    const double largest = micros[worst];
    std::sort(micros.begin(), micros.end());
    return {percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 0.999), largest,
            double(worst) * block / rate};
}

// Wall-clock and processor times of every block: each block's least over several runs from the
// start, so that what other programs did to one run does not count as the engine's.
std::pair<Times, Times> measure(const Analysis& analysis, const std::vector<float>& input, int block,
                                const juce::File& folder)
{
    constexpr int runs = 5;
    const size_t blocks = input.size() / size_t(block);
    std::vector<double> wall(blocks, 1.0e30), cpu(blocks, 1.0e30);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    for (int run = 0; run <= runs; ++run) // the first run warms the caches and the sampler up
    {
        LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none, folder,
                                      LudraAudioProcessor::LockFile::never);
        analysis.choose(processor);
        processor.prepareToPlay(rate, block);
        for (size_t b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input.data() + b * size_t(block), block);
            midi.clear();
            const double c0 = threadMicros();
            const auto t0 = std::chrono::steady_clock::now();
            processor.processBlock(buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            if (run == 0)
                continue;
            cpu[b] = std::min(cpu[b], threadMicros() - c0);
            wall[b] = std::min(wall[b], std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    return {summarise(wall, block), summarise(cpu, block)};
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
    for (int i = 0; i < 2; ++i)
        input.insert(input.end(), phrase.begin(), phrase.end());
    // Presets are never written; the folder only has to exist as a name.
    const juce::TemporaryFile folder;

    std::printf("Block time of the engine at %d Hz, %.1f s of guitar (%s)\n", rate,
                double(input.size()) / rate, phrasePath.c_str());
    std::printf("%-12s %6s %-5s %9s %9s %9s %9s %9s %8s %8s %9s\n", "analysis", "frames", "clock",
                "period_us", "median_us", "p99_us", "p99.9_us", "max_us", "p99.9/T", "max/T", "max at s");
    bool met = true;
    for (const auto& analysis : analyses())
        for (const int block : {64, 256})
        {
            const auto [wall, cpu] = measure(analysis, input, block, folder.getFile());
            const double period = 1.0e6 * block / rate;
            for (const auto& [clock, t] : {std::pair{"wall", wall}, std::pair{"cpu", cpu}})
                std::printf("%-12s %6d %-5s %9.1f %9.1f %9.1f %9.1f %9.1f %7.1f%% %7.1f%% %9.3f\n",
                            analysis.name, block, clock, period, t.median, t.p99, t.p999, t.max,
                            100.0 * t.p999 / period, 100.0 * t.max / period, t.maxAtSeconds);
            if (analysis.isDefault && block == 64)
                met = cpu.p999 < 0.10 * period && cpu.max < 0.25 * period;
        }
    std::printf("default analysis at 64 frames, processor time: %s (99.9th percentile < 10%%, largest < 25%% "
                "of the period)\n",
                met ? "goal met" : "goal NOT met");
    return 0;
}

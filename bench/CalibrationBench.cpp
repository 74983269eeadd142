// Time of the calibration analysis, which stalls the audio callback while it runs: five seconds of
// clearly plucked notes (the usual case) and five seconds of short notes over a noise floor (between
// notes the tracker keeps analysing attacks that find nothing, the slowest input found). For
// comparison, the same analysis with one plain tracker run per candidate.
#include "tracker/AutoSetup.h"

#include "Signals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int kRate = 44100;

std::vector<float> plucked()
{
    return signals::clearNotes(kRate);
}

std::vector<float> noisy()
{
    return signals::staccatoInNoise(0.2, 0.45, 0.15, 5.0, kRate, 0.008f);
}

// The analysis in its plain form: one offline run per candidate.
AutoSetupResult plainAnalysis(const AutoSetup& setup)
{
    const auto reference = detectNoteOns(setup, AutoSetup::kReferenceDelayMs, AutoSetup::kReferenceGain);
    if (reference.empty())
        return {};
    float bestDelay = AutoSetup::kFallbackDelayMs, bestGain = AutoSetup::kFallbackGain, bestScore = -1.0f;
    auto consider = [&](float delay, float gain)
    {
        const float s = scoreDetections(reference, detectNoteOns(setup, delay, gain), setup.sampleRate);
        if (replacesBest(s, delay, bestScore, bestDelay))
        {
            bestDelay = delay;
            bestGain = gain;
            bestScore = s;
        }
    };
    for (float delay : AutoSetup::kGridDelaysMs)
        for (float gain : AutoSetup::kGridGains)
            consider(delay, gain);
    for (float offset : AutoSetup::kFineOffsetsMs)
    {
        const float delay = bestDelay + offset;
        if (delay >= AutoSetup::kMinDelayMs && delay <= AutoSetup::kMaxDelayMs)
            consider(delay, bestGain);
    }
    return {bestDelay, bestGain, bestScore > AutoSetup::kSuccessScore};
}

void runAnalysis(benchmark::State& state, const std::vector<float>& input, bool plain)
{
    AutoSetup setup;
    setup.recording = input;
    AutoSetupResult result;
    for (auto _ : state)
    {
        if (plain)
        {
            result = plainAnalysis(setup);
        }
        else
        {
            setup.analyse();
            result = {setup.resultLatency, setup.resultGain, setup.success};
        }
        benchmark::DoNotOptimize(result);
    }
    // Guard against the input drifting away from the case it is meant to measure.
    if (!result.success)
        state.SkipWithError("the calibration failed: the input no longer exercises the whole search");
    state.counters["latencyMs"] = result.latency;
    state.counters["gain"] = result.gain;
}

void BM_AnalysePlucked(benchmark::State& state)
{
    static const std::vector<float> input = plucked();
    runAnalysis(state, input, false);
}

void BM_AnalyseNoisy(benchmark::State& state)
{
    static const std::vector<float> input = noisy();
    runAnalysis(state, input, false);
}

void BM_PlainAnalysePlucked(benchmark::State& state)
{
    static const std::vector<float> input = plucked();
    runAnalysis(state, input, true);
}

void BM_PlainAnalyseNoisy(benchmark::State& state)
{
    static const std::vector<float> input = noisy();
    runAnalysis(state, input, true);
}
} // namespace

BENCHMARK(BM_AnalysePlucked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseNoisy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAnalysePlucked)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainAnalyseNoisy)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();

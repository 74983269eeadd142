// Rendering cost of the built-in instruments at 44.1 kHz in 512-sample stereo
// blocks, reported as a multiple of real time ("xRealtime"): ten sustained
// cello voices spread over all four zones plus the reverb (the busiest case
// the sampler has), and the reverb alone running on silence.
#include "sampler/InternalSampler.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// Within five semitones of a root, so every note lasts at least 7.5 s.
constexpr int kNotes[InternalSampler::numVoices] = {43, 48, 53, 57, 62, 65, 70, 74, 79, 86};

int activeVoices(juce::Synthesiser& synth)
{
    int active = 0;
    for (int i = 0; i < synth.getNumVoices(); ++i)
        active += synth.getVoice(i)->isVoiceActive() ? 1 : 0;
    return active;
}

void renderInstrument(benchmark::State& state, int instrument, int voices)
{
    InternalSampler sampler;
    sampler.loadInstrument(instrument);
    sampler.prepare(kRate);
    auto& synth = sampler.getSynthesiser();

    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer start, none;
    for (int v = 0; v < voices; ++v)
        start.addEvent(juce::MidiMessage::noteOn(1, kNotes[v], juce::uint8(100)), v);
    // Notes restart every five seconds, well before the highest one ends.
    const int blocksPerCycle = int(5.0 * kRate / kBlock);

    int64_t blocks = 0;
    int fewestVoices = voices;
    for (auto _ : state)
    {
        const bool restart = blocks % blocksPerCycle == 0;
        if (restart)
            synth.allNotesOff(0, false);
        buffer.clear();
        sampler.render(buffer, restart ? start : none, kBlock);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        if (!restart)
            fewestVoices = std::min(fewestVoices, activeVoices(synth));
        ++blocks;
    }
    if (fewestVoices != voices)
        state.SkipWithError("a voice stopped early: fewer voices than measured");
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(blocks) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_TenCelloVoicesAndReverb(benchmark::State& state)
{
    renderInstrument(state, InternalSampler::cello, InternalSampler::numVoices);
}

void BM_ReverbOnSilence(benchmark::State& state)
{
    renderInstrument(state, 6, 0);
}
} // namespace

BENCHMARK(BM_TenCelloVoicesAndReverb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverbOnSilence)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

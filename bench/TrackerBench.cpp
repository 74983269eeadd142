// Throughput of the note tracker on three kinds of input at 44.1 kHz, reported as a multiple of
// real time ("xRealtime"): a plucked-string phrase (typical playing), white noise (the attack
// analysis restarts all the time: worst case) and a sustained low note with pitch bends on (the
// widest pitch-following range).
#include "tracker/NoteTracker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr int kBlock = 256;

double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Karplus-Strong plucks: a noise burst circulating through a delay line with a damped two-tap
// average, one note every half second.
std::vector<float> pluckedPhrase()
{
    const int notes[] = {40, 45, 50, 55, 59, 64, 62, 57, 52, 47, 43, 38, 69, 74, 81, 88};
    const int noteLength = kRate / 2;
    std::vector<float> out;
    out.reserve(sizeof(notes) / sizeof(notes[0]) * noteLength);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> burst(-0.5f, 0.5f);
    for (int note : notes)
    {
        const int period = static_cast<int>(std::lround(kRate / noteFrequency(note)));
        std::vector<float> line(static_cast<size_t>(period));
        for (float& s : line)
            s = burst(rng);
        size_t pos = 0;
        for (int i = 0; i < noteLength; ++i)
        {
            const size_t next = (pos + 1) % line.size();
            const float y = line[pos];
            line[pos] = 0.498f * (line[pos] + line[next]);
            pos = next;
            out.push_back(y);
        }
    }
    return out;
}

// Quiet enough (mean level about -33 dB re the default level reference) that no note is ever
// accepted, loud enough that every attack window is followed at once by the next.
std::vector<float> whiteNoise()
{
    std::vector<float> out(static_cast<size_t>(kRate) * 4);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.01f, 0.01f);
    for (float& s : out)
        s = dist(rng);
    return out;
}

// Sawtooth with a period of exactly 600 samples (note 38), a whole number of periods long so the
// loop point is seamless and the note never ends.
std::vector<float> sustainedLowNote()
{
    constexpr int period = 600;
    std::vector<float> out(static_cast<size_t>(period) * 300);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3f * (2.0f * static_cast<float>(i % period) / period - 1.0f);
    return out;
}

enum class Expect
{
    Anything,
    NoNotes,
    StillSustaining
};

void runTracker(benchmark::State& state, const std::vector<float>& input, bool bends, Expect expect)
{
    NoteTracker tracker;
    if (!tracker.prepare(kRate))
    {
        state.SkipWithError("prepare failed");
        return;
    }
    tracker.bends.store(bends);
    std::vector<TrackerEvent> events(kBlock * 4);
    int64_t processed = 0;
    int64_t noteOns = 0;
    for (auto _ : state)
    {
        for (size_t start = 0; start < input.size(); start += kBlock)
        {
            const int length = static_cast<int>(std::min<size_t>(kBlock, input.size() - start));
            int numEvents = 0;
            tracker.process(input.data() + start, length, events.data(), numEvents,
                            static_cast<int>(events.size()));
            for (int e = 0; e < numEvents; ++e)
                noteOns += events[static_cast<size_t>(e)].status == 0x90 ? 1 : 0;
        }
        processed += static_cast<int64_t>(input.size());
    }
    // Guard against the input drifting away from the case it is meant to measure.
    if (expect == Expect::NoNotes && noteOns != 0)
        state.SkipWithError("noise started a note: the attack analysis is not running all the time");
    if (expect == Expect::StillSustaining && tracker.getState() != TrackerState::PitchSustain)
        state.SkipWithError("the sustained note ended");
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(processed) / kRate, benchmark::Counter::kIsRate);
}

void BM_PluckedPhrase(benchmark::State& state)
{
    static const std::vector<float> input = pluckedPhrase();
    runTracker(state, input, false, Expect::Anything);
}

void BM_WhiteNoise(benchmark::State& state)
{
    static const std::vector<float> input = whiteNoise();
    runTracker(state, input, false, Expect::NoNotes);
}

void BM_SustainedLowNoteWithBends(benchmark::State& state)
{
    static const std::vector<float> input = sustainedLowNote();
    runTracker(state, input, true, Expect::StillSustaining);
}
} // namespace

BENCHMARK(BM_PluckedPhrase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SustainedLowNoteWithBends)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Throughput of the note tracker on three kinds of input at 44.1 kHz, reported as a multiple of
// real time ("xRealtime"): a plucked-string phrase (typical playing), white noise (the attack
// analysis restarts all the time: worst case) and a sustained low note with pitch bends on (the
// widest pitch-following range).
#include "Signals.h"
#include "tracker/NoteTracker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr int kBlock = 256;

// Karplus-Strong plucks, one note every half second.
std::vector<float> pluckedPhrase()
{
    const std::vector<int> notes = {40, 45, 50, 55, 59, 64, 62, 57, 52, 47, 43, 38, 69, 74, 81, 88};
    return signals::pluckedPhrase(notes, 0.0, 0.5, 0.5 * static_cast<double>(notes.size()), kRate, 0.5f);
}

// Quiet enough (mean level about -33 dB re the default level reference) that no note is ever
// accepted, loud enough that every attack window is followed at once by the next.
std::vector<float> whiteNoise()
{
    return signals::noise(kRate * 4, 0.01f, 11);
}

// Sawtooth with a period of exactly 600 samples (note 38), a whole number of periods long so the
// loop point is seamless and the note never ends.
std::vector<float> sustainedLowNote()
{
    constexpr int period = 600;
    return signals::saw(period, period * 300, 0.3f, 0.0);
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
    NoteTracker::Settings settings;
    settings.bends = bends;
    tracker.apply(settings);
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

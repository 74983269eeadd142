// The learned ear's cost as it runs live: 48 kHz in blocks of 64 frames, each block timed. Prints
// the real-time ratio over the whole run and the median, 99th percentile and largest block time
// against the block's period.
//
//   ludra_ear_bench [SECONDS]
#include "tracker/LearnedTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <time.h>
#include <vector>

namespace
{
// Plucked notes a fifth or so apart, with rests and a little noise, so every path of the decoder runs.
std::vector<float> phrase(int rate, double seconds)
{
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 440.0, 0.0};
    const size_t length = static_cast<size_t>(0.25 * rate);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double f = notes[(i / length) % 8];
        const double t = static_cast<double>(i % length) / rate;
        double v = 0.0;
        for (int h = 1; h <= 6 && f > 0.0; ++h)
            v += 0.3 / h * std::sin(2.0 * 3.14159265358979 * f * h * t);
        x[i] = static_cast<float>(v * std::exp(-4.0 * t)) + noise(random);
    }
    return x;
}
} // namespace

int main(int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    constexpr int kRate = 48000;
    constexpr int kBlock = 64;
    const std::vector<float> input = phrase(kRate, seconds);
    LearnedTracker ear;
    if (!ear.prepare(kRate))
        return 1;
    std::vector<TrackerEvent> events(64);
    std::vector<double> blockSeconds;
    blockSeconds.reserve(input.size() / kBlock + 1);
    int notes = 0;
    // Thread CPU time: on a shared machine the wall clock also counts other programs' turns.
    auto cpuNow = []
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    // The whole run, then every block on its own (reading the clock costs a little each time).
    double cpu = 0.0;
    {
        LearnedTracker whole;
        if (!whole.prepare(kRate))
            return 1;
        const double began = cpuNow();
        for (size_t start = 0; start + kBlock <= input.size(); start += kBlock)
        {
            int count = 0;
            whole.process(input.data() + start, kBlock, events.data(), count,
                          static_cast<int>(events.size()));
        }
        cpu = cpuNow() - began;
    }
    for (size_t start = 0; start + kBlock <= input.size(); start += kBlock)
    {
        const double t0 = cpuNow();
        int count = 0;
        ear.process(input.data() + start, kBlock, events.data(), count, static_cast<int>(events.size()));
        blockSeconds.push_back(cpuNow() - t0);
        for (int e = 0; e < count; ++e)
            notes += events[size_t(e)].status == 0x90 ? 1 : 0;
    }
    std::sort(blockSeconds.begin(), blockSeconds.end());
    const double period = static_cast<double>(kBlock) / kRate;
    auto share = [&](double s) { return 100.0 * s / period; };
    const double median = blockSeconds[blockSeconds.size() / 2];
    const double p99 = blockSeconds[blockSeconds.size() * 99 / 100];
    const double worst = blockSeconds.back();
    std::printf("learned ear, %d Hz, %d-frame blocks, %.0f s of audio, %d notes\n", kRate, kBlock, seconds,
                notes);
    std::printf("real time ratio %.1fx (thread CPU time)\n", seconds / cpu);
    std::printf(
        "block CPU time median %.1f us (%.1f%% of the period), p99 %.1f us (%.1f%%), max %.1f us (%.1f%%)\n",
        median * 1e6, share(median), p99 * 1e6, share(p99), worst * 1e6, share(worst));
    return 0;
}

// With convFilter off the tracker's events must stay exactly what the unfiltered design writes:
// every event, its bytes and its sample index, over a corpus of plucked strings, ringing strings,
// synthetic tones, glides, noise and the bundled example phrase, with bends and legato in all four
// combinations and with the bass range. The stored checksums were recorded from the tracker before
// any filtering existed (the bass range's before its state was made private); a failure prints the
// new values, which must never simply be pasted in.
#include "TrackerTestSupport.h"
#include "WavReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
using namespace trackertest;

using signals::Lcg;

struct Pluck
{
    double start;  // s
    double length; // s until the string is damped; the tail rings on when letRing
    int note;
    float amplitude;
    bool letRing;
};

// Karplus-Strong strings mixed into one signal; a string left ringing overlaps the next note.
Signal pluckedStrings(const std::vector<Pluck>& plucks, double seconds, int rate, uint64_t seed,
                      double noiseLevel = 0.0)
{
    std::vector<double> out(static_cast<size_t>(seconds * rate), 0.0);
    Lcg rng(seed);
    for (const Pluck& p : plucks)
    {
        const double period = rate / noteFrequency(p.note);
        const size_t delay = static_cast<size_t>(period);
        const double frac = period - static_cast<double>(delay);
        std::vector<double> line(delay + 2);
        for (double& v : line)
            v = p.amplitude * rng.symmetric();
        const size_t first = static_cast<size_t>(p.start * rate);
        const size_t damp = first + static_cast<size_t>(p.length * rate);
        size_t pos = 0;
        double gainPerSample = 0.4985;
        for (size_t i = first; i < out.size(); ++i)
        {
            if (i == damp && !p.letRing)
                gainPerSample = 0.47;
            const size_t next = (pos + 1) % line.size();
            const double y = line[pos];
            // Fractional delay by linear interpolation of the averaging filter's taps.
            line[pos] = gainPerSample * ((1.0 + frac) * line[pos] + (1.0 - frac) * line[next]);
            pos = next;
            out[i] += y;
            if (i > damp + static_cast<size_t>(rate) && std::fabs(y) < 1e-6)
                break;
        }
    }
    Signal s(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        s[i] = static_cast<float>(out[i] + noiseLevel * rng.symmetric());
    return s;
}

std::vector<Pluck> scale(int lowest, int count, int step, double spacing, float amplitude, bool letRing)
{
    std::vector<Pluck> plucks;
    for (int i = 0; i < count; ++i)
        plucks.push_back({0.1 + i * spacing, spacing * 0.9, lowest + i * step,
                          amplitude * static_cast<float>(0.4 + 0.6 * ((i * 7) % 5) / 4.0), letRing});
    return plucks;
}

// Sine with vibrato and a slow bend, amplitude fading in and out.
Signal vibratoTone(double hz, double seconds, int rate)
{
    Signal s(static_cast<size_t>(seconds * rate));
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double cents = 30.0 * std::sin(2.0 * kPi * 5.5 * t) + 200.0 * std::min(1.0, t / seconds * 2.0);
        phase += hz * std::pow(2.0, cents / 1200.0) / rate;
        const double envelope = std::min(1.0, t * 20.0) * std::min(1.0, (seconds - t) * 4.0);
        s[i] = static_cast<float>(0.3 * envelope *
                                  (std::sin(2.0 * kPi * phase) + 0.5 * std::sin(4.0 * kPi * phase)));
    }
    return s;
}

Signal readWav(const std::string& path)
{
    int rate = 0;
    Signal s;
    readWavFirstChannel(path, rate, s);
    return s;
}

struct CorpusEntry
{
    const char* name;
    int rate;
    Signal signal;
};

const std::vector<CorpusEntry>& corpus()
{
    static const std::vector<CorpusEntry> entries = []
    {
        std::vector<CorpusEntry> c;
        c.push_back({"example", kRate, readWav(LUDRA_EXAMPLES_DIR "/guitar-phrase.wav")});
        c.push_back(
            {"guitarScale", kRate, pluckedStrings(scale(40, 24, 2, 0.35, 0.5f, false), 9.0, kRate, 1)});
        c.push_back({"letRing", kRate, pluckedStrings(scale(45, 16, 3, 0.3, 0.5f, true), 6.5, kRate, 2)});
        c.push_back(
            {"fastRepeats", kRate, pluckedStrings(scale(52, 30, 0, 0.09, 0.4f, false), 3.5, kRate, 3)});
        c.push_back({"bassLow", kRate, pluckedStrings(scale(23, 20, 1, 0.5, 0.6f, false), 10.5, kRate, 4)});
        c.push_back({"quietInNoise", kRate,
                     pluckedStrings(scale(48, 16, 2, 0.4, 0.05f, false), 7.0, kRate, 5, 0.004)});
        c.push_back({"rate48k", 48000, pluckedStrings(scale(38, 20, 3, 0.3, 0.5f, true), 6.5, 48000, 6)});
        c.push_back({"tones", kRate,
                     concat({saw(200, 13000, 0.3f), silence(3000), saw(150, 9000, 0.1f), saw(150, 9000, 0.3f),
                             glide(220.0, 3.0, 30000, 0.3f), saw(300, 6000, 0.3f, 0.0), noise(20000, 0.01f),
                             sine(25.06, 8000, 0.3f), silence(6000), square(400, 20000, 0.2f),
                             glide(90.0, -4.0, 40000, 0.4f), noise(30000, 0.2f, 9)})});
        c.push_back(
            {"vibrato", kRate, concat({vibratoTone(196.0, 2.0, kRate), vibratoTone(98.0, 2.5, kRate)})});
        return c;
    }();
    return entries;
}

struct Variant
{
    const char* name;
    Settings settings;
    // Above zero: the filter is switched on and off again every this many samples, mid-note.
    int32_t toggleEvery = 0;
};

// Trigger delays are given at 44.1 kHz; -1 keeps the default.
Settings settingsOf(bool bends, bool legato, int32_t triggerDelay, float gain, bool bass = false,
                    bool filter = false)
{
    Settings s;
    s.filter = filter;
    s.bends = bends;
    s.legato = legato;
    s.triggerDelaySamples = triggerDelay;
    s.gain = gain;
    s.bass = bass;
    return s;
}

const Variant kVariants[] = {
    {"plain", settingsOf(false, false, -1, 0.23f)},
    {"legato", settingsOf(false, true, -1, 0.23f)},
    {"bends", settingsOf(true, false, -1, 0.23f)},
    {"both", settingsOf(true, true, -1, 0.23f)},
    {"delay2ms", settingsOf(false, false, 88, 0.3f)},
    {"delay20ms", settingsOf(true, false, 882, 0.15f)},
    {"bass", settingsOf(false, false, -1, 0.23f, true)},
    {"bassBoth", settingsOf(true, true, -1, 0.23f, true)},
    {"toggled", settingsOf(false, false, -1, 0.23f), 4410},
    {"toggledBoth", settingsOf(true, true, -1, 0.23f), 2999},
    {"filtered", settingsOf(false, false, -1, 0.23f, false, true)},
    {"filteredBoth", settingsOf(true, true, -1, 0.23f, false, true)},
};

std::vector<TimedEvent> feedToggling(NoteTracker& tracker, const Signal& signal, int32_t every)
{
    std::vector<TimedEvent> out;
    NoteTracker::Settings settings = tracker.settings();
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(every))
    {
        const size_t end = std::min(signal.size(), start + static_cast<size_t>(every));
        const std::vector<TimedEvent> part = feed(tracker,
                                                  Signal(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                                         signal.begin() + static_cast<std::ptrdiff_t>(end)),
                                                  static_cast<int64_t>(start));
        out.insert(out.end(), part.begin(), part.end());
        settings.filter = !settings.filter;
        tracker.apply(settings);
    }
    return out;
}

struct Digest
{
    size_t events;
    uint64_t hash;
};

Digest digestOf(const std::vector<TimedEvent>& events)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t byte)
    {
        h ^= byte;
        h *= 1099511628211ull;
    };
    for (const TimedEvent& e : events)
    {
        for (int shift = 0; shift < 64; shift += 8)
            mix((static_cast<uint64_t>(e.sample) >> shift) & 0xFF);
        mix(e.status);
        mix(e.data1);
        mix(e.data2);
    }
    return {events.size(), h};
}

struct Golden
{
    const char* signal;
    const char* variant;
    size_t events;
    uint64_t hash;
};

// Recorded from the unfiltered tracker, and from the filtered one for the filtered variants. Those
// with the filter switched mid-note hold notes of both: a note keeps the filter it began with, and
// they follow the filtered design's changes.
const Golden kGolden[] = {
#include "GoldenEvents.inc"
};

TEST(GoldenEventsTest, FilterOffWritesExactlyTheUnfilteredEvents)
{
    ASSERT_GT(corpus().front().signal.size(), 400000u) << "example phrase not found";
    std::string report;
    size_t checked = 0;
    for (const CorpusEntry& entry : corpus())
    {
        for (const Variant& variant : kVariants)
        {
            Settings settings = variant.settings;
            if (settings.triggerDelaySamples >= 0)
                settings.triggerDelaySamples = settings.triggerDelaySamples * entry.rate / kRate;
            auto tracker = makeTracker(settings, entry.rate);
            ASSERT_NE(tracker, nullptr);
            const Digest d =
                digestOf(variant.toggleEvery > 0 ? feedToggling(*tracker, entry.signal, variant.toggleEvery)
                                                 : feed(*tracker, entry.signal));
            char line[160];
            std::snprintf(line, sizeof line, "    {\"%s\", \"%s\", %zu, 0x%016llxull},\n", entry.name,
                          variant.name, d.events, static_cast<unsigned long long>(d.hash));
            report += line;
            bool found = false;
            for (const Golden& g : kGolden)
            {
                if (std::string(g.signal) == entry.name && std::string(g.variant) == variant.name)
                {
                    found = true;
                    ++checked;
                    EXPECT_EQ(d.events, g.events) << entry.name << " / " << variant.name;
                    EXPECT_EQ(d.hash, g.hash) << entry.name << " / " << variant.name;
                }
            }
            EXPECT_TRUE(found) << entry.name << " / " << variant.name << " has no recorded digest";
        }
    }
    EXPECT_EQ(checked, std::size(kGolden));
    if (::testing::Test::HasFailure())
        std::printf("Digests of this build:\n%s", report.c_str());
}
} // namespace

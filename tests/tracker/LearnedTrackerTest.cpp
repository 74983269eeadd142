// The learned ear: the library computes what the trainer computed (features and network outputs of
// the fixture tools/train-ear.py writes beside the weights), and decides the same notes at every rate
// and block size, without allocating.
#include "tracker/LearnedTracker.h"
#include "tracker/EarFrontend.h"
#include "tracker/EarNetwork.h"
#include "tracker/EarResampler.h"
#include "tracker/EarWeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// Holds the decoded fixture. Features are stored only for hops 0, 8, 16 and so on, while outputs
// are stored for every hop.
struct Fixture
{
    int rate = 0;
    int hops = 0;
    std::vector<float> audio;
    std::vector<float> features; // every eighth hop: spectra then levels
    std::vector<float> outputs;  // every hop
};

// Reads the file whole. It starts with four 32-bit words in host byte order (magic, rate, sample
// count, hop count), followed by floats: the audio, then the stored feature rows, then the
// outputs. It returns false on a missing or short file, a wrong magic, or any size other than the
// header plus exactly those floats.
bool readFixture(Fixture& f)
{
    std::ifstream in(LUDRA_TRACKER_DATA_DIR "/ear-fixture.bin", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t i)
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    };
    // A missing file reads as zero bytes, so the length check must come before word(0) reads its
    // four bytes.
    if (bytes.size() < 16 || word(0) != EarNetwork::kMagic)
        return false;
    f.rate = int(word(1));
    const size_t samples = word(2);
    f.hops = int(word(3));
    // One feature row holds the spectra of every window followed by one level per window, the same
    // order the test compares front.spectra() and front.levels().
    const size_t perHop = ear::kNumWindows * ear::kNumBins + ear::kNumWindows;
    // Rounds up, one row per eighth hop: 17 hops give (17 + 7) / 8 = 3 rows, for hops 0, 8 and 16.
    const size_t stored = (size_t(f.hops) + 7) / 8;
    const size_t floats = samples + stored * perHop + size_t(f.hops) * ear::kOutputs;
    // The size must match exactly, which keeps the three slices below inside the buffer.
    if (bytes.size() != 16 + 4 * floats)
        return false;
    std::vector<float> all(floats);
    std::memcpy(all.data(), bytes.data() + 16, 4 * floats);
    f.audio.assign(all.begin(), all.begin() + long(samples));
    f.features.assign(all.begin() + long(samples), all.begin() + long(samples + stored * perHop));
    f.outputs.assign(all.begin() + long(samples + stored * perHop), all.end());
    return true;
}

// Feeds the fixture one input sample at a time through resampler, frontend and network. Each time
// the frontend completes a hop, it compares that hop's outputs, and the features on every eighth
// hop. It keeps the worst absolute difference of each and checks both against 1e-4.
TEST(LearnedTrackerTest, FeaturesAndOutputsMatchTheTrainer)
{
    Fixture f;
    ASSERT_TRUE(readFixture(f));
    EarResampler resampler;
    EarFrontend front;
    EarNetwork network;
    // The resampler must accept the fixture's rate, or the test stops here.
    ASSERT_TRUE(resampler.prepare(f.rate));
    front.prepare();
    ASSERT_TRUE(network.load(kEarWeights, kEarWeightsSize));

    const size_t perHop = ear::kNumWindows * ear::kNumBins + ear::kNumWindows;
    int hop = 0;
    float worstFeature = 0.0f, worstOutput = 0.0f;
    float out[ear::kOutputs];
    for (float x : f.audio)
    {
        // push writes its output samples into y, which has room for two, and returns how many it
        // made. Only that many are read.
        float y[2];
        const int made = resampler.push(x, y);
        // Stops at the fixture's hop count, so any extra hops near the end of the audio never
        // index past the stored outputs.
        for (int i = 0; i < made && hop < f.hops; ++i)
        {
            // push returns true only when a new hop is complete; otherwise more samples are needed
            // first.
            if (!front.push(y[i]))
                continue;
            if (hop % 8 == 0)
            {
                // The row for hop h is h / 8, so hop 16 reads row 2.
                const float* expected = f.features.data() + size_t(hop / 8) * perHop;
                for (int k = 0; k < ear::kNumWindows * ear::kNumBins; ++k)
                    worstFeature = std::max(worstFeature, std::fabs(front.spectra()[k] - expected[k]));
                for (int w = 0; w < ear::kNumWindows; ++w)
                    worstFeature =
                        std::max(worstFeature, std::fabs(front.levels()[w] -
                                                         expected[ear::kNumWindows * ear::kNumBins + w]));
            }
            network.run(front.spectra(), front.levels(), out);
            for (int k = 0; k < ear::kOutputs; ++k)
                worstOutput = std::max(
                    worstOutput, std::fabs(out[k] - f.outputs[size_t(hop) * ear::kOutputs + size_t(k)]));
            ++hop;
        }
    }
    // Every recorded hop must have been reached; otherwise the comparisons covered only part of
    // the fixture.
    EXPECT_EQ(hop, f.hops);
    EXPECT_LE(worstFeature, 1e-4f);
    EXPECT_LE(worstOutput, 1e-4f);
}

// Plucked notes, each with its harmonics and a quick decay, then a rest.
std::vector<float> pluckedPhrase(int rate, const std::vector<int>& notes, double seconds = 0.3)
{
    // Each note gets length samples, and one extra slot of zeros is left at the end as the rest.
    // At 48000 Hz and 0.3 s, six notes give 7 × 14400 = 100800 samples.
    const size_t length = static_cast<size_t>(seconds * rate);
    std::vector<float> x(length * (notes.size() + 1), 0.0f);
    for (size_t n = 0; n < notes.size(); ++n)
    {
        // MIDI note to Hz: 69 gives 440 Hz and 40 gives about 82.4 Hz.
        const double f = 440.0 * std::pow(2.0, (notes[n] - 69) / 12.0);
        for (size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += 0.25 / h * std::sin(2.0 * 3.141592653589793 * f * h * t) * std::exp(-3.0 * h * t);
            // A linear ramp over the first 0.5 ms (t × 2000 reaches 1 at t = 0.0005) keeps each
            // note from starting with a click.
            x[n * length + i] = static_cast<float>(v * std::min(1.0, t * 2000.0));
        }
    }
    return x;
}

// One decided event: the absolute sample at which it was reported, its MIDI status byte and its
// note.
struct Decided
{
    int64_t sample;
    uint8_t status, note;
    // Equality lets EXPECT_EQ compare whole vectors of events.
    bool operator==(const Decided& o) const
    {
        return sample == o.sample && status == o.status && note == o.note;
    }
};

// Events with their samples, fed through processUntilEvent in chunks of the given size.
std::vector<Decided> decide(const std::vector<float>& x, int rate, int chunk)
{
    LearnedTracker ear;
    EXPECT_TRUE(ear.prepare(rate));
    std::vector<Decided> out;
    TrackerEvent events[8];
    for (size_t start = 0; start < x.size(); start += size_t(chunk))
    {
        const int n = int(std::min(x.size() - start, size_t(chunk)));
        // processUntilEvent consumes samples up to and including one that raises events and
        // returns how many it used, so this loop calls it again until the chunk is used up. Each
        // event is stamped start + done - 1, the sample that raised it. That stamp does not depend
        // on the chunk size, which the block-size test relies on.
        for (int done = 0; done < n;)
        {
            int count = 0;
            done += ear.processUntilEvent(x.data() + start + size_t(done), n - done, events, count, 8);
            for (int e = 0; e < count; ++e)
                out.push_back({int64_t(start) + done - 1, events[e].status, events[e].data1});
        }
    }
    return out;
}

// Keeps only note-ons (status 0x90), in the order they were decided.
std::vector<int> noteOns(const std::vector<Decided>& events)
{
    std::vector<int> notes;
    for (const Decided& e : events)
        if (e.status == 0x90)
            notes.push_back(e.note);
    return notes;
}

TEST(LearnedTrackerTest, SameEventsAtEveryBlockSize)
{
    const std::vector<float> x = pluckedPhrase(48000, {40, 45, 50, 55, 59, 64});
    // Chunks of one sample serve as the reference. The other sizes include 7, which does not
    // divide the signal, and 4096, which is larger than the decoder's own hops.
    const std::vector<Decided> reference = decide(x, 48000, 1);
    EXPECT_FALSE(reference.empty());
    for (int chunk : {7, 64, 480, 4096})
        EXPECT_EQ(decide(x, 48000, chunk), reference) << chunk;

    // process() writes the same events in the same order, also after a reset.
    LearnedTracker ear;
    ASSERT_TRUE(ear.prepare(48000));
    std::vector<TrackerEvent> scratch(64);
    // Plays the first half and then resets. If reset clears everything, the full second pass must
    // match a fresh tracker's events.
    for (size_t start = 0; start < x.size() / 2; start += 4096)
    {
        int count = 0;
        ear.process(x.data() + start, 4096, scratch.data(), count, 64);
    }
    ear.reset();
    std::vector<TrackerEvent> events(64);
    std::vector<uint8_t> statuses;
    for (size_t start = 0; start < x.size(); start += 4096)
    {
        int count = 0;
        // The last block is shorter than 4096 whenever the signal length is not a multiple of
        // 4096.
        ear.process(x.data() + start, int(std::min<size_t>(4096, x.size() - start)), events.data(), count,
                    64);
        for (int e = 0; e < count; ++e)
            statuses.push_back(events[size_t(e)].status);
    }
    // process reports no sample positions, so only the statuses and their order are compared.
    ASSERT_EQ(statuses.size(), reference.size());
    for (size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], reference[i].status);
}

TEST(LearnedTrackerTest, SameNotesAtEveryRate)
{
    const std::vector<int> notes = {40, 45, 50, 55, 59, 64, 69};
    const std::vector<int> reference = noteOns(decide(pluckedPhrase(48000, notes), 48000, 512));
    // At least five of the seven notes must be found at 48 kHz for the comparison at other rates
    // to mean anything.
    EXPECT_GE(reference.size(), 5u);
    for (int rate : {44100, 96000})
    {
        const std::vector<Decided> events = decide(pluckedPhrase(rate, notes), rate, 512);
        EXPECT_EQ(noteOns(events), reference) << rate;
        // Every note found is decided within 40 ms of its start, E2 and A2 within 60 (the shipped
        // weights: 52-56 ms for those two, 4-29 ms from D3 up).
        for (const Decided& e : events)
            if (e.status == 0x90)
            {
                const double t = double(e.sample) / rate;
                // Each note starts at a multiple of 0.3 s, so this is the time since its own
                // start. For example, t = 0.95 gives 0.95 − 0.9 = 0.05 s.
                const double late = t - 0.3 * std::floor(t / 0.3);
                // Notes below 50 (here E2 = 40 and A2 = 45) are allowed 60 ms.
                EXPECT_LE(late, e.note < 50 ? 0.06 : 0.04) << rate << " note " << int(e.note);
            }
    }
}

// Synthesised instruments of the kinds the ear was trained for, a phrase each: a regression check
// that the shipped weights still hear them (the evaluation in bench/run-eval.sh measures the rest).
struct Phrase
{
    const char* name;
    std::vector<int> notes;
    double noteSeconds;
    std::vector<float> (*make)(int rate, const std::vector<int>& notes, double seconds);
    double floor; // a little below what the shipped weights score
};

double frequencyOf(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked string: a delay line of one period fed back through a two-point average.
std::vector<float> plucked(int rate, const std::vector<int>& notes, double seconds)
{
    const size_t length = static_cast<size_t>(seconds * rate);
    std::vector<float> x(length * (notes.size() + 1), 0.0f);
    uint32_t seed = 12345;
    for (size_t n = 0; n < notes.size(); ++n)
    {
        // The delay line holds one period in samples. For E2 at 48000 Hz, 48000 / 82.41 ≈ 582.45
        // rounds to 582.
        const size_t period = static_cast<size_t>(std::lround(rate / frequencyOf(notes[n])));
        std::vector<float> line(period);
        for (float& v : line)
        {
            // A linear congruential step with a fixed seed, so every run makes the same noise.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 give [0, 2); shifting by 1 and scaling gives noise
            // in [−0.4, 0.4).
            v = 0.4f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        for (size_t i = 0; i < length; ++i)
        {
            const size_t k = i % period;
            const float out = line[k];
            // The Karplus–Strong update: each sample read is replaced by 0.498 × (itself + the
            // next), which is the average scaled by 0.996, so the tone loses energy and brightness
            // on each pass.
            line[k] = 0.498f * (out + line[(k + 1) % period]);
            x[n * length + i] = out;
        }
    }
    return x;
}

// A bowed string: a sawtooth with a slow attack and vibrato, notes joined without rests.
std::vector<float> bowed(int rate, const std::vector<int>& notes, double seconds)
{
    const size_t length = static_cast<size_t>(seconds * rate);
    std::vector<float> x(length * (notes.size() + 1), 0.0f);
    // The phase carries across notes, so the waveform has no jump where one note joins the next.
    double phase = 0.0;
    for (size_t n = 0; n < notes.size(); ++n)
        for (size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            // Vibrato of ±0.15 semitone at 5.5 Hz.
            const double f =
                frequencyOf(notes[n]) * std::pow(2.0, 0.15 / 12.0 * std::sin(2.0 * 3.14159265 * 5.5 * t));
            phase += f / rate;
            phase -= std::floor(phase);
            // A 40 ms attack. The second factor dips to 0.3 at the end of each note (it is 1 until
            // 7 ms before the end), marking each join without silence.
            const double envelope = std::min(1.0, t / 0.04) * std::min(1.0, (seconds - t) / 0.01 + 0.3);
            x[n * length + i] = static_cast<float>(0.2 * envelope * (2.0 * phase - 1.0));
        }
    return x;
}

// A sung vowel: a pulse train through two formant resonators, a rest between notes.
std::vector<float> sung(int rate, const std::vector<int>& notes, double seconds)
{
    const size_t length = static_cast<size_t>(seconds * rate);
    std::vector<float> x(length * (notes.size() + 1), 0.0f);
    // A two-pole resonator: the pole radius comes from the bandwidth and the pole angle from the
    // centre frequency.
    struct Resonator
    {
        double a1 = 0, a2 = 0, y1 = 0, y2 = 0;
        void set(double f, double bandwidth, int rate)
        {
            const double r = std::exp(-3.14159265 * bandwidth / rate);
            a1 = 2.0 * r * std::cos(2.0 * 3.14159265 * f / rate);
            a2 = -r * r;
        }
        double step(double in)
        {
            const double y = in + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    // The resonators keep their state across notes, so each note's ringing carries on into the
    // rest that follows.
    Resonator first, second;
    first.set(700.0, 110.0, rate);
    second.set(1200.0, 120.0, rate);
    double phase = 0.0;
    for (size_t n = 0; n < notes.size(); ++n)
        for (size_t i = 0; i < length * 4 / 5; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            phase += frequencyOf(notes[n]) / rate;
            // A single 1 on the sample where the phase passes 1, so there is one pulse per period.
            const double pulse = phase >= 1.0 ? 1.0 : 0.0;
            phase -= std::floor(phase);
            const double v = first.step(pulse) * 0.02 + second.step(pulse) * 0.015;
            x[n * length + i] = static_cast<float>(v * std::min(1.0, t / 0.03));
        }
    return x;
}

TEST(LearnedTrackerTest, HearsSynthesisedInstruments)
{
    const std::vector<Phrase> phrases = {
        {"guitar", {40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67}, 0.25, plucked, 0.25},
        {"bowed", {50, 52, 54, 55, 57, 59}, 0.35, bowed, 0.1},
        {"voice", {55, 57, 59, 60, 62, 64}, 0.4, sung, 0.8},
    };
    for (const Phrase& phrase : phrases)
    {
        const int rate = 48000;
        const std::vector<Decided> events =
            decide(phrase.make(rate, phrase.notes, phrase.noteSeconds), rate, 256);
        // A note counts when it starts within 50 ms of the phrase's note, each at most once.
        size_t found = 0, started = 0;
        std::vector<bool> used(phrase.notes.size(), false);
        for (const Decided& e : events)
        {
            if (e.status != 0x90)
                continue;
            ++started;
            for (size_t i = 0; i < phrase.notes.size(); ++i)
            {
                // The generators start at sample 0 with no leading rest, so note i begins at i ×
                // noteSeconds.
                const double start = phrase.noteSeconds * double(i);
                const double t = double(e.sample) / rate;
                if (!used[i] && e.note == phrase.notes[i] && t >= start - 0.05 && t <= start + 0.05)
                {
                    used[i] = true;
                    ++found;
                    break;
                }
            }
        }
        // F1 score: 2 × found / (expected + started). For example, 10 found of 12 notes with 11
        // started gives 20 / 23 ≈ 0.87.
        const double f1 = 2.0 * double(found) / double(phrase.notes.size() + started);
        EXPECT_GE(f1, phrase.floor) << phrase.name << ": " << found << " of " << phrase.notes.size()
                                    << " found, " << started << " started";
    }
}

TEST(LearnedTrackerTest, WeightsWithAnotherShapeAreRefused)
{
    std::vector<unsigned char> weights(kEarWeights, kEarWeights + kEarWeightsSize);
    EarNetwork network;
    EXPECT_TRUE(network.load(weights.data(), weights.size()));
    // Weights shorter by a single float are refused.
    EXPECT_FALSE(network.load(weights.data(), weights.size() - 4));
    weights[4] = 2; // version
    EXPECT_FALSE(network.load(weights.data(), weights.size()));
    // Restores the version so that only the row change causes the refusal that follows.
    weights[4] = 1;
    weights[12] ^= 1; // first tensor's rows
    EXPECT_FALSE(network.load(weights.data(), weights.size()));
}
} // namespace

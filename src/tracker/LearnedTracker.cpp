/*
 * Runs the learned ear on each input sample and turns its decisions into note and pitch-bend
 * events. step() keeps a running sum of |x| over about 16 ms for the level and feeds the sample
 * through the resampler into the front end. Each completed hop runs the network and the decoder,
 * starts or stops notes, then lets followPitch() smooth the sounding note's tuning into bends.
 * Events go to the writer that process() or processUntilEvent() sets up, and publish() stores the
 * read-outs in atomics after each block.
 */
#include "tracker/LearnedTracker.h"

#include "tracker/EarWeights.h"
#include "tracker/NoteTracker.h"

#include <algorithm>
#include <cmath>
#include <new>

bool LearnedTracker::prepare(int rate)
{
    return prepare(rate, kEarWeights, kEarWeightsSize);
}

bool LearnedTracker::prepare(int rate, const unsigned char* weights, std::size_t size)
{
    if (rate < NoteTracker::kMinimumSampleRate)
        return false;
    try
    {
        // Allocation happens inside the try, so running out of memory returns false, and
        // sampleRate is only set on success.
        if (!resampler.prepare(rate) || !network.load(weights, size))
            return false;
        front.prepare();
        // The level of the last 16 ms.
        magnitudes.assign(size_t(std::max(1, rate / 62)), 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    sampleRate = rate;
    reset();
    return true;
}

void LearnedTracker::reset()
{
    resampler.reset();
    front.reset();
    network.reset();
    decoder.reset();
    outputs.fill(0.0f);
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0f);
    magnitudeIndex = 0;
    magnitudeSum = 0.0;
    soundingNote = -1;
    hopsSinceStart = 0;
    attackSamples = 0;
    cents = 0.0f;
    publishedCentsValue = std::numeric_limits<float>::quiet_NaN();
    lastBend = 8192;
    publish();
}

void LearnedTracker::apply(const Settings& s)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Each setting is stored on its own, so a block running meanwhile may see some new values and
    // some old.
    gain.store(s.gain, relaxed);
    noteOnThresholdDb.store(s.noteOnThresholdDb, relaxed);
    velocityRangeDb.store(s.velocityRangeDb, relaxed);
    bends.store(s.bends, relaxed);
}

void LearnedTracker::process(const float* samples, int numSamples, TrackerEvent* eventArray, int& numEvents,
                             int capacity)
{
    out.begin(eventArray, capacity);
    for (int i = 0; i < numSamples; ++i)
        step(samples[i]);
    numEvents = out.written();
    publish();
}

int LearnedTracker::processUntilEvent(const float* samples, int numSamples, TrackerEvent* eventArray,
                                      int& numEvents, int capacity)
{
    out.begin(eventArray, capacity);
    int taken = 0;
    while (taken < numSamples)
    {
        step(samples[taken++]);
        if (out.written() > 0)
            break;
    }
    numEvents = out.written();
    publish();
    return taken;
}

void LearnedTracker::step(float x)
{
    const float magnitude = std::fabs(x);
    // Adds the new magnitude and subtracts the one it replaces, so the window's sum is kept
    // without a rescan.
    magnitudeSum += static_cast<double>(magnitude) - static_cast<double>(magnitudes[size_t(magnitudeIndex)]);
    magnitudes[size_t(magnitudeIndex)] = magnitude;
    magnitudeIndex = magnitudeIndex + 1 == static_cast<int32_t>(magnitudes.size()) ? 0 : magnitudeIndex + 1;

    float resampled[2];
    const int made = resampler.push(x, resampled);
    for (int i = 0; i < made; ++i)
        if (front.push(resampled[i]))
            hop();
}

float LearnedTracker::currentLevelDb() const
{
    // Rounding in the running sum can leave it slightly below zero, hence the clamp.
    const double mean = std::max(magnitudeSum, 0.0) / static_cast<double>(magnitudes.size());
    // The 1e-12 keeps silence finite, near -240 dB, which publish() raises to -60.
    return static_cast<float>(
        20.0 * std::log10(mean / static_cast<double>(gain.load(std::memory_order_relaxed)) + 1e-12));
}

void LearnedTracker::hop()
{
    network.run(front.spectra(), front.levels(), outputs.data());
    const EarDecoder::Action action = decoder.step(outputs.data());
    if (action == EarDecoder::Action::Start)
    {
        const float level = currentLevelDb();
        const float threshold = noteOnThresholdDb.load(std::memory_order_relaxed);
        // A start quieter than the threshold sends no note-on and is declined to the decoder.
        if (level > threshold)
        {
            // Samples back to the attack: with attackHops() of 2 at 48 kHz, 3 × 64 × 48000 / 16000
            // = 576.
            attackSamples = static_cast<int32_t>(static_cast<int64_t>(decoder.attackHops() + 1) * ear::kHop *
                                                 sampleRate / ear::kAnalysisRate);
            startNote(decoder.note(), level, threshold);
        }
        else
            decoder.declineStart();
    }
    else if (action == EarDecoder::Action::Stop && soundingNote >= 0)
    {
        // A moved bend returns to centre first: LSB 0 with MSB 64 makes 64 × 128 = 8192.
        if (lastBend != 8192)
            write(0xE0, 0, 64);
        lastBend = 8192;
        write(0x80, uint8_t(soundingNote), 100);
        soundingNote = -1;
    }
    followPitch();
}

void LearnedTracker::startNote(int note, float level, float threshold)
{
    // A new note ends the sounding one first, resetting its bend, so the two never overlap.
    if (soundingNote >= 0)
    {
        if (lastBend != 8192)
            write(0xE0, 0, 64);
        write(0x80, uint8_t(soundingNote), 100);
    }
    lastBend = 8192;
    soundingNote = note;
    hopsSinceStart = 0;
    cents = 0.0f;
    const int velocity =
        NoteTracker::velocityForLevel(level, threshold, velocityRangeDb.load(std::memory_order_relaxed));
    write(0x90, uint8_t(soundingNote), uint8_t(velocity));
}

void LearnedTracker::followPitch()
{
    if (soundingNote < 0)
    {
        publishedCentsValue = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    ++hopsSinceStart;
    const float measured = front.centsOff(soundingNote);
    // A hop without a clear measurement keeps the previous estimate.
    if (std::isnan(measured))
        return;
    // The attack's first hops still hold the note before; after them the pitch is followed closely.
    constexpr int kSettleHops = 3;
    if (hopsSinceStart <= kSettleHops)
    {
        cents = measured;
        return;
    }
    // Moves halfway to each new measurement: 10 cents followed by 20 gives 15.
    cents += 0.5f * (measured - cents);
    publishedCentsValue = cents;
    if (!bends.load(std::memory_order_relaxed))
        return;
    // Pitch-bend units span two semitones either way.
    const int32_t value = NoteTracker::bendValue(static_cast<double>(cents) / 200.0);
    // Only changes of at least 16 units are sent, which limits the bends a wavering tone writes.
    if (std::abs(value - lastBend) >= 16)
    {
        lastBend = value;
        write(0xE0, uint8_t(value & 0x7F), uint8_t(value >> 7));
    }
}

void LearnedTracker::write(uint8_t status, uint8_t data1, uint8_t data2)
{
    out.write(status, data1, data2);
}

void LearnedTracker::publish()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    publishedConfidence.store(decoder.confidence(), relaxed);
    publishedCents.store(publishedCentsValue, relaxed);
    const float level = currentLevelDb();
    // Anything quieter reads as -60 dB.
    publishedLevel.store(level > -60.0f ? level : -60.0f, relaxed);
}

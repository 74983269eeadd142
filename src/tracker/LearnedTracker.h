#pragma once

#include "tracker/EarDecoder.h"
#include "tracker/EarFrontend.h"
#include "tracker/EarNetwork.h"
#include "tracker/EarResampler.h"
#include "tracker/TrackerEventSource.h"
#include "tracker/TrackerEventWriter.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The learned ear: a live monophonic note tracker that resamples its input to 16 kHz, computes
// spectra every 4 ms, runs a small trained network on them and turns its outputs into the note
// tracker's events (note-on, note-off, pitch bend), each at the sample where it was decided. All
// buffers are sized in prepare(); process() and reset() never allocate, lock or call into the system.
class LearnedTracker : public TrackerEventSource
{
  public:
    // As the note tracker has them: velocity from the attack's level against the level reference,
    // notes quieter than the threshold do not start, and bends only when asked for.
    struct Settings
    {
        float gain = 0.23f;
        float noteOnThresholdDb = -30.2f;
        float velocityRangeDb = 25.0f;
        bool bends = false;
    };

    // False if the rate is below 8 kHz, memory runs out or the weights do not load. Without weights,
    // those built into the library.
    bool prepare(int sampleRate);
    bool prepare(int sampleRate, const unsigned char* weights, std::size_t size);
    int32_t getSampleRate() const { return sampleRate; }
    // Forgets everything heard, as freshly prepared; a sounding note is dropped without a note-off.
    void reset();

    // Safe between or during blocks from another thread.
    void apply(const Settings& settings);
    void setTuning(const EarDecoder::Tuning& tuning) { decoder.setTuning(tuning); }

    void process(const float* samples, int numSamples, TrackerEvent* events, int& numEvents,
                 int eventCapacity) override;
    // The same, stopping after the first sample that writes events; returns how many samples it took.
    int processUntilEvent(const float* samples, int numSamples, TrackerEvent* events, int& numEvents,
                          int eventCapacity);

    // Read-outs as of the end of the last block, safe from another thread: the probability of the
    // most likely note, the sounding note's distance from equal temperament in cents (NaN when
    // none), and the level of the last 16 ms in dB re gain (-60 when too quiet to measure).
    float confidence() const { return publishedConfidence.load(std::memory_order_relaxed); }
    float centsOff() const { return publishedCents.load(std::memory_order_relaxed); }
    float levelDb() const { return publishedLevel.load(std::memory_order_relaxed); }
    uint32_t droppedEvents() const { return out.droppedEvents(); }
    // Input samples from the last note-on back to its attack, as of the sample that wrote it; the
    // attack is placed a hop before the hop that marked it.
    int32_t samplesSinceAttack() const { return attackSamples; }

    // The network's outputs of the latest hop, for the tests.
    const std::array<float, ear::kOutputs>& lastOutputs() const { return outputs; }
    const EarFrontend& frontend() const { return front; }

  private:
    int32_t sampleRate = 0;
    EarResampler resampler;
    EarFrontend front;
    EarNetwork network;
    EarDecoder decoder;
    std::array<float, ear::kOutputs> outputs{};

    std::atomic<float> gain{0.23f};
    std::atomic<float> noteOnThresholdDb{-30.2f};
    std::atomic<float> velocityRangeDb{25.0f};
    std::atomic<bool> bends{false};

    // |x| of the newest input samples, for the level.
    std::vector<float> magnitudes;
    int32_t magnitudeIndex = 0;
    double magnitudeSum = 0.0;
    int soundingNote = -1;
    int32_t hopsSinceStart = 0;
    int32_t attackSamples = 0;
    // Smoothed pitch of the sounding note against its equal-tempered place, and the last bend written.
    float cents = 0.0f;
    float publishedCentsValue = std::numeric_limits<float>::quiet_NaN();
    int32_t lastBend = 8192;

    TrackerEventWriter out;

    std::atomic<float> publishedConfidence{0.0f};
    std::atomic<float> publishedCents{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<float> publishedLevel{-60.0f};

    void step(float x);
    void hop();
    void startNote(int note, float level, float threshold);
    void followPitch();
    float currentLevelDb() const;
    void write(uint8_t status, uint8_t data1, uint8_t data2);
    void publish();
};

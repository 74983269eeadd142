#pragma once

#include "tracker/TrackerDefaults.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The automatic calibration: five seconds of playing are recorded, then a search over trigger delays and
// level references looks for the settings under which a fresh tracker finds the notes that a
// conservative reference run found, at the same places, with the fewest extra notes. "AutoSetup" and
// "calibration" name the same thing (the editor calls it "AI calibration"); its results are the
// `latency` (trigger delay) and `gain` (level reference) parameters.
//
// Start and reset run on the message thread, recording and analysis on the audio thread; `state` is the
// handshake between them.
enum class AutoSetupState : int32_t
{
    Ready = 0,
    Recording = 1,
    Analysing = 2,
    Done = 3
};

struct AutoSetupResult
{
    float latency = TrackerDefaults::triggerDelayMs; // trigger delay in milliseconds
    float gain = TrackerDefaults::gain;              // linear level reference
    bool success = false;
};

// One note-on found by an offline tracker run.
struct DetectedNote
{
    int32_t sampleIndex = 0; // index into the recording of the sample during which it was written
    int32_t note = 0;
    int32_t velocity = 0;

    bool operator==(const DetectedNote& other) const
    {
        return sampleIndex == other.sampleIndex && note == other.note && velocity == other.velocity;
    }
};

class AutoSetup
{
  public:
    static constexpr std::array<float, 10> kGridDelaysMs{2.0f, 3.0f,  4.0f,  5.0f,  6.0f,
                                                         8.0f, 10.0f, 12.0f, 15.0f, 20.0f};
    static constexpr std::array<float, 6> kGridGains{0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f};
    static constexpr std::array<float, 7> kFineOffsetsMs{-1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f};
    static constexpr int kGridSize = int(kGridDelaysMs.size() * kGridGains.size());
    static constexpr float kReferenceDelayMs = 20.0f;
    static constexpr float kReferenceGain = 0.3f;
    static constexpr float kFallbackDelayMs = TrackerDefaults::triggerDelayMs;
    static constexpr float kFallbackGain = TrackerDefaults::gain;
    static constexpr float kMinDelayMs = 2.0f;
    static constexpr float kMaxDelayMs = 20.0f;
    static constexpr float kTieMargin = 0.001f;
    static constexpr float kSuccessScore = 0.5f;

    // Message thread. Accepted only in Ready; false otherwise (a second START while recording is
    // ignored). Reserves the whole recording here so the audio thread never allocates for it.
    bool start();

    // Back to Ready, dropping the recording. `notify` false keeps a failure visible in the panel.
    // Safe while the audio thread records or analyses: it asks that thread to leave the recording alone
    // and waits until it has (an analysis stops at its next tracker run). Never from the audio thread.
    void reset(bool notify = true);

    // prepareToPlay: a new rate discards any recording in progress.
    void prepare(int newSampleRate);

    // Audio thread, once per block while Recording: stores the block, and when the recording is full
    // runs the whole analysis before returning. Returns true if this was a calibration block.
    bool recordBlock(const float* samples, int numSamples);

    // The analysis of a complete recording (audio thread in the application).
    void analyse();

    AutoSetupState getState() const { return state.load(std::memory_order_acquire); }

    std::atomic<AutoSetupState> state{AutoSetupState::Ready};
    int32_t sampleRate = 44100;
    float recordSeconds = 5.0f;
    std::atomic<uint64_t> samplesRecorded{0};
    std::atomic<uint64_t> samplesToRecord{0};
    std::vector<float> recording;
    float resultLatency = kFallbackDelayMs;
    float resultGain = kFallbackGain;
    bool success = false;
    std::atomic<float> progress{0.0f};

    // Raised on the thread of the transition; installed handlers only post to the message thread.
    std::function<void(AutoSetupState)> onState;
    std::function<void(AutoSetupResult)> onResult;
    std::function<void(float)> onProgress;

  private:
    // The reset's handshake with the audio thread: the audio thread marks itself busy before it looks
    // at the state, a reset raises the cancel flag before it looks at that mark.
    std::atomic<bool> audioBusy{false};
    std::atomic<bool> cancelRequested{false};

    bool cancelled() const { return cancelRequested.load(); }
    AutoSetupResult search();
    void setState(AutoSetupState next);
    void reportProgress(float value);
    void finish(float latencyMs, float gain, bool succeeded);
};

// The tracker's trigger delay in samples for a delay in milliseconds, as the processor converts it.
int32_t triggerDelaySamplesFor(int sampleRate, float latencyMs);

// The note-ons a fresh tracker finds in the recording with these settings, each at its own sample.
std::vector<DetectedNote> detectNoteOns(const AutoSetup& setup, float latencyMs, float gain);

// 1 when `detected` finds every reference note (same note within a tenth of a second), 0 when it finds
// none; extra or wrong notes cost up to 0.5. 0 for an empty reference.
float scoreDetections(const std::vector<DetectedNote>& reference, const std::vector<DetectedNote>& detected,
                      int sampleRate);

// A candidate (delay, score) replaces the best when it scores higher, or about as well with a shorter
// delay; the level reference never decides a tie.
bool replacesBest(float score, float delayMs, float bestScore, float bestDelayMs);

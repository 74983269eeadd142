#pragma once

#include "tracker/Biquad.h"
#include "tracker/SettingsExchange.h"
#include "tracker/TrackerDefaults.h"
#include "tracker/TrackerEvent.h"
#include "tracker/TrackerEventWriter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

enum class TrackerState
{
    Idle,
    Attack,
    PitchSustain,
    LevelSustain
};

// Real-time monophonic note tracker: turns one channel of audio, sample by sample, into note-on,
// note-off and pitch-bend events. All buffers are sized in prepare(); process() never allocates,
// locks or calls into the system. A fresh instance is the only reset.
//
// The state is private. The owner writes Settings through apply() and reads events and the
// read-outs; the pure decision steps and the small building blocks below are public so that they
// can be tested on their own.
class NoteTracker
{
  public:
    static constexpr int kCandidateCount = 62;
    // Candidate i stands for MIDI note i + 35; only 3..58 may start a note.
    static constexpr int kLowestStartCandidate = 3;
    static constexpr int kHighestStartCandidate = 58;
    static constexpr float kIdlePeak = 0.00066666672f;
    static constexpr float kOnsetRatio = 1.5f;
    static constexpr int kMinimumSampleRate = 8000;
    // With bass on, every candidate stands for a note this many semitones lower: the lowest note
    // that can start becomes E1 (MIDI 28).
    static constexpr int kBassShift = 10;

    // Amplitude-ratio onset detector that re-arms at zero crossings of the raw input.
    struct OnsetDetector
    {
        bool armed = false;
        float peak = kIdlePeak;
        float lastSample = 0.0f;
        float ratio = kOnsetRatio;

        void reset()
        {
            armed = false;
            peak = kIdlePeak;
            lastSample = 0.0f;
            ratio = kOnsetRatio;
        }

        // Returns true on an onset.
        bool step(float x)
        {
            const float magnitude = std::fabs(x);
            if (armed)
            {
                if (magnitude > peak)
                    peak = magnitude;
                // An exact zero is neither side, so it never counts as a crossing.
                if ((x < 0.0f && lastSample > 0.0f) || (x > 0.0f && lastSample < 0.0f))
                    armed = false;
                lastSample = x;
                return false;
            }
            lastSample = x;
            if (magnitude > ratio * peak)
            {
                peak = magnitude;
                armed = true;
                return true;
            }
            return false;
        }
    };

    struct AttackBuffer
    {
        int32_t count = 0;
        int32_t capacity = 0;
        std::vector<float> samples;
    };

    // Per-lag running correlations for pitch following, kept as separate arrays so the update
    // over a note's lag range vectorises.
    struct LagBank
    {
        std::vector<uint32_t> count;
        std::vector<float> crossSum;
        std::vector<float> energySum;
    };

    // Ring of floats stored twice in a row, so that any sample up to size - 1 positions before the
    // newest is read without wrapping: data[newestIndex + size - k].
    struct MirroredRing
    {
        std::vector<float> data;
        int32_t size = 0;
        int32_t writeIndex = 0;
        int32_t newestIndex = -1;

        // Room for rings up to maxSize; the ring in use has ringSize samples.
        void allocate(int32_t ringSize, int32_t maxSize)
        {
            data.assign(2 * static_cast<size_t>(std::max(ringSize, maxSize)), 0.0f);
            size = ringSize;
            clear();
        }

        // Changes the size within the allocated room; the ring starts empty.
        void resize(int32_t ringSize)
        {
            size = ringSize;
            clear();
        }

        void clear()
        {
            std::fill(data.begin(), data.begin() + 2 * static_cast<std::ptrdiff_t>(size), 0.0f);
            writeIndex = 0;
            newestIndex = size - 1;
        }

        void push(float y)
        {
            data[static_cast<size_t>(writeIndex)] = y;
            data[static_cast<size_t>(writeIndex + size)] = y;
            newestIndex = writeIndex;
            writeIndex = writeIndex + 1 == size ? 0 : writeIndex + 1;
        }

        // Pointer p with p[-k] the sample k positions before the newest, for 0 <= k < size.
        const float* newest() const { return data.data() + newestIndex + size; }
    };

    // Cumulative normalised correlation since the onset for every candidate period.
    struct AttackCorrelator
    {
        std::array<float, kCandidateCount> cross{};
        std::array<float, kCandidateCount> energy{};
        float total = 0.0f;
        std::array<int32_t, kCandidateCount> lag{};
        MirroredRing ring;

        void reset()
        {
            cross.fill(0.0f);
            energy.fill(0.0f);
            total = 0.0f;
            ring.clear();
        }
    };

    // Everything the owner chooses, applied together by apply().
    struct Settings
    {
        // Input level that reads as 0 dB.
        float gain = TrackerDefaults::gain;
        // How long the weaker periodicity rule waits after an onset; negative: the default at the rate.
        int32_t triggerDelaySamples = -1;
        bool bends = false;
        bool legato = false;
        bool filter = true;
        // Bass extends the notes that can start downwards.
        bool bass = false;
        // The level a note must pass to start, and the span above it that velocity covers.
        float noteOnThresholdDb = TrackerDefaults::noteOnThresholdDb;
        float velocityRangeDb = TrackerDefaults::velocityRangeDb;
    };

    // Candidate periods, their notes and the lengths that depend on them, for one range.
    struct Range
    {
        std::array<int32_t, kCandidateCount> lags{};
        std::array<uint8_t, kCandidateCount> notes{};
        int32_t attackLength = 0;
        int32_t levelWindow = 0;
        int32_t historySize = 0;
    };
    // Everything prepare() derives from the sample rate. The standard range starts with the plain
    // level window; a range switch installs the range's own.
    struct Timing
    {
        int32_t levelWindow = 0;
        int32_t attackLength = 0;
        int32_t octaveGuard = 0;
        int32_t bendInterval = 0;
        int32_t triggerDelay = 0;
        // Pitch-following lags of the standard range: up to one semitone below candidate 0.
        int32_t lagBankSize = 0;
        // Samples since the last note-off as a fresh tracker counts them: long past the octave guard.
        int32_t initialSinceNoteOff = 0;
        std::array<Range, 2> ranges; // standard, bass
    };
    static Timing timingFor(int sampleRate);

    // The input's two low-pass stages, each rounded to float as the analysis reads it.
    struct InputFilter
    {
        Biquad first, second;
        void prepare(int sampleRate);
        float step(float x)
        {
            const float stage1 = static_cast<float>(first.process(static_cast<double>(x)));
            return static_cast<float>(second.process(static_cast<double>(stage1)));
        }
    };

    // Sizes every buffer for the rate. False if memory runs out or the rate is below
    // kMinimumSampleRate; the instance is then unusable.
    bool prepare(int sampleRate);

    // Writes at most eventCapacity events; further events of the block are dropped and counted.
    void process(const float* samples, int numSamples, TrackerEvent* events, int& numEvents,
                 int eventCapacity);

    // The same, stopping after the first sample that writes events; returns how many samples it
    // took. The read-outs are published once, at the end, so an owner that needs events at their
    // exact sample need not feed one sample per call.
    int processUntilEvent(const float* samples, int numSamples, TrackerEvent* events, int& numEvents,
                          int eventCapacity);

    // Stores the settings from one thread at a time, the audio thread or another; process() takes
    // them whole at the start of its next call. The range and the filter take effect where the next
    // attack begins, and hold until the one after.
    void apply(const Settings& settings);
    // The settings last applied, the trigger delay in samples; from the thread that applies them.
    Settings settings() const { return written; }
    int32_t getSampleRate() const { return sampleRate; }

    // Mean input level in dB re gain of magnitudes summing to magnitudeSum over count samples.
    static float levelFor(float magnitudeSum, int32_t count, float gain)
    {
        return 20.0f * std::log10(magnitudeSum / static_cast<float>(count) / gain);
    }

    // What the calibration runs read of the attack under way when a note-on is written.
    struct AttackView
    {
        bool noteStarted;
        int32_t samplesSinceOnset;
        float magnitudeSum;
    };
    AttackView attackView() const { return {noteStarted, samplesSinceOnset, sumMagnitudeSinceOnset}; }
    // Period in samples of the highest note that can start.
    int32_t shortestStartLag() const { return lagTable[static_cast<size_t>(kHighestStartCandidate)]; }

    // Largest local maximum of the attack correlation over candidates 1..60, as of the end of the
    // last block; minus infinity if there is none. Safe to call from another thread.
    float confidence() const;
    // How far the sounding note's pitch lies from its equal-tempered note (A4 = 440 Hz), in cents;
    // NaN while no pitch is being followed. As of the end of the last block; safe from another thread.
    float centsOff() const;

    // Mean input level since the last onset in dB re gain, as of the end of the last block; -60
    // when there is too little to measure. Safe to call from another thread.
    float levelDb() const;

    // Total events dropped for lack of capacity, saturating. Safe to call from another thread.
    uint32_t droppedEvents() const { return out.droppedEvents(); }
    TrackerState getState() const { return state; }

    // MIDI note number of a candidate period in samples at this tracker's rate.
    int noteNumberForLag(int32_t lag) const { return noteNumberForLag(sampleRate, lag); }
    static int noteNumberForLag(int sampleRate, int32_t lag);

    // The pure decision steps, public so they can be tested on hand-made values.
    using Correlations = std::array<float, kCandidateCount>;
    struct PeakWalk
    {
        int strongCount;
        float sum;
    };
    // Index of the largest positive local maximum over candidates 1..60, 0 if there is none.
    static int strongestPeak(const Correlations& r);
    // The candidate at a half, third or quarter of c's period whose correlation peak comes close
    // to c's, preferring the shortest; c itself if there is none.
    static int shortestPeriodExplaining(const Correlations& r, int c);
    // Strong peaks and summed correlation at the candidate and 12, 19, 24 and 28 below it.
    static PeakWalk walkSubharmonics(const Correlations& r, int candidate);
    // How the last lag samples of a[0..count) differ from the lag before them: 0 for an exact
    // repeat, 2 if there are not yet two periods.
    static float periodScore(const float* a, int32_t count, int32_t lag);
    // Normalised correlation of the last window samples of a[0..count) with those lag before
    // them, 1 for a repeat of any size; count must be at least lag + window.
    static float periodMatch(const float* a, int32_t count, int32_t lag, int32_t window);
    // Whether the candidate's period score beats both neighbours' and lies in (-0.1, 0.5).
    static bool neighboursConfirm(float own, float shorter, float longer);
    static int velocityForLevel(float levelDb, float thresholdDb, float rangeDb);
    // 14-bit pitch-bend value of a deviation in units of two semitones.
    static int32_t bendValue(double deviation);
    // What pitch following makes of one sample of a sounding note, from the deviation u of its best
    // period (in units of two semitones), the last kept deviation and the best periodicity.
    enum class SustainVerdict
    {
        Keep,
        // The pitch is lost: bend centre, note-off, idle.
        LosePitch,
        // Without bends, the pitch left the note: note-off, and a fresh attack finds the next one.
        LeaveNote
    };
    static SustainVerdict sustainVerdict(float u, float previousU, float bestPeriodicity, bool bendsOn);
    // Sample counters stop at the largest value instead of wrapping.
    static int32_t saturatingIncrement(int32_t v)
    {
        return v == std::numeric_limits<int32_t>::max() ? v : v + 1;
    }

  private:
    // Settings as applied, on their way to the audio thread, and as the current call uses them.
    Settings written;
    SettingsExchange<Settings> pending;
    Settings active;
    // The gain for levelDb(), which may run on any thread.
    std::atomic<float> readoutGain{TrackerDefaults::gain};
    // The filter setting as of the start of the attack under way; it holds for that attack.
    bool filterOn = true;
    int32_t samplesSinceNoteOff = 0;
    int32_t previousNoteIndex = 0;
    OnsetDetector onsetDetector;
    AttackBuffer attackBuffer;
    LagBank lagBank;
    MirroredRing filteredHistory;
    AttackCorrelator attackCorrelator;
    InputFilter inputFilter;
    Biquad deviationFilter;
    TrackerState state = TrackerState::Idle;
    float filteredSample = 0.0f;
    float inputMagnitude = 0.0f;
    float lastWindowPeak = 0.0f;
    float windowPeak = 0.0f;
    float sumMagnitudeSinceOnset = 0.0f;
    int32_t sampleRate = 0;
    int32_t samplesSinceOnset = 0;
    int32_t noteIndex = 0;
    int32_t noteVelocity = 0;
    bool noteStarted = false;
    std::array<int32_t, kCandidateCount> lagTable{};
    float previousDeviation = 0.0f;
    int32_t bendCounter = 0;
    uint8_t lastNoteOn = 0;
    TrackerEventWriter out;

    // Lengths derived from the sample rate in prepare().
    int32_t levelWindowSamples = 0;
    int32_t attackLengthSamples = 0;
    int32_t octaveGuardSamples = 0;
    int32_t bendIntervalSamples = 0;
    // Per-sample decay of the attack correlator's sums with the filter.
    float attackLeak = 1.0f;
    // Note number of every candidate, from lagTable.
    std::array<uint8_t, kCandidateCount> candidateNote{};
    // With the filter, the sustain watches what the sounding note's period does not explain.
    struct ChangeWatch
    {
        bool active = false;
        bool armed = false;
        float lag = 0.0f;
        float step = 0.0f;
        float smoothing = 0.0f;
        std::array<float, 3> residual{};
        float energy = 0.0f;
        int32_t counter = 0;
        int32_t phase = 0;
        int32_t pending = 0;
    };
    ChangeWatch changeWatch;
    // With the filter, the candidate must hold still for a moment before a note starts on it.
    int32_t steadyCandidate = -1;
    int32_t steadySince = 0;
    int32_t steadySamples = 0;

    void beginBlock(TrackerEvent* eventArray, int capacity);
    void step(float raw);
    void stepIdle(float x);
    void stepAttack(float x);
    void stepLevelSustain();
    void stepPitchSustain();
    void restartAttack();
    void reattack();
    void startNoteIfLoud(int c);
    void startChangeWatch();
    void checkOctave();
    bool noteChanged();
    // Exact period of a candidate's note in the history; see the definition.
    float exactPeriod(int candidate, int32_t skip, float& mismatchOut) const;
    // Filtered sample a fractional lag before the newest, by linear interpolation.
    float historyAt(float lag) const
    {
        const float* y = filteredHistory.newest();
        const int32_t whole = static_cast<int32_t>(lag);
        const float frac = lag - static_cast<float>(whole);
        return y[-whole] + frac * (y[-whole - 1] - y[-whole]);
    }
    void startSustain();
    void releaseCheck();
    void analyseAttack();
    // The filter's steps, each called where the unfiltered design takes the same decision.
    bool filterRestartsAttack() const;
    int filterCandidate(int c);
    bool filterChecksShape(int c) const;
    bool filterShapeConfirms(int c) const;
    bool filterHeldSteady() const;
    void updateCorrelations();
    void computeCorrelations();
    void endNote();
    void write(uint8_t status, uint8_t data1, uint8_t data2);
    void writeNoteOff() { write(0x80, lastNoteOn, 100); }
    void writeBendCentre() { write(0xE0, 0, 64); }
    void publishReadouts();
    float tunerCents() const;
    // Switches the candidate periods between the standard and the bass range.
    void useBassRange(bool on);
    // p with p[-t] the filtered sample 2t + 1 before the newest.
    const float* oddLagsBack() const;

    // Candidate tables and lengths of the two ranges; lagTable, candidateNote, the correlator's
    // lags, the history, attackLengthSamples and levelWindowSamples hold those of the range in use.
    std::array<Range, 2> ranges;
    bool bassActive = false;

    // r(k) of every candidate as of the latest correlator update.
    Correlations correlation{};
    // v(t) of the current note's lag range.
    std::vector<float> rangeValues;
    // filteredHistory split by sample parity, each half mirrored like the ring: the samples
    // 2t + 1 before the newest, for consecutive t, lie next to each other in one of them.
    std::array<std::vector<float>, 2> historyByParity;

    std::atomic<float> publishedConfidence{0.0f};
    std::atomic<float> publishedCents{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<float> publishedMagnitudeSum{0.0f};
    std::atomic<int32_t> publishedSamplesSinceOnset{0};
};

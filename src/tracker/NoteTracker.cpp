#include "tracker/NoteTracker.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kLagTableReferenceHz = 13.0;
constexpr double kNoteReferenceHz = 13.75;                // MIDI note 9
constexpr double kLagBankReferenceHz = 58.27047018976124; // MIDI note 34, one below candidate 0
constexpr double kFilterQ = 0.707;
constexpr double kStrongPeakRatio = 0.6;
// Summed correlation along the subharmonic walk that starts a note once the trigger delay is over.
constexpr float kPeriodicityThreshold = 0.5f;
constexpr double kReleaseLevel = 0.01;
constexpr double kReattackRatio = 1.5;
constexpr int kSearchHalfWidth = 3;
constexpr int kDeviationUnit = 2;
// Above this mismatch of one period with the next the tuner shows nothing: no steady pitch.
constexpr float kTunerMismatch = 0.3f;
constexpr double kMaxDeviation = 1.3;
constexpr double kMaxDeviationStep = 0.63;
constexpr double kMaxLegatoDeviation = 0.3;
// With the filter, a re-onset restarts an attack only above this multiple of its mean magnitude.
constexpr double kFilterRestartRatio = 8.0;
// With the filter, a peak at a whole fraction of the best period wins above this share of its value.
constexpr float kSubmultipleRatio = 0.7f;
// With the filter in the bass range, the least normalised correlation of a repeated stretch.
constexpr float kMinimumPeriodMatch = 0.8f;
// With the filter in the standard range, the same before two periods are in.
constexpr float kEarlyPeriodMatch = 0.9f;
// With the filter, a candidate must stay the best for this long before a note starts on it.
constexpr double kSteadySeconds = 0.004;
// Time constant of the attack correlator's decay with the filter.
constexpr double kAttackMemorySeconds = 0.015;
// A rise of the level in sustain re-attacks once the residue share passes this.
constexpr float kPendingShare = 0.1f;
// At the end of an attack with the filter, the octave above wins if its period's mismatch stays
// below this multiple of the note's own (plus 0.02) and below the fit.
constexpr float kOctaveUpRatio = 1.5f;
constexpr float kOctaveUpFit = 0.2f;
// Otherwise the octave below wins if the note's own period repeats worse than this and twice the
// period at most this share of that.
constexpr float kOctaveDownMisfit = 0.08f;
constexpr float kOctaveDownRatio = 0.35f;
// Change watch in sustain: relative lag step, tracking interval in samples, energy smoothing time,
// and the residue shares that re-arm and trigger it.
constexpr float kWatchStep = 0.002f;
constexpr int32_t kWatchDecimation = 4;
constexpr int32_t kWatchTrackInterval = 32 / kWatchDecimation;
constexpr float kWatchTime = 0.004f;
constexpr float kWatchRearm = 0.1f;
constexpr float kWatchTrigger = 0.3f;

// A float square root s satisfies s > 1e-10 (as a double) exactly when s >= 1e-10f, the nearest
// float to 1e-10 lying just above it. Comparing in float keeps the loop vectorisable.
constexpr float kDenominatorFloor = 1e-10f;
static_assert(static_cast<double>(kDenominatorFloor) > 1e-10, "floor must round upwards");

// Lag-bank update for entries that already cover more than one period: add the newest pair, drop
// the oldest, and evaluate v. Entry i has lag lo + i; back[-i] is the sample lo + i before the
// newest and twoBack[-i] the one 2 (lo + i) + 1 before it.
void slideFullLags(const float* __restrict back, const float* __restrict twoBack, float y0,
                   float* __restrict cross, float* __restrict energy, float* __restrict values, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float yt = back[-i];
        const float yOld = twoBack[-i];
        const float cs = (cross[i] + y0 * yt) - back[-i - 1] * yOld;
        const float es = (energy[i] + yt * yt) - yOld * yOld;
        cross[i] = cs;
        energy[i] = es;
        values[i] = (cs - es) / es;
    }
}

// Lag-bank update for entries still filling up: only add the newest pair.
void growLags(const float* __restrict back, float y0, float* __restrict cross, float* __restrict energy,
              int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float yt = back[-i];
        cross[i] += y0 * yt;
        energy[i] += yt * yt;
    }
}

// Largest value above floor, or floor itself; NaN never counts. The order of comparisons cannot
// change a maximum, so it is taken four lanes at a time.
float largestAbove(const float* values, int32_t n, float floor)
{
    int32_t i = 0;
#if defined(__SSE2__)
    // maxps(v, m) is exactly "v > m ? v : m" per lane, NaN included. Four accumulators keep the
    // loop from waiting on the latency of each maximum.
    __m128 a = _mm_set1_ps(floor);
    __m128 b = a;
    __m128 c = a;
    __m128 d = a;
    for (; i + 16 <= n; i += 16)
    {
        a = _mm_max_ps(_mm_loadu_ps(values + i), a);
        b = _mm_max_ps(_mm_loadu_ps(values + i + 4), b);
        c = _mm_max_ps(_mm_loadu_ps(values + i + 8), c);
        d = _mm_max_ps(_mm_loadu_ps(values + i + 12), d);
    }
    for (; i + 4 <= n; i += 4)
        a = _mm_max_ps(_mm_loadu_ps(values + i), a);
    // Combining partial maxima in any order gives the same maximum.
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d)));
#else
    float lanes[4] = {floor, floor, floor, floor};
    for (; i + 4 <= n; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = values[i + lane] > lanes[lane] ? values[i + lane] : lanes[lane];
#endif
    float m = floor;
    for (float lane : lanes)
        m = lane > m ? lane : m;
    for (; i < n; ++i)
        m = values[i] > m ? values[i] : m;
    return m;
}

// Index of the first entry equal to value, which must be present.
int32_t firstIndexOf(const float* values, float value)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 target = _mm_set1_ps(value);
    for (;; i += 4)
    {
        const int mask = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(values + i), target));
        if (mask != 0)
            return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#else
    while (!(values[i] == value))
        ++i;
    return i;
#endif
}

int32_t roundToInt(double v)
{
    return static_cast<int32_t>(std::round(v));
}
} // namespace

NoteTracker::Timing NoteTracker::timingFor(int rate)
{
    Timing t;
    const double rateD = static_cast<double>(rate);
    const float rateF = static_cast<float>(rate);
    t.triggerDelay = static_cast<int32_t>(TrackerDefaults::triggerDelaySeconds * rateD);
    t.lagBankSize = roundToInt(rateD / kLagBankReferenceHz);
    t.initialSinceNoteOff = static_cast<int32_t>(0.25f * rateF);
    t.levelWindow = static_cast<int32_t>(0.015f * rateF);
    t.attackLength = static_cast<int32_t>(0.04f * rateF);
    t.octaveGuard = static_cast<int32_t>(0.08f * rateF);
    t.bendInterval = static_cast<int32_t>(0.01f * rateF);
    for (int bassRange = 0; bassRange < 2; ++bassRange)
    {
        Range& range = t.ranges[static_cast<size_t>(bassRange)];
        const int shift = bassRange != 0 ? kBassShift : 0;
        for (int i = 0; i < kCandidateCount; ++i)
        {
            const float exponent = static_cast<float>((i + 36 - shift) - 9) / 12.0f;
            const double frequency = kLagTableReferenceHz * std::pow(2.0, static_cast<double>(exponent));
            const int32_t lag = roundToInt(rateD / frequency);
            range.lags[static_cast<size_t>(i)] = lag;
            range.notes[static_cast<size_t>(i)] = static_cast<uint8_t>(noteNumberForLag(rate, lag));
        }
        // The lag bank reaches one semitone below candidate 0.
        const int32_t bank = roundToInt(rateD / (kLagBankReferenceHz * std::pow(2.0, -shift / 12.0)));
        range.historySize = 8 * bank;
        // The attack must last long enough for the neighbour check of the lowest note that can
        // start, which needs two periods of the semitone below it, plus a quarter period.
        const size_t low = static_cast<size_t>(kLowestStartCandidate);
        range.attackLength = std::max(t.attackLength, 2 * range.lags[low - 1] + range.lags[low] / 4);
        // A level window shorter than a period would miss the peak and read as a re-attack.
        range.levelWindow = std::max(t.levelWindow, range.lags[0]);
    }
    return t;
}

void NoteTracker::InputFilter::prepare(int rate)
{
    const float rateF = static_cast<float>(rate);
    first.setLowPass(static_cast<double>(1000.0f / rateF), kFilterQ);
    second.setLowPass(static_cast<double>(1000.0f / rateF), kFilterQ);
}

bool NoteTracker::prepare(int rate)
{
    // Below this the level window and the shortest candidate periods shrink towards zero samples.
    if (rate < kMinimumSampleRate)
        return false;
    try
    {
        sampleRate = rate;
        const double rateD = static_cast<double>(rate);
        const Timing timing = timingFor(rate);

        Settings s = written;
        s.triggerDelaySamples = -1;
        apply(s);
        active = written;
        samplesSinceNoteOff = timing.initialSinceNoteOff;
        previousNoteIndex = 0;
        onsetDetector.reset();

        levelWindowSamples = timing.levelWindow;
        attackLengthSamples = timing.attackLength;
        octaveGuardSamples = timing.octaveGuard;
        bendIntervalSamples = timing.bendInterval;
        attackLeak = static_cast<float>(std::exp(-1.0 / (kAttackMemorySeconds * rateD)));
        steadySamples = static_cast<int32_t>(kSteadySeconds * rateD);

        ranges = timing.ranges;
        const Range& standard = ranges[0];
        const Range& bassRange = ranges[1];
        bassActive = false;
        lagTable = standard.lags;
        candidateNote = standard.notes;

        attackBuffer.count = 0;
        attackBuffer.capacity = static_cast<int32_t>(0.1f * static_cast<float>(rate));
        attackBuffer.samples.assign(static_cast<size_t>(attackBuffer.capacity), 0.0f);

        const size_t bankSize = static_cast<size_t>(bassRange.historySize / 8);
        lagBank.count.assign(bankSize, 0u);
        lagBank.crossSum.assign(bankSize, 0.0f);
        lagBank.energySum.assign(bankSize, 0.0f);
        rangeValues.assign(bankSize, 0.0f);

        filteredHistory.allocate(standard.historySize, bassRange.historySize);
        for (std::vector<float>& half : historyByParity)
            half.assign(static_cast<size_t>(bassRange.historySize), 0.0f);

        attackCorrelator.lag = lagTable;
        attackCorrelator.ring.allocate(lagTable[0] + 1, bassRange.lags[0] + 1);
        attackCorrelator.reset();

        inputFilter.prepare(rate);
        deviationFilter.setLowPass(20.0 / rateD, kFilterQ);

        state = TrackerState::Idle;
        filteredSample = 0.0f;
        inputMagnitude = 0.0f;
        lastWindowPeak = 0.0f;
        windowPeak = 0.0f;
        sumMagnitudeSinceOnset = 0.0f;
        samplesSinceOnset = 0;
        noteIndex = 0;
        noteVelocity = 0;
        noteStarted = false;
        previousDeviation = 0.0f;
        bendCounter = 0;
        lastNoteOn = 0;
        out.reset();
        publishReadouts();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void NoteTracker::apply(const Settings& s)
{
    written = s;
    if (written.triggerDelaySamples < 0)
        written.triggerDelaySamples =
            static_cast<int32_t>(TrackerDefaults::triggerDelaySeconds * static_cast<double>(sampleRate));
    readoutGain.store(written.gain, std::memory_order_relaxed);
    pending.write(written);
}

int NoteTracker::noteNumberForLag(int rate, int32_t lag)
{
    const double ratio = static_cast<double>(rate) / (kNoteReferenceHz * static_cast<double>(lag));
    return roundToInt(12.0 * std::log2(ratio) + 9.0);
}

void NoteTracker::process(const float* samples, int numSamples, TrackerEvent* eventArray, int& numEvents,
                          int capacity)
{
    beginBlock(eventArray, capacity);
    for (int i = 0; i < numSamples; ++i)
        step(samples[i]);
    numEvents = out.written();
    if (numSamples > 0)
        publishReadouts();
}

int NoteTracker::processUntilEvent(const float* samples, int numSamples, TrackerEvent* eventArray,
                                   int& numEvents, int capacity)
{
    beginBlock(eventArray, capacity);
    int used = 0;
    while (used < numSamples && out.written() == 0)
        step(samples[used++]);
    numEvents = out.written();
    if (used > 0)
        publishReadouts();
    return used;
}

void NoteTracker::beginBlock(TrackerEvent* eventArray, int capacity)
{
    active = pending.read();
    out.begin(eventArray, capacity);
}

void NoteTracker::step(float raw)
{
    // A NaN or infinity from a faulty input would stay in the filters'
    // state and silence the tracker for good: it counts as silence.
    const float x = std::isfinite(raw) ? raw : 0.0f;
    samplesSinceOnset = saturatingIncrement(samplesSinceOnset);
    samplesSinceNoteOff = saturatingIncrement(samplesSinceNoteOff);

    inputMagnitude = std::fabs(x);
    filteredSample = inputFilter.step(x);

    sumMagnitudeSinceOnset += inputMagnitude;
    windowPeak = std::max(windowPeak, inputMagnitude);
    if (samplesSinceOnset % levelWindowSamples == 0)
    {
        lastWindowPeak = windowPeak;
        windowPeak = 0.0f;
    }

    filteredHistory.push(filteredSample);
    {
        // The history size is even, so a ring position's parity is its sample's parity.
        const int32_t w = filteredHistory.newestIndex;
        float* half = historyByParity[static_cast<size_t>(w & 1)].data();
        half[w >> 1] = filteredSample;
        half[(w >> 1) + filteredHistory.size / 2] = filteredSample;
    }

    switch (state)
    {
    case TrackerState::Idle:
        stepIdle(x);
        break;
    case TrackerState::Attack:
        stepAttack(x);
        break;
    case TrackerState::PitchSustain:
        stepPitchSustain();
        break;
    case TrackerState::LevelSustain:
        stepLevelSustain();
        break;
    }
}

void NoteTracker::write(uint8_t status, uint8_t data1, uint8_t data2)
{
    out.write(status, data1, data2);
}

void NoteTracker::useBassRange(bool on)
{
    bassActive = on;
    const Range& range = ranges[on ? 1 : 0];
    lagTable = range.lags;
    candidateNote = range.notes;
    attackCorrelator.lag = range.lags;
    attackCorrelator.ring.resize(range.lags[0] + 1);
    attackLengthSamples = range.attackLength;
    levelWindowSamples = range.levelWindow;
    filteredHistory.resize(range.historySize);
    for (std::vector<float>& half : historyByParity)
        std::fill(half.begin(), half.end(), 0.0f);
    // Candidate indices of the other range name other notes.
    previousNoteIndex = 0;
}

void NoteTracker::restartAttack()
{
    // The range changes only where an attack begins, never under a sounding note's analysis.
    if (active.bass != bassActive)
        useBassRange(!bassActive);
    filterOn = active.filter;
    state = TrackerState::Attack;
    changeWatch.active = false;
    attackBuffer.count = 0;
    samplesSinceOnset = 0;
    sumMagnitudeSinceOnset = inputMagnitude;
    lastWindowPeak = 1.0f;
    windowPeak = 0.0f;
    attackCorrelator.reset();
    steadyCandidate = -1;
    steadySince = 0;
    noteIndex = 0;
    noteVelocity = 0;
    noteStarted = false;
}

void NoteTracker::stepIdle(float x)
{
    if (onsetDetector.step(x))
        restartAttack();
}

void NoteTracker::stepAttack(float x)
{
    if (onsetDetector.step(x))
    {
        // A re-onset starts the analysis afresh; a note already written keeps sounding until the
        // note-off that precedes the next note-on.
        if (!filterOn || filterRestartsAttack())
        {
            restartAttack();
            return;
        }
    }

    if (samplesSinceOnset > attackLengthSamples)
    {
        if (noteStarted)
        {
            if (filterOn)
                checkOctave();
            if (active.bends || active.legato)
            {
                state = TrackerState::PitchSustain;
                startSustain();
            }
            else
            {
                state = TrackerState::LevelSustain;
            }
            previousNoteIndex = noteIndex;
            if (filterOn)
                startChangeWatch();
        }
        else
        {
            onsetDetector.reset();
            state = TrackerState::Idle;
        }
        return;
    }

    analyseAttack();
}

void NoteTracker::updateCorrelations()
{
    AttackCorrelator& ac = attackCorrelator;
    const float y = filteredSample;
    ac.ring.push(y);

    // Gather first, then a plain element-wise loop the compiler can vectorise.
    const float* newest = ac.ring.newest();
    std::array<float, kCandidateCount> delayed;
    for (size_t k = 0; k < delayed.size(); ++k)
        delayed[k] = newest[-ac.lag[k]];
    if (filterOn)
    {
        // The attack's first milliseconds (the pluck, a body knock, the previous note's tail) fade
        // from the sums, so the pitch is judged on the periods heard most recently.
        const float leak = attackLeak;
        ac.total = leak * ac.total + y * y;
        for (size_t k = 0; k < delayed.size(); ++k)
        {
            const float z = delayed[k];
            ac.cross[k] = leak * ac.cross[k] + z * y;
            ac.energy[k] = leak * ac.energy[k] + z * z;
        }
    }
    else
    {
        ac.total += y * y;
        for (size_t k = 0; k < delayed.size(); ++k)
        {
            const float z = delayed[k];
            ac.cross[k] += z * y;
            ac.energy[k] += z * z;
        }
    }

    computeCorrelations();
}

void NoteTracker::computeCorrelations()
{
    // A correlation at or below the denominator floor reads 0, so "r > 0" below also implies a
    // usable denominator.
    const AttackCorrelator& ac = attackCorrelator;
    const float total = ac.total;
    for (size_t k = 0; k < correlation.size(); ++k)
    {
        const float root = std::sqrt(ac.energy[k] * total);
        const float r = ac.cross[k] / root;
        // Branch-free select of r or +0.0f, so the loop vectorises.
        uint32_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        bits &= root >= kDenominatorFloor ? ~0u : 0u;
        float selected;
        std::memcpy(&selected, &bits, sizeof selected);
        correlation[k] = selected;
    }
}

int NoteTracker::strongestPeak(const Correlations& r)
{
    // The local maximum with the largest correlation; on ties the lowest index.
    int best = 0;
    float bestValue = 0.0f;
    for (size_t k = 1; k + 1 < r.size(); ++k)
    {
        if (r[k] > 0.0f && r[k] > r[k - 1] && r[k] > r[k + 1] && r[k] > bestValue)
        {
            best = static_cast<int>(k);
            bestValue = r[k];
        }
    }
    return best;
}

NoteTracker::PeakWalk NoteTracker::walkSubharmonics(const Correlations& r, int c)
{
    // A periodic signal also correlates at 2, 3, 4 and 5 times its period: 12, 19, 24 and 28
    // semitones below.
    PeakWalk walk{0, 0.0f};
    if (c <= 0)
        return walk;
    int p = c;
    int step = 0;
    float runningBest = r[static_cast<size_t>(c)];
    for (;;)
    {
        const size_t i = static_cast<size_t>(p);
        const float h = r[i];
        if (!(h > 0.0f) || !(h > r[i - 1] && h > r[i + 1]))
            break;
        if (static_cast<double>(h) > kStrongPeakRatio * static_cast<double>(runningBest))
        {
            runningBest = h;
            ++walk.strongCount;
        }
        walk.sum += h;
        switch (step)
        {
        case 0:
            step = 12;
            break;
        case 12:
            step = 7;
            break;
        case 7:
            step = 5;
            break;
        case 5:
            step = 4;
            break;
        default:
            return walk;
        }
        if (p - step <= 0)
            return walk;
        p -= step;
    }
    return walk;
}

int NoteTracker::shortestPeriodExplaining(const Correlations& r, int c)
{
    // A periodic signal correlates almost as well at two, three and four periods as at one; the
    // largest peak then falls on a multiple by chance. The shortest period whose peak comes close
    // to the largest is the note.
    if (c <= 0)
        return c;
    const float floor = kSubmultipleRatio * r[static_cast<size_t>(c)];
    for (int up : {24, 19, 12})
    {
        const int k = c + up;
        if (k + 1 >= kCandidateCount)
            continue;
        const size_t i = static_cast<size_t>(k);
        if (r[i] > floor && r[i] > r[i - 1] && r[i] > r[i + 1])
            return k;
    }
    return c;
}

float NoteTracker::periodScore(const float* a, int32_t m, int32_t lag)
{
    if (m - 2 * lag < 0)
        return 2.0f;
    const float* earlier = a + (m - 2 * lag);
    const float* later = a + (m - lag);
    float cross = 0.0f;
    float energy = 0.0f;
    for (int32_t j = 0; j < lag; ++j)
    {
        cross += earlier[j] * later[j];
        energy += later[j] * later[j];
    }
    // An all-zero period gives 0/0: NaN fails every comparison, so no note starts.
    return (cross - energy) / energy;
}

float NoteTracker::periodMatch(const float* a, int32_t m, int32_t lag, int32_t window)
{
    const float* earlier = a + (m - lag - window);
    const float* later = a + (m - window);
    float cross = 0.0f;
    float energyEarlier = 0.0f;
    float energyLater = 0.0f;
    for (int32_t j = 0; j < window; ++j)
    {
        cross += earlier[j] * later[j];
        energyEarlier += earlier[j] * earlier[j];
        energyLater += later[j] * later[j];
    }
    // Silence gives 0/0: NaN fails every comparison, so no note starts.
    return cross / std::sqrt(energyEarlier * energyLater);
}

bool NoteTracker::neighboursConfirm(float own, float shorter, float longer)
{
    return own > shorter && own > longer && static_cast<double>(own) < 0.5 && static_cast<double>(own) > -0.1;
}

int NoteTracker::velocityForLevel(float levelDb, float thresholdDb, float rangeDb)
{
    const float t = std::min(std::max((levelDb - thresholdDb) / rangeDb, 0.0f), 1.0f);
    // Smoothstep, evaluated in exactly this order: other groupings move some velocities by one.
    int velocity = static_cast<int>((3.0f - 2.0f * t) * (t * t) * 127.0f);
    if (velocity < 2)
        velocity = 1;
    return std::min(velocity, 127);
}

NoteTracker::SustainVerdict NoteTracker::sustainVerdict(float u, float previousU, float best, bool bendsOn)
{
    const double breakLevel = bendsOn ? -1.58 : -0.68;
    const float periodicity = std::max(-5.0f, std::min(0.0f, best));
    if (static_cast<double>(std::fabs(u)) > kMaxDeviation ||
        static_cast<double>(std::fabs(u - previousU)) > kMaxDeviationStep ||
        breakLevel > static_cast<double>(periodicity))
        return SustainVerdict::LosePitch;
    if (!bendsOn && static_cast<double>(std::fabs(u)) > kMaxLegatoDeviation)
        return SustainVerdict::LeaveNote;
    return SustainVerdict::Keep;
}

int32_t NoteTracker::bendValue(double deviation)
{
    const int32_t value = static_cast<int32_t>(std::round(static_cast<float>(deviation) * 8191.0f));
    return value >= 8192 ? 16383 : (value < -8191 ? 0 : value + 8192);
}

void NoteTracker::analyseAttack()
{
    updateCorrelations();

    if (attackBuffer.count < attackBuffer.capacity)
        attackBuffer.samples[static_cast<size_t>(attackBuffer.count++)] = filteredSample;

    int c = strongestPeak(correlation);
    if (filterOn)
        c = filterCandidate(c);
    const PeakWalk walk = walkSubharmonics(correlation, c);
    int strongCount = walk.strongCount;
    float sum = walk.sum;

    // Shortly after a note ended, a jump of an octave or more upwards is more likely a harmonic of
    // the old note than a new one. With the filter in the standard range a re-attack begins only
    // where the old period stops explaining the signal, and the guard mostly held melodic leaps
    // back by up to 80 ms; in the bass range a low note's harmonics outlast it, so it stays.
    const bool guardLeaps = !filterOn || bassActive;
    if (guardLeaps && samplesSinceNoteOff < octaveGuardSamples && c - previousNoteIndex >= 13)
    {
        strongCount = 0;
        sum = 0.0f;
    }

    if (c < kLowestStartCandidate || c > kHighestStartCandidate || c == noteIndex)
        return;
    if (!(strongCount >= 3 ||
          (sum > kPeriodicityThreshold && samplesSinceOnset > active.triggerDelaySamples)))
        return;

    // The last period must repeat the one before it better at the candidate's lag than at the
    // neighbouring semitones.
    const size_t ci = static_cast<size_t>(c);
    const float* a = attackBuffer.samples.data();
    const int32_t m = attackBuffer.count;
    if (filterOn && filterChecksShape(c))
    {
        if (!filterShapeConfirms(c))
            return;
    }
    else
    {
        const float own = periodScore(a, m, lagTable[ci]);
        float longer = periodScore(a, m, lagTable[ci - 1]);
        // In the bass range two periods of the semitone below would hold the lowest notes back
        // for more than 50 ms: once two of the candidate's own periods are in, the correlation
        // peak it already is over that neighbour has to do.
        if (bassActive && m < 2 * lagTable[ci - 1] && m >= 2 * lagTable[ci])
            longer = -std::numeric_limits<float>::infinity();
        if (!neighboursConfirm(own, periodScore(a, m, lagTable[ci + 1]), longer))
            return;
    }
    if (filterOn && !filterHeldSteady())
        return;

    if (noteStarted)
    {
        writeNoteOff();
        lastNoteOn = candidateNote[ci];
        write(0x90, lastNoteOn, static_cast<uint8_t>(noteVelocity));
        noteIndex = c;
        return;
    }

    startNoteIfLoud(c);
}

void NoteTracker::startNoteIfLoud(int c)
{
    const float level = levelFor(sumMagnitudeSinceOnset, samplesSinceOnset, active.gain);
    if (!(level > active.noteOnThresholdDb))
        return;

    writeNoteOff();
    const int velocity = velocityForLevel(level, active.noteOnThresholdDb, active.velocityRangeDb);
    noteVelocity = velocity;
    lastNoteOn = candidateNote[static_cast<size_t>(c)];
    write(0x90, lastNoteOn, static_cast<uint8_t>(velocity));
    noteStarted = true;
    noteIndex = c;
}

void NoteTracker::startSustain()
{
    std::fill(lagBank.count.begin(), lagBank.count.end(), 0u);
    std::fill(lagBank.crossSum.begin(), lagBank.crossSum.end(), 0.0f);
    std::fill(lagBank.energySum.begin(), lagBank.energySum.end(), 0.0f);
    previousDeviation = 0.0f;
    bendCounter = 0;
    deviationFilter.reset();
}

void NoteTracker::endNote()
{
    samplesSinceNoteOff = 0;
    writeNoteOff();
    state = TrackerState::Idle;
    onsetDetector.reset();
}

void NoteTracker::releaseCheck()
{
    // The filter holds from the attack it was latched at: its watch keeps serving the note it
    // started with even when the filter is switched off under it.
    if (!active.bends && static_cast<double>(lastWindowPeak) < kReleaseLevel)
        endNote();

    if (static_cast<double>(inputMagnitude) > kReattackRatio * static_cast<double>(lastWindowPeak))
    {
        if (changeWatch.active && state != TrackerState::Idle)
        {
            // A swell of the sounding note repeats its period; a new stroke does not, for a period
            // at least. The rise only re-attacks if the period's residue confirms it.
            if (changeWatch.pending <= 0)
                changeWatch.pending = static_cast<int32_t>(changeWatch.lag) + sampleRate / 500;
            return;
        }
        writeBendCentre();
        writeNoteOff();
        // Left reset rather than armed: the next audible sample restarts the attack once more.
        onsetDetector.reset();
        restartAttack();
        samplesSinceNoteOff = 0;
    }
}

void NoteTracker::stepLevelSustain()
{
    releaseCheck();
    if (state == TrackerState::LevelSustain && changeWatch.active && noteChanged())
        reattack();
}

void NoteTracker::reattack()
{
    if (state == TrackerState::PitchSustain)
        writeBendCentre();
    writeNoteOff();
    onsetDetector.reset();
    restartAttack();
    samplesSinceNoteOff = 0;
}

void NoteTracker::checkOctave()
{
    // With the whole attack heard, the octave is judged once more by how well one period repeats the
    // one before it, a measure independent of the attack's correlation: if half the note's period
    // repeats nearly as well as the whole one, the note is the octave above; if the note's period
    // repeats badly and twice that period far better, the note was a harmonic of the octave below.
    const int c = noteIndex;
    float own = 0.0f;
    if (exactPeriod(c, 0, own) <= 0.0f)
        return;
    int octave = c;
    const int above = c + 12;
    const int below = c - 12;
    float other = 0.0f;
    if (above <= kHighestStartCandidate && exactPeriod(above, 0, other) > 0.0f &&
        other < kOctaveUpRatio * own + 0.02f && other < kOctaveUpFit)
        octave = above;
    else if (own > kOctaveDownMisfit && below >= kLowestStartCandidate &&
             exactPeriod(below, 0, other) > 0.0f && other < kOctaveDownRatio * own)
        octave = below;
    if (octave == c)
        return;
    writeNoteOff();
    lastNoteOn = candidateNote[static_cast<size_t>(octave)];
    write(0x90, lastNoteOn, static_cast<uint8_t>(noteVelocity));
    noteIndex = octave;
}

float NoteTracker::exactPeriod(int candidate, int32_t skip, float& mismatchOut) const
{
    // The lag within half a semitone of the candidate's at which the last period (ending skip
    // samples before the newest) repeats best, refined between samples by a parabola through the
    // neighbouring lags. Zero if the history is too short.
    const size_t ci = static_cast<size_t>(candidate);
    const int32_t shortest = (lagTable[ci] + lagTable[ci + 1]) / 2;
    const int32_t longest = (lagTable[ci] + lagTable[ci - 1] + 1) / 2;
    const int32_t window = std::min(lagTable[ci], samplesSinceOnset - longest - 1 - skip);
    if (window < lagTable[ci] / 2 || skip + longest + 2 + window >= filteredHistory.size)
        return 0.0f;
    const float* y = filteredHistory.newest() - skip;
    auto mismatch = [&](int32_t lag)
    {
        double diff = 0.0, energy = 0.0;
        for (int32_t j = 0; j < window; ++j)
        {
            const double a = y[-j];
            const double b = y[-j - lag];
            diff += (a - b) * (a - b);
            energy += a * a + b * b;
        }
        return energy > 0.0 ? diff / energy : 1.0;
    };
    int32_t best = shortest;
    double bestValue = 2.0;
    for (int32_t lag = shortest; lag <= longest; ++lag)
    {
        const double v = mismatch(lag);
        if (v < bestValue)
        {
            bestValue = v;
            best = lag;
        }
    }
    double offset = 0.0;
    if (best > shortest && best < longest)
    {
        const double before = mismatch(best - 1);
        const double after = mismatch(best + 1);
        const double curvature = before - 2.0 * bestValue + after;
        if (curvature > 0.0)
            offset = 0.5 * (before - after) / curvature;
    }
    mismatchOut = static_cast<float>(bestValue);
    return static_cast<float>(static_cast<double>(best) + offset);
}

void NoteTracker::startChangeWatch()
{
    ChangeWatch& w = changeWatch;
    float e0 = 0.0f;
    w.lag = exactPeriod(noteIndex, 0, e0);
    w.active = w.lag > 0.0f;
    if (!w.active)
        return;
    w.step = std::max(0.05f, kWatchStep * w.lag);
    w.smoothing = 1.0f - std::exp(-static_cast<float>(kWatchDecimation) /
                                  std::max(kWatchTime * static_cast<float>(sampleRate), w.lag));
    w.residual = {e0, e0, e0};
    w.energy = 1.0f;
    w.armed = false;
    w.pending = 0;
    w.counter = 0;
    w.phase = 0;
    w.active = true;
}

bool NoteTracker::noteChanged()
{
    // The sounding note's period, followed through vibrato and slow bends, predicts each sample
    // from the one a period earlier; whatever does not repeat is something new. A new note, or
    // the same note struck again, shows as a jump of that residue against the signal's energy.
    ChangeWatch& w = changeWatch;
    // Energies change slowly against the sample rate: every few samples is enough.
    if (++w.phase < kWatchDecimation)
        return false;
    w.phase = 0;
    const float y = filteredSample;
    const float a = w.smoothing;
    const float past = historyAt(w.lag);
    const float e[3] = {y - historyAt(w.lag - w.step), y - past, y - historyAt(w.lag + w.step)};
    for (size_t i = 0; i < 3; ++i)
        w.residual[i] += a * (e[i] * e[i] - w.residual[i]);
    w.energy += a * (y * y + past * past - w.energy);
    if (++w.counter >= kWatchTrackInterval)
    {
        w.counter = 0;
        if (w.residual[0] < w.residual[1] && w.residual[0] <= w.residual[2])
            w.lag -= w.step;
        else if (w.residual[2] < w.residual[1])
            w.lag += w.step;
        w.lag = std::min(std::max(w.lag, static_cast<float>(lagTable[static_cast<size_t>(noteIndex) + 1])),
                         static_cast<float>(lagTable[static_cast<size_t>(noteIndex) - 1]));
    }
    // Shares of the energy, compared without a division.
    const float residue = w.residual[1];
    if (w.pending > 0)
    {
        w.pending -= kWatchDecimation;
        if (residue > kPendingShare * w.energy)
        {
            w.pending = 0;
            return true;
        }
    }
    if (residue < kWatchRearm * w.energy)
        w.armed = true;
    return w.armed && residue > kWatchTrigger * w.energy;
}

const float* NoteTracker::oddLagsBack() const
{
    const int32_t size = filteredHistory.size;
    int32_t q = filteredHistory.newestIndex - 1;
    if (q < 0)
        q += size;
    return historyByParity[static_cast<size_t>(q & 1)].data() + (q >> 1) + size / 2;
}

void NoteTracker::stepPitchSustain()
{
    const bool bendsOn = active.bends;
    releaseCheck();
    if (state != TrackerState::PitchSustain)
    {
        writeBendCentre();
        return;
    }
    if (changeWatch.active && noteChanged())
    {
        reattack();
        return;
    }

    const size_t n = static_cast<size_t>(noteIndex);
    const int32_t lo = lagTable[n + kSearchHalfWidth];
    const int32_t hi = lagTable[n - kSearchHalfWidth];

    // v(t) compares the latest t + 1 samples with those one period t earlier; each sum slides by
    // dropping its oldest pair once it covers more than t samples.
    const float* y = filteredHistory.newest();
    const float y0 = y[0];
    uint32_t* count = lagBank.count.data();
    float* crossSum = lagBank.crossSum.data();
    float* energySum = lagBank.energySum.data();
    float* values = rangeValues.data();
    // Every entry of the range was cleared at the sustain start and has been updated on every
    // sample since, so they share one count and the valid entries are exactly those below it.
    const uint32_t added = count[lo];
    const int32_t validEnd = static_cast<int32_t>(std::min<uint32_t>(added, static_cast<uint32_t>(hi)));
    if (validEnd > lo)
        slideFullLags(y - lo, oddLagsBack() - lo, y0, crossSum + lo, energySum + lo, values, validEnd - lo);
    const int32_t growStart = std::max(lo, validEnd);
    if (hi > growStart)
        growLags(y - growStart, y0, crossSum + growStart, energySum + growStart, hi - growStart);
    for (int32_t t = lo; t < hi; ++t)
        count[t] += 1;
    if (validEnd < hi)
    {
        previousDeviation = 0.0f;
        return;
    }

    const float best = largestAbove(values, hi - lo, -3.0f);
    int32_t bestLag = lo;
    if (best > -3.0f)
    {
        // The first entry holding the largest value, as a scan with strict ">" would keep.
        bestLag = lo + firstIndexOf(values, best);
    }

    const int32_t period = lagTable[n];
    const int32_t d = period - bestLag;
    // +1 and -1 are two semitones above and below, linear in the period between.
    const float u = d >= 0
                        ? static_cast<float>(d) / static_cast<float>(period - lagTable[n + kDeviationUnit])
                        : static_cast<float>(d) / static_cast<float>(lagTable[n - kDeviationUnit] - period);
    const double w = deviationFilter.process(static_cast<double>(u));

    const SustainVerdict verdict = sustainVerdict(u, previousDeviation, best, bendsOn);
    if (verdict == SustainVerdict::LosePitch)
    {
        samplesSinceNoteOff = 0;
        writeBendCentre();
        writeNoteOff();
        state = TrackerState::Idle;
        onsetDetector.reset();
        return;
    }

    if (bendCounter > bendIntervalSamples && bendsOn)
    {
        const int32_t value = bendValue(w);
        write(0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>((value >> 7) & 0x7F));
        bendCounter = 1;
        previousDeviation = u;
        return;
    }

    if (verdict == SustainVerdict::LeaveNote)
    {
        // The pitch has left the note: end it here and let a fresh attack pick up the new one.
        endNote();
    }
    bendCounter = saturatingIncrement(bendCounter);
    previousDeviation = u;
}

void NoteTracker::publishReadouts()
{
    computeCorrelations();
    const int c = strongestPeak(correlation);
    publishedConfidence.store(c > 0 ? correlation[static_cast<size_t>(c)]
                                    : -std::numeric_limits<float>::infinity(),
                              std::memory_order_relaxed);
    publishedMagnitudeSum.store(sumMagnitudeSinceOnset, std::memory_order_relaxed);
    publishedSamplesSinceOnset.store(samplesSinceOnset, std::memory_order_relaxed);
    publishedCents.store(tunerCents(), std::memory_order_relaxed);
}

float NoteTracker::tunerCents() const
{
    // The sounding note's exact period over its last period, against its equal-tempered one: once
    // per block, only for the read-out.
    if ((state != TrackerState::PitchSustain && state != TrackerState::LevelSustain) || noteIndex <= 0)
        return std::numeric_limits<float>::quiet_NaN();
    float mismatch = 1.0f;
    const float period = exactPeriod(noteIndex, 0, mismatch);
    if (!(period > 0.0f) || !(mismatch < kTunerMismatch))
        return std::numeric_limits<float>::quiet_NaN();
    const double ratio = static_cast<double>(sampleRate) / (kNoteReferenceHz * static_cast<double>(period));
    return static_cast<float>(100.0 * (12.0 * std::log2(ratio) + 9.0 -
                                       static_cast<double>(candidateNote[static_cast<size_t>(noteIndex)])));
}

float NoteTracker::centsOff() const
{
    return publishedCents.load(std::memory_order_relaxed);
}

float NoteTracker::confidence() const
{
    return publishedConfidence.load(std::memory_order_relaxed);
}

float NoteTracker::levelDb() const
{
    const int32_t count = publishedSamplesSinceOnset.load(std::memory_order_relaxed);
    const float sum = publishedMagnitudeSum.load(std::memory_order_relaxed);
    if (count < 2 || !(static_cast<double>(sum) > 0.01))
        return -60.0f;
    return levelFor(sum, count, readoutGain.load(std::memory_order_relaxed));
}

bool NoteTracker::filterRestartsAttack() const
{
    // Only a jump well above the attack's mean level restarts it: a swelling attack is one note,
    // and restarting would throw away the periods already seen, which low notes need most.
    return static_cast<double>(inputMagnitude) * static_cast<double>(samplesSinceOnset) >
           kFilterRestartRatio * static_cast<double>(sumMagnitudeSinceOnset);
}

int NoteTracker::filterCandidate(int c)
{
    // The shortest period explaining the peak, and since when it has been the one.
    c = shortestPeriodExplaining(correlation, c);
    if (c != steadyCandidate)
    {
        steadyCandidate = c;
        steadySince = samplesSinceOnset;
    }
    return c;
}

bool NoteTracker::filterChecksShape(int c) const
{
    return bassActive || attackBuffer.count < 2 * lagTable[static_cast<size_t>(c) - 1];
}

bool NoteTracker::filterShapeConfirms(int c) const
{
    // A swelling or decaying note repeats its shape, not its size: the three lags are compared by
    // the normalised correlation of the last stretch with the one a lag before it, a period long or
    // at least half of one. Before two periods of the semitone below are in, a close repeat confirms
    // the candidate, so low notes start up to a third of a period earlier; in the bass range, where
    // two periods of the lowest notes take up to 49 ms and a note is still swelling then, a looser
    // one always does.
    const size_t ci = static_cast<size_t>(c);
    const float* a = attackBuffer.samples.data();
    const int32_t m = attackBuffer.count;
    const int32_t window = std::min(lagTable[ci], m - lagTable[ci - 1]);
    const float least = bassActive ? kMinimumPeriodMatch : kEarlyPeriodMatch;
    if (2 * window < lagTable[ci])
        return false;
    const float own = periodMatch(a, m, lagTable[ci], window);
    return own > least && own > periodMatch(a, m, lagTable[ci + 1], window) &&
           own > periodMatch(a, m, lagTable[ci - 1], window);
}

bool NoteTracker::filterHeldSteady() const
{
    return samplesSinceOnset - steadySince >= steadySamples;
}

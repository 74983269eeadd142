/*
 * Calibrates note detection from a recording. start reserves room for recordSeconds of audio,
 * recordBlock fills it from the audio thread, and once it is full analyse runs the search inside
 * the same callback. The search runs a calibration tracker for a reference setting and a grid of
 * delays and gains, scores each result against the reference's notes, then refines the best delay
 * by fine offsets. reset raises a cancel flag and waits while audioBusy is set, so the buffer is
 * never cleared under the audio thread. onState, onProgress and onResult report along the way.
 */
#include "tracker/AutoSetup.h"

#include "tracker/CalibrationRuns.h"
#include "tracker/NoteTracker.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

int32_t triggerDelaySamplesFor(int sampleRate, float latencyMs)
{
    // The result is truncated toward zero: 48000 Hz and 2.5 ms give 48000 × 0.0025 = 120 samples.
    return static_cast<int32_t>(static_cast<float>(sampleRate) * (latencyMs * 0.001f));
}

std::vector<DetectedNote> detectNoteOns(const AutoSetup& setup, float latencyMs, float gain)
{
    auto tracker =
        calibrationTracker(setup.sampleRate, triggerDelaySamplesFor(setup.sampleRate, latencyMs), gain);
    // When no tracker could be made, there are no detections, which scores as nothing found.
    return tracker != nullptr ? noteOnsOf(*tracker, setup.recording) : std::vector<DetectedNote>{};
}

float scoreDetections(const std::vector<DetectedNote>& reference, const std::vector<DetectedNote>& detected,
                      int sampleRate)
{
    if (reference.empty())
        return 0.0f;
    // A match may be off by a tenth of a second: 4800 samples at 48000 Hz.
    const int64_t tolerance = sampleRate / 10;
    std::vector<bool> taken(reference.size(), false);
    int matched = 0;
    int unmatched = 0;
    for (const DetectedNote& d : detected)
    {
        bool found = false;
        for (size_t r = 0; r < reference.size(); ++r)
        {
            // Each reference note is matched at most once, by the first untaken note of the same
            // pitch within the tolerance.
            if (taken[r] || reference[r].note != d.note)
                continue;
            if (std::llabs(int64_t(reference[r].sampleIndex) - int64_t(d.sampleIndex)) <= tolerance)
            {
                taken[r] = true;
                found = true;
                break;
            }
        }
        if (found)
            ++matched;
        else
            ++unmatched;
    }
    const float penalty =
        detected.empty() ? 0.0f : 0.5f * static_cast<float>(unmatched) / static_cast<float>(detected.size());
    // The score ranges from -0.5 to 1. For example, with 10 reference notes and 12 detected, 9 of
    // them matched: 9/10 − 0.5 × 3/12 = 0.775.
    return static_cast<float>(matched) / static_cast<float>(reference.size()) - penalty;
}

bool replacesBest(float score, float delayMs, float bestScore, float bestDelayMs)
{
    // A strictly higher score always wins. A score up to kTieMargin below the best still wins when
    // its delay is shorter, so shorter delays are preferred among near-equal scores.
    return score > bestScore || (score >= bestScore - AutoSetup::kTieMargin && delayMs < bestDelayMs);
}

bool AutoSetup::start()
{
    if (getState() != AutoSetupState::Ready)
        return false;
    // For example, 48000 Hz for a recordSeconds of 4 gives 192000 samples.
    const uint64_t count = static_cast<uint64_t>(static_cast<float>(sampleRate) * recordSeconds);
    try
    {
        recording.clear();
        recording.reserve(count);
    }
    catch (const std::bad_alloc&)
    {
        // If the reservation fails, start returns false and the state stays Ready.
        return false;
    }
    // The target is set before the state becomes Recording, which recordBlock checks before it
    // reads anything.
    samplesToRecord.store(count);
    samplesRecorded.store(0);
    success = false;
    progress.store(0.0f);
    setState(AutoSetupState::Recording);
    return true;
}

void AutoSetup::reset(bool notify)
{
    cancelRequested.store(true);
    // The wait ends once recordBlock has either returned or finished the analysis, so nothing
    // below races the audio thread.
    while (audioBusy.load())
        std::this_thread::yield();
    // The audio thread now sees the cancel flag before it touches anything.
    state.store(AutoSetupState::Ready, std::memory_order_release);
    samplesRecorded.store(0);
    recording.clear();
    success = false;
    progress.store(0.0f);
    // The cancel flag is cleared only after everything is back at its initial values.
    cancelRequested.store(false);
    if (notify && onState)
        onState(AutoSetupState::Ready);
}

void AutoSetup::prepare(int newSampleRate)
{
    sampleRate = newSampleRate;
    // A new rate invalidates any recording made so far, so it is dropped.
    reset(true);
}

bool AutoSetup::recordBlock(const float* samples, int numSamples)
{
    if (getState() != AutoSetupState::Recording)
        return false;
    audioBusy.store(true);
    // The state is checked again after audioBusy is raised, because a reset may have begun between
    // the first check and this one.
    if (cancelled() || getState() != AutoSetupState::Recording)
    {
        audioBusy.store(false);
        return true;
    }
    const uint64_t wanted = samplesToRecord.load(std::memory_order_relaxed);
    uint64_t stored = samplesRecorded.load(std::memory_order_relaxed);
    // The capacity was reserved at start, so this never reallocates.
    for (int i = 0; i < numSamples && stored < wanted && recording.size() < recording.capacity();
         ++i, ++stored)
        recording.push_back(samples[i]);
    samplesRecorded.store(stored, std::memory_order_relaxed);
    // Recording ends when either limit is reached, and the analysis then runs right here on the
    // audio thread.
    if (stored >= wanted || recording.size() >= recording.capacity())
        analyse();
    audioBusy.store(false);
    return true;
}

void AutoSetup::setState(AutoSetupState next)
{
    state.store(next, std::memory_order_release);
    if (onState)
        onState(next);
}

void AutoSetup::reportProgress(float value)
{
    progress.store(value, std::memory_order_relaxed);
    if (onProgress)
        onProgress(value);
}

void AutoSetup::finish(float latencyMs, float gain, bool succeeded)
{
    resultLatency = latencyMs;
    resultGain = gain;
    success = succeeded;
    setState(AutoSetupState::Done);
    if (onResult)
        onResult({latencyMs, gain, succeeded});
}

void AutoSetup::analyse()
{
    setState(AutoSetupState::Analysing);
    progress.store(0.0f, std::memory_order_relaxed);
    // The analysis runs in the audio callback: running out of memory there ends it with the fallback
    // result instead of leaving the callback by an exception.
    AutoSetupResult result;
    try
    {
        result = search();
    }
    catch (const std::bad_alloc&)
    {
        result = {kFallbackDelayMs, kFallbackGain, false};
    }
    // A reset waiting for the analysis to stop has the last word on the state.
    if (!cancelled())
        finish(result.latency, result.gain, result.success);
}

AutoSetupResult AutoSetup::search()
{
    reportProgress(0.1f);

    using Settings = CalibrationRuns::Settings;
    auto settingsFor = [this](float delayMs, float gain) {
        return Settings{triggerDelaySamplesFor(sampleRate, delayMs), gain};
    };

    // The reference first, then the grid in table order (delay outer, level inner). The reference is
    // one of the grid points, so its pass is shared with theirs.
    std::vector<Settings> batch;
    // The reference is batch[0], so it is index 0 in the callback below.
    batch.push_back(settingsFor(kReferenceDelayMs, kReferenceGain));
    for (float delay : kGridDelaysMs)
        for (float gain : kGridGains)
            batch.push_back(settingsFor(delay, gain));

    CalibrationRuns runs(recording, sampleRate);
    bool referenceKnown = false;
    int gridFinished = 0;
    int gridReported = 0;
    // Progress runs from 0.2 to 0.9: after k grid points it is k / kGridSize × 0.7 + 0.2, reaching
    // 0.9 at the last one. Grid points that finish before the reference are reported all at once
    // after it.
    auto reportGrid = [&]
    {
        for (; gridReported < gridFinished; ++gridReported)
            reportProgress(static_cast<float>(gridReported + 1) / static_cast<float>(kGridSize) * 0.7f +
                           0.2f);
    };
    const bool complete = runs.evaluate(batch,
                                        [&](size_t index)
                                        {
                                            if (cancelled())
                                                return false;
                                            if (index == 0)
                                            {
                                                referenceKnown = true;
                                                reportProgress(0.2f);
                                                // Returning false stops the evaluation: a reference
                                                // with no notes leaves nothing to score against.
                                                if (runs.detections(batch[0]).empty())
                                                    return false;
                                            }
                                            else
                                            {
                                                ++gridFinished;
                                            }
                                            if (referenceKnown)
                                                reportGrid();
                                            return true;
                                        });
    const std::vector<DetectedNote>& reference = runs.detections(batch[0]);
    // A run that was stopped or cancelled, or a reference with no notes, gives the fallback.
    if (!complete || reference.empty())
    {
        return {kFallbackDelayMs, kFallbackGain, false};
    }

    float bestDelay = kFallbackDelayMs;
    float bestGain = kFallbackGain;
    // The starting score of -1 lies below the lowest possible score of -0.5, so the first grid
    // point always replaces it.
    float bestScore = -1.0f;
    auto consider = [&](float delay, float gain)
    {
        const float score = scoreDetections(reference, runs.detections(settingsFor(delay, gain)), sampleRate);
        if (replacesBest(score, delay, bestScore, bestDelay))
        {
            bestDelay = delay;
            bestGain = gain;
            bestScore = score;
        }
    };
    for (float delay : kGridDelaysMs)
        for (float gain : kGridGains)
            consider(delay, gain);
    reportProgress(0.9f);

    // Each offset is taken from the best delay as it stands, so the search may walk past 1.5 ms.
    for (float offset : kFineOffsetsMs)
    {
        const float delay = bestDelay + offset;
        // A cancel skips the remaining offsets without evaluating them.
        if (!(delay >= kMinDelayMs && delay <= kMaxDelayMs) || cancelled())
            continue;
        // Only the one new setting is run, with no callback, so that consider can read its
        // detections.
        runs.evaluate({settingsFor(delay, bestGain)}, {});
        consider(delay, bestGain);
    }

    progress.store(1.0f, std::memory_order_relaxed);
    // The best delay and gain are returned even when they fail; success only says whether the
    // score cleared kSuccessScore.
    return {bestDelay, bestGain, bestScore > kSuccessScore};
}

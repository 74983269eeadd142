/*
 * Binds a reference to each private NoteTracker member that tests inspect, so a test can read or
 * change the tracker's state without a public accessor. The references alias the tracker, so
 * writes through the probe change the tracker itself, and the probe must not outlive the tracker.
 */
#pragma once

#include "tracker/NoteTracker.h"

// The tracker's internals, for the tests that check them; probe(tracker).field reads or writes one.
struct NoteTrackerProbe
{
    // Each reference is bound once, here, and cannot be re-seated later. changeWatchActive binds
    // one level deeper, to the active flag inside the tracker's changeWatch member.
    explicit NoteTrackerProbe(NoteTracker& t)
        : samplesSinceOnset(t.samplesSinceOnset), samplesSinceNoteOff(t.samplesSinceNoteOff),
          sumMagnitudeSinceOnset(t.sumMagnitudeSinceOnset), inputMagnitude(t.inputMagnitude),
          filteredSample(t.filteredSample), lastWindowPeak(t.lastWindowPeak), lowPass1(t.lowPass1),
          lowPass2(t.lowPass2), filteredHistory(t.filteredHistory), onsetDetector(t.onsetDetector),
          attackBuffer(t.attackBuffer), attackCorrelator(t.attackCorrelator), lagBank(t.lagBank),
          lagTable(t.lagTable), lagBankSize(t.lagBankSize), levelWindowSamples(t.levelWindowSamples),
          attackLengthSamples(t.attackLengthSamples), octaveGuardSamples(t.octaveGuardSamples),
          bendIntervalSamples(t.bendIntervalSamples), noteIndex(t.noteIndex),
          previousNoteIndex(t.previousNoteIndex), noteStarted(t.noteStarted), lastNoteOn(t.lastNoteOn),
          eventCount(t.eventCount), bendCounter(t.bendCounter), deviation(t.deviation),
          previousDeviation(t.previousDeviation), bestPeriodicity(t.bestPeriodicity),
          changeWatchActive(t.changeWatch.active)
    {
    }

    int32_t& samplesSinceOnset;
    int32_t& samplesSinceNoteOff;
    float& sumMagnitudeSinceOnset;
    float& inputMagnitude;
    float& filteredSample;
    float& lastWindowPeak;
    Biquad& lowPass1;
    Biquad& lowPass2;
    NoteTracker::MirroredRing& filteredHistory;
    NoteTracker::OnsetDetector& onsetDetector;
    NoteTracker::AttackBuffer& attackBuffer;
    NoteTracker::AttackCorrelator& attackCorrelator;
    NoteTracker::LagBank& lagBank;
    // The table's length is fixed at NoteTracker::kCandidateCount.
    std::array<int32_t, NoteTracker::kCandidateCount>& lagTable;
    int32_t& lagBankSize;
    int32_t& levelWindowSamples;
    int32_t& attackLengthSamples;
    int32_t& octaveGuardSamples;
    int32_t& bendIntervalSamples;
    int32_t& noteIndex;
    int32_t& previousNoteIndex;
    bool& noteStarted;
    uint8_t& lastNoteOn;
    int32_t& eventCount;
    int32_t& bendCounter;
    float& deviation;
    float& previousDeviation;
    float& bestPeriodicity;
    bool& changeWatchActive;
};

// Returning by value copies only references, so the copy still points at the same tracker. Write
// probe(tracker).field = value to change one field.
inline NoteTrackerProbe probe(NoteTracker& tracker)
{
    return NoteTrackerProbe(tracker);
}

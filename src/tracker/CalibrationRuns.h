#pragma once

#include "tracker/AutoSetup.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class NoteTracker;

// A fresh tracker as every calibration run uses it (no legato or bends, the filter on) with these
// settings; null when it cannot be prepared.
std::unique_ptr<NoteTracker> calibrationTracker(int sampleRate, int32_t triggerDelaySamples, float gain);
// Every note-on the tracker writes over the recording, at the sample that wrote it.
std::vector<DetectedNote> noteOnsOf(NoteTracker& tracker, const std::vector<float>& recording);

// Offline tracker runs over one recording for many (trigger delay, level reference) pairs, with the
// results of one straightforward run per pair (detectNoteOns) but far fewer tracker passes.
//
// The two settings enter the tracker at one point only: the acceptance of a note in the attack (the
// delay holds back the weaker periodicity rule, the level reference decides whether the level since
// the onset is loud enough). Runs whose settings have made the same decisions so far have identical
// trackers. So one tracker serves a group of pairs, run with the most permissive pair of the group:
// where it writes no note-on none of them would; where it writes one, each member's own decision is
// worked out from the tracker's state, and members that decide differently (or whose decision depends
// on the strong-peak rule, which only a run can tell) leave the group and are run again as a group of
// their own from the start. A group ends up as one pass per distinct behaviour instead of one per pair.
//
// Self-checks guard the reasoning: should the tracker ever write a note-on where the shared run
// assumes it cannot, or with a velocity other than the one worked out, every pair is run the
// straightforward way instead.
class CalibrationRuns
{
  public:
    struct Settings
    {
        int32_t triggerDelaySamples = 0;
        float gain = 0.0f;
    };

    CalibrationRuns(const std::vector<float>& recording, int sampleRate);

    // Runs every pair not yet known. `finished(i)` is called once for each index of `settings` as its
    // result becomes known (cached pairs at once); returning false from it stops the work, leaving the
    // remaining pairs unknown. Returns false if it was stopped.
    bool evaluate(const std::vector<Settings>& settings, const std::function<bool(size_t)>& finished);

    // The result of a pair that evaluate() has finished.
    const std::vector<DetectedNote>& detections(Settings settings) const;
    bool isKnown(Settings settings) const;

    // Tracker passes so far (a pass may end early); for benchmarks and tests.
    int passes() const { return passCount; }
    bool usedFallback() const { return fallbackUsed; }

  private:
    using Key = std::pair<int32_t, uint32_t>;
    static Key keyOf(Settings settings);

    struct Member
    {
        Key key;
        Settings settings;
        int32_t firstVelocity = 0;
        std::vector<DetectedNote> notes;
    };

    // What a member's own decision at a note-on of the shared run is worked out from.
    struct SharedNoteOn
    {
        int32_t sample;
        int32_t note;
        bool noteStarted; // a note was already written in this attack: the new one keeps its velocity
        int32_t sinceOnset;
        float magnitudeSum;
        float threshold;
        float range;
    };

    // Runs one group from the start of the recording; members that leave it are appended to `pending`
    // as new groups and `group` keeps those that stayed. Returns false when a self-check failed.
    bool runGroup(std::vector<size_t>& group, std::vector<std::vector<size_t>>& pending);
    // The most permissive settings of the group, which the shared run uses.
    Settings probeFor(const std::vector<size_t>& group) const;
    // Sorts the group at a note-on of the shared run: members that write it too record it and stay;
    // the too quiet and those whose decision only a run can tell leave as new groups in `pending`.
    void splitAtNoteOn(const SharedNoteOn& noteOn, int32_t probeDelay, std::vector<size_t>& group,
                       std::vector<std::vector<size_t>>& pending);
    void runStraightforward(Member& member);

    const std::vector<float>& recording;
    int sampleRate;
    std::map<Key, std::vector<DetectedNote>> known;
    std::vector<Member> members;
    int passCount = 0;
    bool fallbackUsed = false;
};

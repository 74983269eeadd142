/*
 * Runs the tracker offline over one recording for many (trigger delay, gain) pairs and caches each
 * pair's note-ons in `known`. evaluate() merges duplicate pairs, reports cached ones at once, then
 * works through groups of new pairs. runGroup drives one tracker with the group's most permissive
 * settings. At each note-on, splitAtNoteOn works out every member's own decision and moves members
 * that differ into new pending groups. Once a self-check fails, every later group is run with
 * runStraightforward, one fresh tracker per pair.
 */
#include "tracker/CalibrationRuns.h"

#include "tracker/NoteTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
bool isNoteOn(const TrackerEvent& event)
{
    // A 0x9n status with velocity 0 is a note-off in MIDI, so only a nonzero velocity counts as a
    // note-on.
    return (event.status & 0xF0) == 0x90 && event.data2 != 0;
}
} // namespace

std::unique_ptr<NoteTracker> calibrationTracker(int sampleRate, int32_t triggerDelaySamples, float gain)
{
    auto tracker = std::make_unique<NoteTracker>();
    // A tracker that cannot be prepared yields null: runGroup treats that as a failed self-check,
    // and runStraightforward leaves the pair with no notes.
    if (!tracker->prepare(sampleRate))
        return nullptr;
    NoteTracker::Settings settings;
    settings.triggerDelaySamples = triggerDelaySamples;
    settings.gain = gain;
    tracker->apply(settings);
    return tracker;
}

std::vector<DetectedNote> noteOnsOf(NoteTracker& tracker, const std::vector<float>& recording)
{
    std::vector<DetectedNote> found;
    TrackerEvent events[64];
    size_t i = 0;
    while (i < recording.size())
    {
        // Chunks are capped at 2^20 samples so the count fits the int the tracker takes; i
        // advances by what the call returns, so i - 1 below is the sample that wrote the events.
        const int n = static_cast<int>(std::min<size_t>(recording.size() - i, 1u << 20));
        int count = 0;
        i += static_cast<size_t>(tracker.processUntilEvent(recording.data() + i, n, events, count, 64));
        // The events are those of the last sample processed.
        for (int e = 0; e < count; ++e)
            if (isNoteOn(events[e]))
                found.push_back({static_cast<int32_t>(i - 1), events[e].data1, events[e].data2});
    }
    return found;
}

CalibrationRuns::CalibrationRuns(const std::vector<float>& recording, int sampleRate)
    : recording(recording), sampleRate(sampleRate)
{
}

CalibrationRuns::Key CalibrationRuns::keyOf(Settings settings)
{
    uint32_t bits = 0;
    // Keying on the gain's raw bits orders the map without comparing floats; gains that compare
    // equal but differ in bits, such as 0.0 and -0.0, get separate entries.
    std::memcpy(&bits, &settings.gain, sizeof bits);
    return {settings.triggerDelaySamples, bits};
}

bool CalibrationRuns::isKnown(Settings settings) const
{
    return known.count(keyOf(settings)) != 0;
}

const std::vector<DetectedNote>& CalibrationRuns::detections(Settings settings) const
{
    // Unknown pairs get a shared empty vector, so the returned reference always stays valid.
    static const std::vector<DetectedNote> none;
    const auto found = known.find(keyOf(settings));
    return found == known.end() ? none : found->second;
}

bool CalibrationRuns::evaluate(const std::vector<Settings>& settings,
                               const std::function<bool(size_t)>& finished)
{
    // Members and their indices live only for this call; results outlive it in `known`.
    members.clear();
    std::map<Key, std::vector<size_t>> waiting;
    std::vector<size_t> everyone;
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const Key key = keyOf(settings[i]);
        // A cached pair is reported at once; a false from the callback abandons the whole
        // evaluation.
        if (known.count(key) != 0)
        {
            if (finished && !finished(i))
                return false;
            continue;
        }
        // Only the first index of a key creates a member, so duplicates cost one run: settings [A,
        // B, A] give members [A, B] and waiting[A] = {0, 2}.
        std::vector<size_t>& indices = waiting[key];
        if (indices.empty())
        {
            members.push_back({key, settings[i], 0, {}});
            everyone.push_back(members.size() - 1);
        }
        indices.push_back(i);
    }

    // All new members start as a single group.
    std::vector<std::vector<size_t>> pending;
    if (!everyone.empty())
        pending.push_back(everyone);

    auto complete = [&](size_t m)
    {
        Member& member = members[m];
        // The member's notes move into the cache, then every input index waiting on that key is
        // reported.
        known[member.key] = std::move(member.notes);
        for (size_t index : waiting[member.key])
            if (finished && !finished(index))
                return false;
        return true;
    };

    while (!pending.empty())
    {
        // The group holding the earliest-listed pair goes next, so a caller can ask for one result first.
        auto next = std::min_element(
            pending.begin(), pending.end(),
            [](const std::vector<size_t>& a, const std::vector<size_t>& b)
            { return *std::min_element(a.begin(), a.end()) < *std::min_element(b.begin(), b.end()); });
        std::vector<size_t> group = std::move(*next);
        pending.erase(next);

        if (!fallbackUsed)
        {
            // runGroup shrinks `group` in place, so the full group is copied first for a
            // straightforward rerun.
            const std::vector<size_t> original = group;
            if (!runGroup(group, pending))
            {
                // The tracker did something the shared run does not expect: trust only plain runs from now.
                fallbackUsed = true;
                // With fallbackUsed now set, the next pass over pending runs this group pair by
                // pair.
                pending.push_back(original);
                continue;
            }
        }
        else
        {
            for (size_t m : group)
                runStraightforward(members[m]);
        }
        // Only members that stayed to the end of the pass are completed here; those split off
        // complete when their own group runs.
        for (size_t m : group)
            if (!complete(m))
                return false;
    }
    return true;
}

void CalibrationRuns::runStraightforward(Member& member)
{
    ++passCount;
    member.notes.clear();
    if (auto tracker =
            calibrationTracker(sampleRate, member.settings.triggerDelaySamples, member.settings.gain))
        member.notes = noteOnsOf(*tracker, recording);
}

CalibrationRuns::Settings CalibrationRuns::probeFor(const std::vector<size_t>& group) const
{
    // No member accepts a note that the probe would not.
    Settings probe = members[group.front()].settings;
    for (size_t m : group)
    {
        // Delay and gain are minimised independently, so the probe may match no member: (40, 0.3)
        // and (88, 0.2) give (40, 0.2).
        probe.triggerDelaySamples =
            std::min(probe.triggerDelaySamples, members[m].settings.triggerDelaySamples);
        probe.gain = std::min(probe.gain, members[m].settings.gain);
    }
    return probe;
}

void CalibrationRuns::splitAtNoteOn(const SharedNoteOn& noteOn, int32_t probeDelay,
                                    std::vector<size_t>& group, std::vector<std::vector<size_t>>& pending)
{
    std::vector<size_t> stay, tooQuiet, unsure;
    for (size_t m : group)
    {
        Member& member = members[m];
        bool loudEnough = true;
        int32_t velocity = member.firstVelocity;
        // A second note-on in the same attack keeps the member's first velocity, so level and
        // velocity are only worked out for the attack's first note.
        if (!noteOn.noteStarted)
        {
            const float level =
                NoteTracker::levelFor(noteOn.magnitudeSum, noteOn.sinceOnset, member.settings.gain);
            loudEnough = level > noteOn.threshold;
            velocity = NoteTracker::velocityForLevel(level, noteOn.threshold, noteOn.range);
        }
        if (!loudEnough)
        {
            tooQuiet.push_back(m);
        }
        else if (noteOn.sinceOnset > member.settings.triggerDelaySamples || noteOn.sinceOnset <= probeDelay)
        {
            // Past the member's delay its rule is the probe's; before the probe's own delay the
            // probe accepted by the strong-peak rule, which holds for every delay.
            member.notes.push_back({noteOn.sample, noteOn.note, velocity});
            if (!noteOn.noteStarted)
                member.firstVelocity = velocity;
            stay.push_back(m);
        }
        else
        {
            // The note-on came between the probe's delay and the member's, e.g. probe 40, member
            // 88, sinceOnset 60: whether the member would accept it only a run of its own can
            // tell.
            unsure.push_back(m);
        }
    }
    // Too-quiet and unsure members form separate groups, each rerun from the start with its own
    // probe.
    if (!tooQuiet.empty())
        pending.push_back(std::move(tooQuiet));
    if (!unsure.empty())
        pending.push_back(std::move(unsure));
    group = std::move(stay);
}

bool CalibrationRuns::runGroup(std::vector<size_t>& group, std::vector<std::vector<size_t>>& pending)
{
    ++passCount;
    Settings probe = probeFor(group);
    auto tracker = calibrationTracker(sampleRate, probe.triggerDelaySamples, probe.gain);
    if (tracker == nullptr)
        return false;
    for (size_t m : group)
    {
        // The group restarts from the first sample, so each member's notes from any earlier pass
        // are dropped.
        members[m].notes.clear();
        members[m].firstVelocity = 0;
    }

    // A note-on needs the neighbour check, which needs two periods of the shortest startable lag
    // analysed since the onset: until then a whole stretch can be processed in one call.
    const int32_t minAnalysed = 2 * tracker->shortestStartLag();
    std::vector<TrackerEvent> events(static_cast<size_t>(4 * std::max(minAnalysed, 1) + 8));
    const int capacity = static_cast<int>(events.size());
    const float* input = recording.data();
    const int64_t length = static_cast<int64_t>(recording.size());

    int64_t pos = 0;
    while (pos < length)
    {
        // Samples that can go to one call without a note-on becoming possible: a whole minAnalysed
        // outside an attack, else what remains before the onset is minAnalysed old; with
        // minAnalysed 200 and 150 samples since onset, 49 go at once.
        const int32_t quiet = tracker->getState() == TrackerState::Attack
                                  ? minAnalysed - 1 - tracker->attackView().samplesSinceOnset
                                  : minAnalysed;
        if (quiet > 1)
        {
            const int n = static_cast<int>(std::min<int64_t>(quiet, length - pos));
            int count = 0;
            tracker->process(input + pos, n, events.data(), count, capacity);
            for (int e = 0; e < count; ++e)
                if (isNoteOn(events[static_cast<size_t>(e)]))
                    return false;
            pos += n;
            continue;
        }

        // Read before the sample is processed, so it tells whether this attack had already written
        // a note.
        const bool noteStarted = tracker->attackView().noteStarted;
        int count = 0;
        tracker->process(input + pos, 1, events.data(), count, capacity);
        for (int e = 0; e < count; ++e)
        {
            const TrackerEvent& event = events[static_cast<size_t>(e)];
            if (!isNoteOn(event))
                continue;

            const NoteTracker::AttackView attack = tracker->attackView();
            const NoteTracker::Settings used = tracker->settings();
            const SharedNoteOn noteOn{static_cast<int32_t>(pos), event.data1,         noteStarted,
                                      attack.samplesSinceOnset,  attack.magnitudeSum, used.noteOnThresholdDb,
                                      used.velocityRangeDb};
            if (!noteStarted)
            {
                const float level = NoteTracker::levelFor(noteOn.magnitudeSum, noteOn.sinceOnset, probe.gain);
                // The probe's own recomputed level must pass the threshold and give the written
                // velocity, or the per-member arithmetic in splitAtNoteOn cannot be trusted.
                if (!(level > noteOn.threshold) ||
                    NoteTracker::velocityForLevel(level, noteOn.threshold, noteOn.range) != event.data2)
                    return false;
            }

            splitAtNoteOn(noteOn, probe.triggerDelaySamples, group, pending);
            // No members left, so the pass ends early.
            if (group.empty())
                return true;
            // The remaining members have decided alike so far, so the running tracker is retuned
            // to their tighter probe without restarting.
            probe = probeFor(group);
            NoteTracker::Settings next = tracker->settings();
            next.triggerDelaySamples = probe.triggerDelaySamples;
            next.gain = probe.gain;
            tracker->apply(next);
        }
        // The note-on was recorded at pos before this increment, matching noteOnsOf's sample
        // index.
        ++pos;
    }
    return true;
}

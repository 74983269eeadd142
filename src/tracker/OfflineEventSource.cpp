/*
 * Replays an offline transcription as the live tracker's note and bend events. The constructor
 * turns each note into a timed note-on, with velocity from its attack level, then optional
 * pitch-bend steps and a note-off, and sorts them by sample. process() walks the sorted list block
 * by block, and splitPoints() lists the distinct sample positions that carry events.
 */
#include "tracker/OfflineEventSource.h"

#include "tracker/NoteTracker.h"

#include <algorithm>
#include <cmath>

namespace
{
TrackerEvent eventOf(int status, int data1, int data2)
{
    TrackerEvent e{};
    e.length = 3;
    e.status = static_cast<uint8_t>(status);
    e.data1 = static_cast<uint8_t>(data1);
    e.data2 = static_cast<uint8_t>(data2);
    return e;
}

// The live tracker's scale: +-8191 spans two semitones either way.
TrackerEvent bendOf(float semitones)
{
    // For example, +1 semitone gives lround(4095.5) = 4096, plus 8192 = 12288, sent as data1 0 and
    // data2 96.
    const int value = std::clamp(static_cast<int>(std::lround(semitones / 2.0f * 8191.0f)) + 8192, 0, 16383);
    return eventOf(0xE0, value & 0x7F, (value >> 7) & 0x7F);
}
} // namespace

OfflineEventSource::OfflineEventSource(const std::vector<OfflineTranscriber::Note>& notes,
                                       const Settings& settings)
{
    // Bends are sent when they have moved by this much, and no more often than every 10 ms.
    constexpr float bendStep = 0.03f;
    for (const auto& n : notes)
    {
        // The floor keeps log10 finite when a note's attack level is zero.
        const float levelDb = 20.0f * std::log10(std::max(n.attackLevel, 1e-9f) / settings.gain);
        const int velocity =
            NoteTracker::velocityForLevel(levelDb, settings.noteOnThresholdDb, settings.velocityRangeDb);
        timed.push_back({n.onset, eventOf(0x90, n.note, velocity)});
        if (settings.bends)
        {
            // Only pitch points strictly inside the note count, and the first must lie at least
            // bendStep from centre.
            float sent = 0.0f;
            for (const auto& [sample, semitones] : n.pitch)
                if (sample > n.onset && sample < n.offset && std::fabs(semitones - sent) >= bendStep)
                {
                    timed.push_back({sample, bendOf(semitones)});
                    sent = semitones;
                }
            // Bend and note-off both sort as offs, so the stable sort keeps this recentring ahead
            // of the note-off.
            if (sent != 0.0f)
                timed.push_back({n.offset, bendOf(0.0f)});
        }
        timed.push_back({n.offset, eventOf(0x80, n.note, 0)});
    }
    // Note-offs before note-ons at one sample, so a note ending where the next begins ends first.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedEvent& a, const TimedEvent& b)
                     {
                         if (a.sample != b.sample)
                             return a.sample < b.sample;
                         // Anything but a note-on sorts as an off, so bends also precede note-ons
                         // at the same sample.
                         const bool aOff = (a.event.status & 0xF0) != 0x90;
                         const bool bOff = (b.event.status & 0xF0) != 0x90;
                         return aOff && !bOff;
                     });
}

std::vector<int64_t> OfflineEventSource::splitPoints() const
{
    std::vector<int64_t> points;
    for (const auto& t : timed)
        if (points.empty() || points.back() != t.sample)
            points.push_back(t.sample);
    return points;
}

void OfflineEventSource::process(const float*, int numSamples, TrackerEvent* events, int& numEvents,
                                 int eventCapacity)
{
    numEvents = 0;
    const int64_t end = position + std::max(numSamples, 0);
    // Events beyond eventCapacity are still passed over, so they are not sent in a later block.
    while (next < timed.size() && timed[next].sample < end)
    {
        if (numEvents < eventCapacity)
            events[numEvents++] = timed[next].event;
        ++next;
    }
    position = end;
}

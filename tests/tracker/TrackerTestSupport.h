#pragma once

// A sample-accurate driver and event helpers shared by the tracker tests; the signals are the shared
// ones.

#include "Signals.h"
#include "tracker/NoteTracker.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace trackertest
{
using signals::kPi;
constexpr int kRate = 44100;

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kBend = 0xE0;

struct TimedEvent
{
    int64_t sample; // index of the input sample that produced the event
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Events compare by content; the sample index is checked separately where it matters.
inline bool operator==(const TimedEvent& a, const TimedEvent& b)
{
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

inline void PrintTo(const TimedEvent& e, std::ostream* os)
{
    *os << "{@" << e.sample << " " << std::hex << int(e.status) << std::dec << " " << int(e.data1) << " "
        << int(e.data2) << "}";
}

inline TimedEvent noteOn(int note, int velocity)
{
    return {0, kNoteOn, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}

inline TimedEvent noteOff(int note)
{
    return {0, kNoteOff, static_cast<uint8_t>(note), 100};
}

inline TimedEvent bend(int value14)
{
    return {0, kBend, static_cast<uint8_t>(value14 & 0x7F), static_cast<uint8_t>((value14 >> 7) & 0x7F)};
}

inline const TimedEvent kBendCentre = bend(8192);

using signals::concat;
using signals::glide;
using signals::noise;
using signals::noteFrequency;
using signals::saw;
using signals::Signal;
using signals::silence;
using signals::sine;
using signals::square;

// The tracker's settings with the filter off: most tests describe the unfiltered design; the filter's
// own tests switch it on.
struct Settings : NoteTracker::Settings
{
    Settings() { filter = false; }
};

inline Settings withSettings(bool bends, bool legato)
{
    Settings s;
    s.bends = bends;
    s.legato = legato;
    return s;
}

inline std::unique_ptr<NoteTracker> makeTracker(const Settings& settings = {}, int rate = kRate)
{
    auto tracker = std::make_unique<NoteTracker>();
    if (!tracker->prepare(rate))
        return nullptr;
    tracker->apply(settings);
    return tracker;
}

// Feeds the signal one sample per call so every event carries its exact sample index.
inline std::vector<TimedEvent> feedSampleBySample(NoteTracker& tracker, const Signal& signal,
                                                  int64_t firstIndex = 0)
{
    std::vector<TimedEvent> out;
    TrackerEvent slots[8];
    for (size_t i = 0; i < signal.size(); ++i)
    {
        int count = 0;
        tracker.process(&signal[i], 1, slots, count, 8);
        for (int e = 0; e < count; ++e)
            out.push_back(
                {firstIndex + static_cast<int64_t>(i), slots[e].status, slots[e].data1, slots[e].data2});
    }
    return out;
}

// The same events with the same sample indices, fed up to each event at a time (much faster).
inline std::vector<TimedEvent> feed(NoteTracker& tracker, const Signal& signal, int64_t firstIndex = 0)
{
    std::vector<TimedEvent> out;
    TrackerEvent slots[8];
    size_t i = 0;
    while (i < signal.size())
    {
        int count = 0;
        i += static_cast<size_t>(
            tracker.processUntilEvent(&signal[i], static_cast<int>(signal.size() - i), slots, count, 8));
        for (int e = 0; e < count; ++e)
            out.push_back(
                {firstIndex + static_cast<int64_t>(i) - 1, slots[e].status, slots[e].data1, slots[e].data2});
    }
    return out;
}

inline std::vector<TimedEvent> run(const Signal& signal, const Settings& settings = {})
{
    auto tracker = makeTracker(settings);
    return feed(*tracker, signal);
}

template <typename Keep> std::vector<TimedEvent> select(const std::vector<TimedEvent>& events, Keep keep)
{
    std::vector<TimedEvent> out;
    for (const TimedEvent& e : events)
        if (keep(e))
            out.push_back(e);
    return out;
}

inline std::vector<TimedEvent> only(const std::vector<TimedEvent>& events, uint8_t status)
{
    return select(events, [status](const TimedEvent& e) { return e.status == status; });
}

// The events written at one input sample.
inline std::vector<TimedEvent> at(const std::vector<TimedEvent>& events, int64_t sample)
{
    return select(events, [sample](const TimedEvent& e) { return e.sample == sample; });
}

inline std::vector<int> noteOnNumbers(const std::vector<TimedEvent>& events)
{
    std::vector<int> notes;
    for (const TimedEvent& e : only(events, kNoteOn))
        notes.push_back(e.data1);
    return notes;
}
} // namespace trackertest

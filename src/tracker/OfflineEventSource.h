#pragma once

#include "tracker/OfflineTranscriber.h"
#include "tracker/TrackerDefaults.h"
#include "tracker/TrackerEventSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Plays a transcription's notes to the engine as the live tracker's events, each at its own sample:
// the owner splits its blocks at splitPoints(), so every event falls on a block's first sample.
class OfflineEventSource : public TrackerEventSource
{
  public:
    struct Settings
    {
        // As the live tracker has them: velocity from the attack's level against the level
        // reference, and bends only when asked for.
        float gain = TrackerDefaults::gain;
        float noteOnThresholdDb = TrackerDefaults::noteOnThresholdDb;
        float velocityRangeDb = TrackerDefaults::velocityRangeDb;
        bool bends = false;
    };

    struct TimedEvent
    {
        int64_t sample = 0;
        TrackerEvent event{};
    };

    OfflineEventSource(const std::vector<OfflineTranscriber::Note>& notes, const Settings& settings);

    const std::vector<TimedEvent>& events() const { return timed; }
    // The samples where events fall, ascending, without repeats.
    std::vector<int64_t> splitPoints() const;

    void process(const float* samples, int numSamples, TrackerEvent* events, int& numEvents,
                 int eventCapacity) override;

  private:
    std::vector<TimedEvent> timed;
    std::size_t next = 0;
    int64_t position = 0;
};

#pragma once

#include "tracker/TrackerEvent.h"

// Anything that writes a block's note events in the tracker's place: the engine shapes and plays
// them as it does the live tracker's. Called on the audio thread, so it must not allocate or lock.
class TrackerEventSource
{
  public:
    virtual ~TrackerEventSource() = default;
    // The events due in the next numSamples samples (at most eventCapacity).
    virtual void process(const float* samples, int numSamples, TrackerEvent* events, int& numEvents,
                         int eventCapacity) = 0;
};

#pragma once

#include "tracker/TrackerEvent.h"

#include <atomic>
#include <cstdint>
#include <limits>

// The caller's per-block event array as an analysis fills it. A burst beyond its capacity is
// dropped and counted rather than written out of bounds. Only the audio thread writes; any thread
// may read the dropped count.
class TrackerEventWriter
{
  public:
    void begin(TrackerEvent* array, int capacity)
    {
        events = array;
        count = 0;
        limit = capacity > 0 ? capacity : 0;
    }

    // Forgets the array and the dropped count (a fresh start).
    void reset()
    {
        events = nullptr;
        count = 0;
        limit = 0;
        dropped.store(0, std::memory_order_relaxed);
    }

    void write(uint8_t status, uint8_t data1, uint8_t data2)
    {
        if (count < limit)
        {
            TrackerEvent& e = events[count++];
            e.length = 3;
            e.status = status;
            e.data1 = data1;
            e.data2 = data2;
            return;
        }
        // Only the writing thread stores the count, so a plain load and store suffice.
        const uint32_t before = dropped.load(std::memory_order_relaxed);
        if (before != std::numeric_limits<uint32_t>::max())
            dropped.store(before + 1, std::memory_order_relaxed);
    }

    int32_t written() const { return count; }
    // Total events dropped for lack of capacity, saturating.
    uint32_t droppedEvents() const { return dropped.load(std::memory_order_relaxed); }

  private:
    TrackerEvent* events = nullptr;
    int32_t count = 0;
    int32_t limit = 0;
    std::atomic<uint32_t> dropped{0};
};

#pragma once

#include <cstdint>

// One raw MIDI message written by the tracker into the caller's per-block array.
// Later stages rewrite records in place, so the layout is fixed at 6 bytes.
#pragma pack(push, 1)
struct TrackerEvent
{
    int16_t length; // always 3
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t spare; // never written by the tracker
};
#pragma pack(pop)

static_assert(sizeof(TrackerEvent) == 6, "TrackerEvent must stay 6 bytes");

#pragma once

#include "tracker/TrackerEvent.h"

#include <array>
#include <atomic>

// Percussion mode: five pads, each turning one played note into a drum note
// with its own velocity range; every other note is dropped.
//
// The MIDI panel writes the settings from the message thread while the audio
// thread reads them, and reads back what the audio thread publishes, so every
// field is a single atomic value read whole (relaxed: no field orders another).
struct PercussionState
{
    static constexpr int numPads = 5;
    static constexpr int previewVelocity = 100;
    // Counted in blocks, whatever their size.
    static constexpr int previewBlocks = 50;

    struct Pad
    {
        std::atomic<int> input{-1}; // played note, -1 none
        std::atomic<int> output{60};
        std::atomic<int> lowestVelocity{1};
        std::atomic<int> highestVelocity{127};
        std::atomic<bool> disabled{false};
        std::atomic<bool> sounding{false}; // last event of the pad was a note-on
    };

    PercussionState();

    // Maps note-ons and note-offs onto the pads and removes every other note;
    // other events pass. `offsets` (each event's sample in the block, or
    // nullptr) stay in step. Returns the new event count. Audio thread.
    int process(TrackerEvent* events, int* offsets, int numEvents);

    // Plays a requested audition note and releases it after previewBlocks
    // blocks, appending at most two events (at the last event's offset) and
    // never at or past `capacity`. Returns the new event count. Audio thread.
    int preview(TrackerEvent* events, int* offsets, int numEvents, int capacity);

    // First pad whose input is `note`, or -1.
    int padFor(int note) const;

    std::atomic<bool> enabled{false};
    std::array<Pad, numPads> pads;
    std::atomic<int> learnedNote{-1};
    std::atomic<bool> learnedFlag{false};
    std::atomic<int> previewRequest{-1};

    // Audio thread only.
    int previewNote = -1;
    int previewCountdown = 0;
};

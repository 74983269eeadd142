#pragma once

#include "tracker/TrackerEvent.h"

#include <array>
#include <atomic>

// Note triggers: played notes that send program or control changes. Playing
// the trigger-map note arms them (it is not heard); the next played note that
// is a trigger's input is replaced by that trigger's message.
//
// The MIDI panel writes the settings and reads the run-time state and the
// learned note from the message thread, so every field is a single atomic
// value read whole (relaxed: no field orders another).
struct TriggerState
{
    static constexpr int numTriggers = 15;

    enum Mode
    {
        idle = 0,
        armed = 1,
        fired = 2
    };

    struct Trigger
    {
        std::atomic<int> input{-1};  // played note, -1 none
        std::atomic<int> number{64}; // controller, or program when isProgramChange
        std::atomic<int> value{127};
        std::atomic<bool> isProgramChange{false};
    };

    TriggerState();

    // Rewrites or removes the block's events, keeping `offsets` (each event's
    // sample in the block, or nullptr for all at its start) in step, and runs
    // the countdowns up to each event; `numSamples` is the block's length.
    // Returns the new event count. Audio thread, only while enabled.
    int process(TrackerEvent* events, int* offsets, int numEvents, int numSamples, int sampleRate);

    // Back to idle: no countdown, no held note.
    void reset();

    // First trigger whose input is `note`, or -1.
    int triggerFor(int note) const;

    std::atomic<bool> enabled{false};
    std::atomic<int> state{idle};
    std::atomic<int> triggerMapNote{-1};
    std::atomic<int> armTimeoutSeconds{5};
    std::array<Trigger, numTriggers> triggers;
    std::atomic<int> armCountdown{0};  // samples left armed
    std::atomic<int> fireCountdown{0}; // samples left in the fired state
    std::atomic<int> lastSentNumber{-1};
    // Last tracked note-on, whether or not triggers are enabled.
    std::atomic<int> learnedNote{-1};
    std::atomic<bool> learnedFlag{false};
    // Notes whose note-on this stage consumed or rewrote: their note-offs go too.
    std::array<std::atomic<bool>, 128> held{};
    // Controllers a trigger left at a non-zero value (a pedal held down), as channel + 1; 0 for
    // none. Nothing in the trigger stage lifts them again: the processor releases them when the
    // triggers stop, the instrument changes or a preset is loaded. Kept across reset().
    std::array<std::atomic<int>, 128> heldControllers{};
};

#pragma once

#include "midi/NoteLearner.h"
#include "tracker/SettingsExchange.h"
#include "tracker/TrackerEvent.h"

#include <array>
#include <atomic>

// Percussion mode: five pads, each turning one played note into a drum note
// with its own velocity range; every other note is dropped.
//
// The owner applies Settings as a whole; process() takes them at its start.
// The pads' state is private; the panels read it through the calls marked
// "any thread".
class PercussionState
{
  public:
    static constexpr int numPads = 5;
    static constexpr int previewVelocity = 100;
    // Counted in blocks, whatever their size.
    static constexpr int previewBlocks = 50;

    struct Pad
    {
        int input = -1; // played note, -1 none
        int output = 60;
        int lowestVelocity = 1;
        int highestVelocity = 127;
        bool disabled = false;
    };

    struct Settings
    {
        bool enabled = false;
        // The internal drum kit: kick 60, snare 62, hat 64, crash 66 (twice).
        std::array<Pad, numPads> pads{{{-1, 60}, {-1, 62}, {-1, 64}, {-1, 66}, {-1, 66}}};
    };

    // One thread at a time, the audio thread or another.
    void apply(const Settings& settings);
    // As last applied; from the thread that applies them.
    const Settings& settings() const { return written; }

    // Maps note-ons and note-offs onto the pads and removes every other note;
    // other events pass. `offsets` (each event's sample in the block, or
    // nullptr) stay in step. Returns the new event count. Audio thread.
    int process(TrackerEvent* events, int* offsets, int numEvents);

    // Plays a requested audition note and releases it after previewBlocks
    // blocks, appending at most two events (at the last event's offset) and
    // never at or past `capacity`. Returns the new event count. Audio thread.
    int preview(TrackerEvent* events, int* offsets, int numEvents, int capacity);

    // Any thread.
    void requestPreview(int note) { previewRequest.store(note); }
    // Whether the pad's last event was a note-on.
    bool isSounding(int pad) const;
    // The last note-on played into the stage, whether or not a pad took it.
    NoteLearner::Taken takeLearnedNote() { return learner.take(); }

  private:
    Settings written;
    SettingsExchange<Settings> pending;
    Settings active;
    std::array<std::atomic<bool>, numPads> sounding{};
    NoteLearner learner;
    std::atomic<int> previewRequest{-1};
    // Audio thread only.
    int previewNote = -1;
    int previewCountdown = 0;

    // First pad whose input is `note`, or -1.
    int padFor(int note) const;
};

#pragma once

#include "midi/NoteLearner.h"
#include "tracker/SettingsExchange.h"
#include "tracker/TrackerEvent.h"

#include <array>
#include <atomic>

// Note triggers: played notes that send program or control changes. Playing
// the trigger-map note arms them (it is not heard); the next played note that
// is a trigger's input is replaced by that trigger's message.
//
// The owner applies Settings as a whole; process() takes them at its start.
// The run-time state is private; the panels read it through the calls marked
// "any thread".
class TriggerState
{
  public:
    static constexpr int numTriggers = 15;

    enum Mode
    {
        idle = 0,
        armed = 1,
        fired = 2
    };

    struct Trigger
    {
        int input = -1;  // played note, -1 none
        int number = 64; // controller, or program when isProgramChange
        int value = 127;
        bool isProgramChange = false;
    };

    struct Settings
    {
        Settings();
        bool enabled = false;
        int triggerMapNote = -1;
        int armTimeoutSeconds = 5;
        std::array<Trigger, numTriggers> triggers; // controllers 64, 65, ... unless set
    };

    // One thread at a time, the audio thread or another.
    void apply(const Settings& settings);
    // As last applied; from the thread that applies them.
    const Settings& settings() const { return written; }

    // Rewrites or removes the block's events, keeping `offsets` (each event's
    // sample in the block, or nullptr for all at its start) in step, and runs
    // the countdowns up to each event; `numSamples` is the block's length.
    // Returns the new event count. Audio thread, only while enabled.
    int process(TrackerEvent* events, int* offsets, int numEvents, int numSamples, int sampleRate);

    // Back to idle: no countdown, no held note. Audio thread.
    void reset();
    // A note-on the tracker played, whether or not triggers are enabled. Audio thread.
    void learn(int note) { learner.learn(note); }

    // Any thread.
    Mode mode() const { return static_cast<Mode>(state.load(std::memory_order_relaxed)); }
    // Controller or program number last sent, -1 before the first.
    int lastSentNumber() const { return lastSent.load(std::memory_order_relaxed); }
    NoteLearner::Taken takeLearnedNote() { return learner.take(); }
    // The channel + 1 on which a trigger left the controller at a non-zero value
    // (a pedal held down), or 0; taking it clears it. Nothing in the trigger
    // stage lifts such a controller: the owner releases it when the triggers
    // stop, the instrument changes or a preset is loaded. Kept across reset().
    int takeHeldController(int controller);

  private:
    Settings written;
    SettingsExchange<Settings> pending;
    Settings active;
    std::atomic<int> state{idle};
    std::atomic<int> lastSent{-1};
    NoteLearner learner;
    std::array<std::atomic<int>, 128> heldControllers{};
    // Audio thread only.
    int armCountdown = 0;  // samples left armed
    int fireCountdown = 0; // samples left in the fired state
    // Notes whose note-on this stage consumed or rewrote: their note-offs go too.
    std::array<bool, 128> held{};

    // First trigger whose input is `note`, or -1.
    int triggerFor(int note) const;
    // Counts `samples` off the running countdown; back to idle when it ends.
    void countDown(int samples);
};

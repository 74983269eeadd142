/*
 * Turns chosen note events into program or control changes. process() takes the latest applied
 * settings once per block and walks the block's events in order, running the arm or fire countdown
 * up to each event's sample. It drops the trigger-map note-on and rewrites an armed input note-on
 * into its trigger's message. The mode, lastSent and heldControllers atomics are what other
 * threads read; the countdowns and the held table stay on the audio thread. The held table makes
 * the note-off of a consumed or rewritten note-on disappear as well.
 */
#include "midi/TriggerState.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

TriggerState::Settings::Settings()
{
    // Trigger j starts on controller 64 + j, so the defaults run 64, 65, 66 and onwards.
    for (int j = 0; j < numTriggers; ++j)
        triggers[size_t(j)].number = 64 + j;
}

void TriggerState::apply(const Settings& settings)
{
    // written serves settings() on the applying thread, while pending hands the same values to the
    // audio thread for the next process().
    written = settings;
    pending.write(settings);
}

void TriggerState::countDown(int samples)
{
    const int mode = state.load(relaxed);
    // Only one countdown runs at a time: the fire countdown while fired, otherwise the arm
    // countdown, which is counted only while armed.
    int& countdown = mode == fired ? fireCountdown : armCountdown;
    // A countdown of 0 means none is running. With an arm timeout of 0 seconds, armCountdown is 0
    // and the state stays armed until a note ends it.
    if ((mode == fired || mode == armed) && countdown > 0)
    {
        countdown -= samples;
        if (countdown <= 0)
            reset();
    }
}

void TriggerState::reset()
{
    state.store(idle, relaxed);
    armCountdown = 0;
    fireCountdown = 0;
    held.fill(false);
}

int TriggerState::takeHeldController(int controller)
{
    // Out-of-range controllers read as 0, the same as nothing held.
    if (controller < 0 || controller >= int(heldControllers.size()))
        return 0;
    // The exchange returns channel + 1 and clears it in one step, so each hold is reported to one
    // taker only.
    return heldControllers[size_t(controller)].exchange(0, relaxed);
}

int TriggerState::triggerFor(int note) const
{
    // The scan runs in index order, so of two triggers sharing an input the lower index wins. An
    // input of -1 never matches, because notes are masked to 0..127.
    for (int j = 0; j < numTriggers; ++j)
        if (active.triggers[size_t(j)].input == note)
            return j;
    return -1;
}

int TriggerState::process(TrackerEvent* events, int* offsets, int numEvents, int numSamples, int sampleRate)
{
    // Reading once per block keeps the settings fixed across all of its events.
    active = pending.read();
    // kept is the write index for compacting in place. Dropped events are not copied forward, and
    // kept never passes e.
    int kept = 0;
    int counted = 0; // samples of the block already counted down
    for (int e = 0; e < numEvents; ++e)
    {
        TrackerEvent event = events[e];
        // Without offsets, every event sits at sample 0 and the whole block is counted after the
        // loop.
        const int offset = offsets != nullptr ? offsets[e] : 0;
        // A countdown that ends before the event no longer holds for it.
        if (offset > counted)
        {
            // For example, with counted 0 and an event at sample 256, a fire countdown of 200 ends
            // here and resets to idle before this event is handled.
            countDown(offset - counted);
            counted = offset;
        }
        // The high nibble of the status byte is the kind: 0x8 is note-off and 0x9 is note-on. A
        // note-on with velocity 0 counts as a note-off.
        const int kind = event.status >> 4;
        const int note = event.data1 & 127;

        if (kind == 0x8 || (kind == 0x9 && event.data2 == 0))
        {
            // The note-off of a note that never sounded goes with it.
            if (std::exchange(held[size_t(note)], false))
                continue;
        }
        else if (kind == 0x9)
        {
            const int mode = state.load(relaxed);
            // The trigger-map note arms from idle or fired. While armed, it falls through and is
            // handled like any other note.
            if (note == active.triggerMapNote && mode != armed)
            {
                state.store(armed, relaxed);
                // The product is computed in long long so it can't overflow, then clamped. For
                // example, 5 s at 48000 Hz gives 240000 samples; a negative timeout gives 0.
                const long long samples = (long long)active.armTimeoutSeconds * sampleRate;
                armCountdown = int(std::clamp<long long>(samples, 0, INT_MAX));
                // Marking the note held drops its coming note-off too, since its note-on never
                // reaches the output.
                held[size_t(note)] = true;
                continue;
            }
            if (mode == armed)
            {
                const int j = triggerFor(note);
                if (j < 0)
                {
                    // Not a trigger: disarm and let the note play.
                    reset();
                }
                else
                {
                    const Trigger& trigger = active.triggers[size_t(j)];
                    const int number = std::clamp(trigger.number, 0, 127);
                    const int channel = event.status & 0x0F;
                    // The played note's channel is kept and only the kind changes. For example,
                    // note-on 0x93 with a controller trigger becomes 0xB3.
                    event.status = static_cast<uint8_t>((trigger.isProgramChange ? 0xC0 : 0xB0) | channel);
                    event.data1 = static_cast<uint8_t>(number);
                    event.data2 = static_cast<uint8_t>(std::clamp(trigger.value, 0, 127));
                    event.length = 3;
                    if (!trigger.isProgramChange)
                        heldControllers[size_t(number)].store(event.data2 > 0 ? channel + 1 : 0, relaxed);
                    held[size_t(note)] = true;
                    state.store(fired, relaxed);
                    lastSent.store(number, relaxed);
                    // The fired state lasts half a second, for example 24000 samples at 48000 Hz,
                    // before countDown returns to idle.
                    fireCountdown = static_cast<int>(0.5 * sampleRate);
                }
            }
        }
        if (offsets != nullptr)
            offsets[kept] = offset;
        events[kept++] = event;
    }
    // Counting the rest of the block after the last event makes the countdowns advance by exactly
    // numSamples per block.
    countDown(numSamples - counted);
    return kept;
}

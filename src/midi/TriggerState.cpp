#include "midi/TriggerState.h"

#include <algorithm>
#include <climits>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Counts `samples` off the running countdown; back to idle when it ends.
void countDown(TriggerState& t, int samples)
{
    const int mode = t.state.load(relaxed);
    std::atomic<int>& countdown = mode == TriggerState::fired ? t.fireCountdown : t.armCountdown;
    if ((mode == TriggerState::fired || mode == TriggerState::armed) && countdown.load(relaxed) > 0)
    {
        const int left = countdown.load(relaxed) - samples;
        countdown.store(left, relaxed);
        if (left <= 0)
            t.reset();
    }
}
} // namespace

TriggerState::TriggerState()
{
    for (int j = 0; j < numTriggers; ++j)
        triggers[size_t(j)].number.store(64 + j, relaxed);
    for (auto& mark : held)
        mark.store(false, relaxed);
    for (auto& controller : heldControllers)
        controller.store(0, relaxed);
}

void TriggerState::reset()
{
    state.store(idle, relaxed);
    armCountdown.store(0, relaxed);
    fireCountdown.store(0, relaxed);
    for (auto& mark : held)
        mark.store(false, relaxed);
}

int TriggerState::triggerFor(int note) const
{
    for (int j = 0; j < numTriggers; ++j)
        if (triggers[size_t(j)].input.load(relaxed) == note)
            return j;
    return -1;
}

int TriggerState::process(TrackerEvent* events, int* offsets, int numEvents, int numSamples, int sampleRate)
{
    int kept = 0;
    int counted = 0; // samples of the block already counted down
    for (int e = 0; e < numEvents; ++e)
    {
        TrackerEvent event = events[e];
        const int offset = offsets != nullptr ? offsets[e] : 0;
        // A countdown that ends before the event no longer holds for it.
        if (offset > counted)
        {
            countDown(*this, offset - counted);
            counted = offset;
        }
        const int kind = event.status >> 4;
        const int note = event.data1 & 127;

        if (kind == 0x8 || (kind == 0x9 && event.data2 == 0))
        {
            // The note-off of a note that never sounded goes with it.
            if (held[size_t(note)].exchange(false, relaxed))
                continue;
        }
        else if (kind == 0x9)
        {
            const int mode = state.load(relaxed);
            if (note == triggerMapNote.load(relaxed) && mode != armed)
            {
                state.store(armed, relaxed);
                const long long samples = (long long)armTimeoutSeconds.load(relaxed) * sampleRate;
                armCountdown.store(int(std::clamp<long long>(samples, 0, INT_MAX)), relaxed);
                held[size_t(note)].store(true, relaxed);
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
                    const Trigger& trigger = triggers[size_t(j)];
                    const int number = std::clamp(trigger.number.load(relaxed), 0, 127);
                    const int channel = event.status & 0x0F;
                    event.status =
                        static_cast<uint8_t>((trigger.isProgramChange.load(relaxed) ? 0xC0 : 0xB0) | channel);
                    event.data1 = static_cast<uint8_t>(number);
                    event.data2 = static_cast<uint8_t>(std::clamp(trigger.value.load(relaxed), 0, 127));
                    event.length = 3;
                    if (!trigger.isProgramChange.load(relaxed))
                        heldControllers[size_t(number)].store(event.data2 > 0 ? channel + 1 : 0, relaxed);
                    held[size_t(note)].store(true, relaxed);
                    state.store(fired, relaxed);
                    lastSentNumber.store(number, relaxed);
                    fireCountdown.store(static_cast<int>(0.5 * sampleRate), relaxed);
                }
            }
        }
        if (offsets != nullptr)
            offsets[kept] = offset;
        events[kept++] = event;
    }
    countDown(*this, numSamples - counted);
    return kept;
}

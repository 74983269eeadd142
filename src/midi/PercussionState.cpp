/*
 * Maps the block's note events onto five drum pads and adds audition notes. apply hands a Settings
 * copy through the SettingsExchange, and process reads the latest copy into active at each block's
 * start. process remaps or removes note events by compacting the array in place, and records
 * learned notes and each pad's sounding flag for other threads.
 */
#include "midi/PercussionState.h"

#include <algorithm>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

TrackerEvent makeEvent(uint8_t status, int note, int velocity)
{
    // Status 0x80 or 0x90 is channel 1. Note and velocity are masked into 0..127.
    return {3, status, static_cast<uint8_t>(note & 127), static_cast<uint8_t>(velocity & 127), 0};
}
} // namespace

void PercussionState::apply(const Settings& settings)
{
    written = settings;
    pending.write(settings);
}

bool PercussionState::isSounding(int pad) const
{
    return pad >= 0 && pad < numPads && sounding[size_t(pad)].load(relaxed);
}

int PercussionState::padFor(int note) const
{
    for (int i = 0; i < numPads; ++i)
        if (active.pads[size_t(i)].input == note)
            return i;
    return -1;
}

int PercussionState::process(TrackerEvent* events, int* offsets, int numEvents)
{
    active = pending.read();
    int kept = 0;
    for (int e = 0; e < numEvents; ++e)
    {
        TrackerEvent event = events[e];
        const int kind = event.status >> 4;
        // A note-on with velocity 0 ends a note; mapping it like a struck pad
        // would start one.
        const bool noteOff = kind == 0x8 || (kind == 0x9 && event.data2 == 0);
        const bool noteOn = kind == 0x9 && event.data2 != 0;
        if (noteOff || noteOn)
        {
            if (noteOn)
                learner.learn(event.data1);
            const int index = padFor(event.data1);
            if (index < 0)
                continue;
            const Pad& pad = active.pads[size_t(index)];
            if (pad.disabled)
                continue;
            event.data1 = static_cast<uint8_t>(pad.output & 127);
            if (noteOn)
            {
                // Maps 1..127 onto the pad's range: with low 40 and high 100, played 64 gives
                // 60*64/127 = 30, plus 40 = 70. The clamp keeps it a note-on.
                const int velocity =
                    (pad.highestVelocity - pad.lowestVelocity) * int(event.data2) / 127 + pad.lowestVelocity;
                event.data2 = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
            }
            sounding[size_t(index)].store(noteOn, relaxed);
        }
        // kept never passes e, so no entry is overwritten before it is read.
        if (offsets != nullptr)
            offsets[kept] = offsets[e];
        events[kept++] = event;
    }
    return kept;
}

int PercussionState::preview(TrackerEvent* events, int* offsets, int numEvents, int capacity)
{
    int count = numEvents;
    // After the block's last event, so the offsets stay ascending.
    const int offset = offsets != nullptr && numEvents > 0 ? offsets[numEvents - 1] : 0;
    const auto append = [&](TrackerEvent event)
    {
        if (offsets != nullptr)
            offsets[count] = offset;
        events[count++] = event;
    };
    // Takes one request per block. A request outside 0..127 is consumed and ignored.
    const int request = previewRequest.exchange(-1);
    if (request >= 0 && request <= 127)
    {
        if (count < capacity && previewNote >= 0)
            append(makeEvent(0x80, previewNote, 0));
        if (count < capacity)
            append(makeEvent(0x90, request, previewVelocity));
        previewNote = request;
        previewCountdown = previewBlocks;
    }
    else if (previewNote >= 0 && previewCountdown > 0)
    {
        // The count starts at 50 on the request's block, so it reaches 0 and sends the note-off on
        // the 50th block after it.
        if (--previewCountdown == 0 && count < capacity)
        {
            append(makeEvent(0x80, previewNote, 0));
            previewNote = -1;
        }
    }
    return count;
}

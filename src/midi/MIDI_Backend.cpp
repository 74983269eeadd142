/*
 * Turns each block's tracker events into MIDI and sends every message to the sender's virtual
 * port, to the block's MidiBuffer at its event's sample, and to the external port with its channel
 * rewritten. processEvents takes the block's Shaping and turns notes that end within the block
 * into note-offs. It then applies any requested flush and controller releases before it converts
 * the events in order. Each sounding note-on sent is kept in heldNotes, and any converted note-off
 * releases all of them at once.
 */
#include "midi/MIDI_Backend.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
class DeviceDestination final : public MIDI_Backend::Destination
{
  public:
    explicit DeviceDestination(std::unique_ptr<juce::MidiOutput> device) : output(std::move(device)) {}
    void send(const juce::MidiMessage& message) override { output->sendMessageNow(message); }

  private:
    std::unique_ptr<juce::MidiOutput> output;
};

bool isSoundingNoteOn(const juce::MidiMessage& m)
{
    // False for velocity 0, so a note-on used as a note-off is neither held nor shown.
    return m.isNoteOn(false);
}
} // namespace

MIDI_Backend::MIDI_Backend(Ports ports)
{
    // Enough for every note of a long run of harmony chords without growing
    // on the audio thread.
    heldNotes.ensureSize(4096);

    if (ports == Ports::open)
    {
        devicePorts = true;
        // When no virtual device can be made, the virtual port stays closed and virtualOpen stays
        // false.
        if (auto device = juce::MidiOutput::createNewDevice("Ludra"))
            setVirtualDestination(std::make_unique<DeviceDestination>(std::move(device)));
        refreshOutputPorts();
    }
}

void MIDI_Backend::refreshOutputPorts()
{
    if (!devicePorts)
        return;
    outputDevices = juce::MidiOutput::getAvailableDevices();
    outputNames.clearQuick();
    for (const auto& device : outputDevices)
        outputNames.add(device.name);
}

MIDI_Backend::~MIDI_Backend()
{
    heldNotes.clear();
}

void MIDI_Backend::setExternalDestination(std::unique_ptr<Destination> destination)
{
    externalOpen.store(destination != nullptr);
    sender.setPort(MidiSender::externalPort, std::move(destination));
}

void MIDI_Backend::setVirtualDestination(std::unique_ptr<Destination> destination)
{
    virtualOpen.store(destination != nullptr);
    sender.setPort(MidiSender::virtualPort, std::move(destination));
}

void MIDI_Backend::openExternalOutput(int index)
{
    // Closed first, so an index out of range or a device that fails to open leaves no external
    // port.
    setExternalDestination(nullptr);
    if (index < 0 || index >= outputDevices.size())
        return;
    if (auto device = juce::MidiOutput::openDevice(outputDevices.getReference(index).identifier))
        setExternalDestination(std::make_unique<DeviceDestination>(std::move(device)));
}

void MIDI_Backend::sendMessage(juce::MidiMessage& message)
{
    // Recorded before the external rewrite, so releaseAll answers each note on the channel it
    // first had.
    if (isSoundingNoteOn(message))
        heldNotes.addEvent(message, 0);
    if (virtualOpen.load(std::memory_order_relaxed))
        sender.post(MidiSender::virtualPort, message);
    if (blockBuffer != nullptr)
        blockBuffer->addEvent(message, blockOffset);
    if (externalOpen.load(std::memory_order_relaxed))
    {
        auto* data = const_cast<juce::uint8*>(message.getRawData());
        // System messages (status 0xF0 and up) have no channel nibble to replace.
        if (data[0] < 0xF0)
        {
            // A channel outside 1..16 must never reach the status byte.
            const int ch = std::clamp(channel.load(std::memory_order_relaxed), 1, 16);
            // Only the low nibble changes: 0x93 sent with channel 1 becomes 0x90.
            data[0] = static_cast<juce::uint8>((data[0] & 0xF0) | (ch - 1));
        }
        sender.post(MidiSender::externalPort, message);
    }
}

void MIDI_Backend::releaseAll()
{
    // The note-offs sent here are not note-ons, so sendMessage adds nothing to heldNotes while it
    // is being iterated.
    for (const auto metadata : heldNotes)
    {
        const juce::uint8* held = metadata.data;
        // Keeps the held note's channel. A held system message has no channel and gets channel 1.
        // The velocity is 0.
        const juce::uint8 status = held[0] >= 0xF0 ? juce::uint8(0x80) : juce::uint8(0x80 | (held[0] & 0x0F));
        juce::MidiMessage off(status, metadata.numBytes > 1 ? held[1] : 0, 0);
        sendMessage(off);
    }
    heldNotes.clear();
}

void MIDI_Backend::requestControllerRelease(int channel, int controller)
{
    if (channel < 1 || channel > 16 || controller < 0 || controller > 127)
        return;
    pendingControllerRelease[size_t(controller)] = channel;
    controllerReleasePending = true;
}

void MIDI_Backend::sendControllerReleases()
{
    std::array<bool, 17> channels{};
    for (size_t controller = 0; controller < pendingControllerRelease.size(); ++controller)
    {
        // Each slot is cleared as it is read, so each request is sent once.
        const int ch = std::exchange(pendingControllerRelease[controller], 0);
        if (ch == 0)
            continue;
        auto release = juce::MidiMessage::controllerEvent(ch, int(controller), 0);
        sendMessage(release);
        channels[size_t(ch)] = true;
    }
    // A lifted pedal lets go only of notes that were released; anything still ringing stops too.
    for (int ch = 1; ch <= 16; ++ch)
        if (channels[size_t(ch)])
        {
            auto allOff = juce::MidiMessage::allNotesOff(ch);
            sendMessage(allOff);
        }
    controllerReleasePending = false;
}

void MIDI_Backend::rescaleBend(juce::MidiMessage& message, float range)
{
    auto* data = const_cast<juce::uint8*>(message.getRawData());
    int value = 8192;
    if (range > 0.0f)
    {
        // Rebuilds the 14-bit value from the LSB (data[1]) and the MSB (data[2]); the centre is
        // 8192.
        const int v = data[2] * 128 + data[1];
        // Scales by 2/range. With range 4, the top value 16383 lies 8191 above centre and becomes
        // 4095 above it, which is 12287. With range 1 the offset doubles and is clamped to 8191.
        const int w = static_cast<int>((2.0f / range) * static_cast<float>(v - 8192));
        value = w < -8192 ? 0 : std::min(w, 8191) + 8192;
    }
    data[1] = static_cast<juce::uint8>(value & 127);
    data[2] = static_cast<juce::uint8>((value / 128) & 127);
}

void MIDI_Backend::rememberLastNote(const juce::MidiMessage& message)
{
    if (isSoundingNoteOn(message))
    {
        lastNote.store(message.getNoteNumber(), std::memory_order_relaxed);
        lastVelocity.store(message.getVelocity(), std::memory_order_relaxed);
    }
}

void MIDI_Backend::sendTuned(juce::MidiMessage& message)
{
    auto* data = const_cast<juce::uint8*>(message.getRawData());
    const int kind = data[0] >> 4;
    // Only messages that carry a note are shaped: the data bytes of a bend or
    // a controller name no note, and a note-on built from them would cut off
    // whatever note they happened to name.
    const bool carriesNote = message.getRawDataSize() >= 3 && (kind == 0x8 || kind == 0x9 || kind == 0xA);
    if (!carriesNote)
    {
        sendMessage(message);
        return;
    }

    const auto placement = autoTune.place(data[1] % 12);
    // In D major, note 60 (pc 0) moves up one to 61. The & 127 wraps a note pushed past 127.
    data[1] = static_cast<juce::uint8>((data[1] + placement.offset) & 127);

    rememberLastNote(message);
    sendMessage(message);

    if (kind != 0x9)
        return;
    // Harmony takes the channel the note was left with: the external channel
    // while a port is open.
    const int harmonyChannel = (data[0] & 0x0F) + 1;
    const auto velocity = static_cast<juce::uint8>(std::clamp<int>(data[2], 0, 127));
    for (const int steps : shaping.harmony)
    {
        if (steps == 0)
            continue;
        // Counts from the tuned note's scale index: in C major, steps 3 on note 60 gives 64.
        // Harmony notes are held, so the next note-off releases them too.
        const int note = (data[1] + autoTune.harmonyOffset(placement.index, steps)) & 127;
        auto harmony = juce::MidiMessage::noteOn(harmonyChannel, note, velocity);
        sendMessage(harmony);
    }
}

void MIDI_Backend::useShaping(const Shaping& settings)
{
    shaping = settings;
    channel.store(shaping.channel, std::memory_order_relaxed);
    // builtKey and builtMode start at 0, so the default key 1 still builds on the first call.
    if (shaping.key != builtKey || shaping.mode != builtMode)
        autoTune.build(shaping.key, shaping.mode);
    builtKey = shaping.key;
    builtMode = shaping.mode;
}

void MIDI_Backend::dropNotesEndedWithin(TrackerEvent* events, const int* offsets, int numEvents)
{
    for (int i = 0; i < numEvents; ++i)
    {
        // Only a status of exactly 0x90 (a note-on on channel 1) is checked, against an exact 0x80
        // for the same note.
        if (events[i].status != 0x90)
            continue;
        for (int j = i + 1; j < numEvents; ++j)
        {
            // With offsets, the search stops at the first later event on another sample. Without
            // them it runs to the block's end.
            if (offsets != nullptr && offsets[j] != offsets[i])
                break;
            if (events[j].status == 0x80 && events[j].data1 == events[i].data1)
            {
                events[i].status = 0x80;
                break;
            }
        }
    }
}

void MIDI_Backend::convertEvent(const TrackerEvent& event)
{
    const juce::uint8 bytes[3] = {event.status, event.data1, event.data2};
    const int length = std::clamp<int>(event.length, 1, 3);
    juce::MidiMessage message(bytes, length, 0.0);

    const int kind = event.status >> 4;
    // Any note-off releases every held note, not only its own.
    if (kind == 0x8)
    {
        releaseAll();
        lastVelocity.store(0, std::memory_order_relaxed);
        return;
    }

    auto* data = const_cast<juce::uint8*>(message.getRawData());
    if (isSoundingNoteOn(message))
    {
        lastPlayedNote.store(data[1], std::memory_order_relaxed);
        // Transposition wraps: note 120 up 12 gives 132 & 127 = 4. A velocity above the limit is
        // cut to the limit, so limit 80 turns 100 into 80.
        data[1] = static_cast<juce::uint8>((data[1] + shaping.transposition) & 127);
        if (shaping.velocityLimit < data[2])
            data[2] = static_cast<juce::uint8>(std::max(shaping.velocityLimit, 0));
    }

    if (kind == 0xE && length == 3)
        rescaleBend(message, shaping.bendRange);

    if (shaping.key == AutoTune::keyOff)
    {
        rememberLastNote(message);
        sendMessage(message);
    }
    else
    {
        sendTuned(message);
    }
}

void MIDI_Backend::processEvents(TrackerEvent* events, const int* offsets, int numEvents,
                                 juce::MidiBuffer& midi, const Shaping& shaping)
{
    useShaping(shaping);
    dropNotesEndedWithin(events, offsets, numEvents);

    // Set before the flush below, so the flush's note-offs land in this block's buffer too.
    blockBuffer = &midi;

    // blockOffset is 0 here because each call resets it at its end, so flushed releases go at the
    // block's start, ahead of its events.
    if (flushRequested.exchange(false))
    {
        releaseAll();
        lastVelocity.store(0, std::memory_order_relaxed);
    }
    // Comes after the flush, because requested controller releases must follow the release of the
    // held notes.
    if (controllerReleasePending)
        sendControllerReleases();

    for (int i = 0; i < numEvents; ++i)
    {
        blockOffset = offsets != nullptr ? offsets[i] : 0;
        convertEvent(events[i]);
    }
    blockOffset = 0;
}

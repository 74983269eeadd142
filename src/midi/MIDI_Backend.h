#pragma once

#include "midi/AutoTune.h"
#include "midi/MIDI_Interface.h"
#include "midi/MidiSender.h"

#include <array>
#include <atomic>
#include <memory>

// Delivers every generated MIDI message to the virtual source, the block's MIDI
// buffer and the optional external port, and converts tracker events to MIDI.
class MIDI_Backend : public MIDI_Interface
{
  public:
    // Whether the backend publishes a virtual source and reads the port list.
    // Offline runs must not play into other applications.
    enum class Ports
    {
        open,
        none
    };

    explicit MIDI_Backend(Ports ports = Ports::open);
    ~MIDI_Backend() override;

    void processEvents(TrackerEvent* events, const int* offsets, int numEvents, juce::MidiBuffer& midi,
                       const Shaping& shaping) override;

    // Delivers one message everywhere. On the external port the channel nibble
    // is replaced by `channel` in `message` itself, after the other
    // destinations have received it unchanged. The device ports are written by
    // the sender's thread: this never waits for a device.
    void sendMessage(juce::MidiMessage& message);

    // Sends a note-off for every note-on sent since the last release.
    void releaseAll();

    // Closes the external port, then opens outputDevices[index] if it exists.
    // Message thread; safe while the audio thread sends.
    void openExternalOutput(int index);
    // Reads the device list again (not for a backend built without ports);
    // the open port stays open. Message thread.
    void refreshOutputPorts();
    bool hasExternalOutput() const { return externalOpen.load(); }
    bool hasVirtualOutput() const { return virtualOpen.load(); }

    // Where the block's messages go; set by processEvents, exposed for tests.
    void setBlockBuffer(juce::MidiBuffer* buffer) { blockBuffer = buffer; }

    // A destination for a port. Besides a device port this lets a test stand
    // in for hardware the machine may not have. Called on the sender's thread.
    using Destination = MidiSender::Port;
    // Replaces the external destination (nullptr closes it). Message thread.
    void setExternalDestination(std::unique_ptr<Destination> destination);
    // Replaces the virtual source's destination (nullptr closes it). Message thread.
    void setVirtualDestination(std::unique_ptr<Destination> destination);

    // Waits until the ports have been given every message sent so far.
    void waitUntilSent() const { sender.waitUntilIdle(); }
    // Messages lost because the ports fell too far behind.
    int droppedMessages() const { return sender.droppedCount(); }

    // The last sounding note-on sent, for the note viewer (message thread).
    std::atomic<int> lastNote{0};
    // The note the last sounding note-on was played as, before transposition and auto tune.
    std::atomic<int> lastPlayedNote{0};
    std::atomic<int> lastVelocity{0};
    // The external port's channel, 1..16, as processEvents last set it.
    std::atomic<int> channel{1};
    // Asks the next processEvents to release every held note first.
    std::atomic<bool> flushRequested{false};
    // Asks the next processEvents to set a controller back to 0 on a channel (1..16), after the held
    // notes are released and followed by "all notes off" on that channel. Audio thread.
    void requestControllerRelease(int channel, int controller);

  private:
    // Takes the block's settings; a changed key or mode rebuilds the scale.
    void useShaping(const Shaping& shaping);
    // A note that starts and ends within the block (at one sample, given offsets) never sounds:
    // its note-on becomes a note-off.
    static void dropNotesEndedWithin(TrackerEvent* events, const int* offsets, int numEvents);
    // Transposes, limits and rescales one event, then sends it tuned or as it is.
    void convertEvent(const TrackerEvent& event);
    // Pulls a note onto the scale, sends it, then adds its harmony notes.
    void sendTuned(juce::MidiMessage& message);
    // What the note viewer shows: the last sounding note-on sent.
    void rememberLastNote(const juce::MidiMessage& message);
    static void rescaleBend(juce::MidiMessage& message, float range);

    // The block's settings (audio thread); the scale is rebuilt when key or mode change.
    Shaping shaping;
    int builtKey = 0;
    int builtMode = 0;

    bool devicePorts = false;
    juce::MidiBuffer* blockBuffer = nullptr;
    // Where in the block the message being sent goes.
    int blockOffset = 0;
    juce::MidiBuffer heldNotes;
    // Controllers to set back to 0, as channel (1..16); 0 for none.
    std::array<int, 128> pendingControllerRelease{};
    bool controllerReleasePending = false;
    void sendControllerReleases();
    AutoTune autoTune;

    std::atomic<bool> virtualOpen{false};
    std::atomic<bool> externalOpen{false};
    // Declared last: its thread stops before anything above goes away.
    MidiSender sender;
};

#pragma once

#include "midi/AutoTune.h"
#include "midi/MIDI_Interface.h"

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

    void processEvents(TrackerEvent* events, int numEvents, juce::MidiBuffer& midi, int key, int mode,
                       const HarmonyOffsets& harmony, int channel, int velocityLimit, int transposition,
                       float bendRange) override;

    // Delivers one message everywhere. On the external port the channel nibble
    // is replaced by `channel` in `message` itself, after the other
    // destinations have received it unchanged.
    void sendMessage(juce::MidiMessage& message);

    // Sends a note-off for every note-on sent since the last release.
    void releaseAll();

    // Closes the external port, then opens outputDevices[index] if it exists.
    // Message thread; safe while the audio thread sends.
    void openExternalOutput(int index);
    // Reads the device list again (not for a backend built without ports);
    // the open port stays open. Message thread.
    void refreshOutputPorts();
    bool hasExternalOutput() const { return externalOutput.load() != nullptr; }
    bool hasVirtualOutput() const { return virtualOutput != nullptr; }

    // Where the block's messages go; set by processEvents, exposed for tests.
    void setBlockBuffer(juce::MidiBuffer* buffer) { blockBuffer = buffer; }

    // A destination for the external port. Besides a device port this lets a
    // test stand in for hardware the machine may not have.
    struct Destination
    {
        virtual ~Destination() = default;
        virtual void send(const juce::MidiMessage& message) = 0;
    };
    // Replaces the external destination (nullptr closes it). Message thread.
    void setExternalDestination(std::unique_ptr<Destination> destination);

    // Conversion state; read by the editor on the message thread.
    std::atomic<int> lastNote{0};
    std::atomic<int> lastVelocity{0};
    int velocityLimit = 127;
    int transposition = 0;
    float bendRange = 2.0f;
    std::atomic<int> channel{1};
    int key = 2;
    int mode = 1;
    HarmonyOffsets harmonyOffsets{};
    int builtKey = 0;
    int builtMode = 0;
    std::atomic<bool> flushRequested{false};

  private:
    // Pulls a note onto the scale, sends it, then adds its harmony notes.
    void sendTuned(juce::MidiMessage& message);
    // What the note viewer shows: the last sounding note-on sent.
    void rememberLastNote(const juce::MidiMessage& message);
    void sendToExternal(juce::MidiMessage& message);
    static void rescaleBend(juce::MidiMessage& message, float range);

    bool devicePorts = false;
    std::unique_ptr<juce::MidiOutput> virtualOutput;
    juce::MidiBuffer* blockBuffer = nullptr;
    juce::MidiBuffer heldNotes;
    AutoTune autoTune;

    // The message thread swaps the port while the audio thread may be sending:
    // the sender marks itself busy, the swapper waits for that mark to clear
    // before destroying the old port, so the audio thread never waits.
    std::atomic<Destination*> externalOutput{nullptr};
    std::atomic<bool> sendingExternal{false};
};

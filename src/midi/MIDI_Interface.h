#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "tracker/TrackerEvent.h"

#include <array>

// The MIDI output ports known to the application and the conversion of tracked
// note events into MIDI.
class MIDI_Interface
{
  public:
    static constexpr int numHarmonyOffsets = 5;
    using HarmonyOffsets = std::array<int, numHarmonyOffsets>;

    // How a block's notes are shaped and where the external port sends them: the MIDI panel's
    // settings, as the processor reads them from the parameters for each block.
    struct Shaping
    {
        int key = 1;  // 1 off (notes pass untuned), 2.. C..B
        int mode = 1; // 1 chromatic, 2.. the scales
        HarmonyOffsets harmony{};
        int channel = 1; // the external port's channel, 1..16
        int velocityLimit = 127;
        int transposition = 0;  // semitones
        float bendRange = 2.0f; // semitones of a full pitch bend at the receiver
    };

    virtual ~MIDI_Interface() = default;

    // Turns the block's tracker events into MIDI, appends it to `midi` and
    // sends it to the ports. Audio thread only.
    //
    // With `offsets` (each event's sample in the block, ascending) every message
    // goes into `midi` at its event's sample, and a note that starts and ends at
    // one sample is dropped: exact times for offline runs. Without them every
    // message goes at the block's start, the soonest a player can hear it, and
    // a note that starts and ends anywhere within the block is dropped.
    virtual void processEvents(TrackerEvent* events, const int* offsets, int numEvents,
                               juce::MidiBuffer& midi, const Shaping& shaping) = 0;

    // Names of the output ports, in the order of outputDevices.
    juce::StringArray outputNames;
    // Output ports as last read (MIDI_Backend::refreshOutputPorts).
    juce::Array<juce::MidiDeviceInfo> outputDevices;
};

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

    virtual ~MIDI_Interface() = default;

    // Turns the block's tracker events into MIDI, appends it to `midi` and
    // sends it to the ports. Audio thread only.
    virtual void processEvents(TrackerEvent* events, int numEvents, juce::MidiBuffer& midi, int key, int mode,
                               const HarmonyOffsets& harmony, int channel, int velocityLimit,
                               int transposition, float bendRange) = 0;

    // Names of the output ports, in the order of outputDevices.
    juce::StringArray outputNames;
    // Output ports as last read (MIDI_Backend::refreshOutputPorts).
    juce::Array<juce::MidiDeviceInfo> outputDevices;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <utility>
#include <vector>

// A MIDI message at the input sample where the engine decided it.
struct TimedMessage
{
    int64_t sample = 0;
    juce::MidiMessage message;
};

// One note of the MIDI output, from its note-on to its note-off.
struct ListedNote
{
    int64_t onset = 0;
    int64_t offset = 0;
    int note = 0;
    int velocity = 0;
    int channel = 1;
    // Pitch bends while it sounded: sample and deviation in cents.
    std::vector<std::pair<int64_t, float>> bends;
};

// One of the tracker's raw events at the input sample where it fell.
struct TrackerLine
{
    int64_t sample = 0;
    int status = 0, data1 = 0, data2 = 0;
    // A note-on's attack: the sample where the note it starts began; -1 for other events.
    int64_t attack = -1;
};

// The tracker's two read-outs, as the editor's graphs show them.
struct TrackerReadout
{
    float confidence = 0.0f;
    float levelDb = -60.0f;
};

// Everything one conversion produced that listings and the picture show.
struct Conversion
{
    int sampleRate = 44100;
    int64_t length = 0; // samples of input converted
    std::vector<TimedMessage> messages;
    std::vector<ListedNote> notes;
    // Only when the tracker's events are listed.
    std::vector<TrackerLine> trackerEvents;
    // The input's lowest and highest sample in each stretch of envelopeStep samples.
    int envelopeStep = 256;
    std::vector<std::pair<float, float>> envelope;
    // The tracker's read-outs every readoutStep samples.
    int readoutStep = 441;
    std::vector<TrackerReadout> readouts;
    // Where the level graph draws its reference lines.
    float noteOnThresholdDb = -30.2f;
    float velocityRangeDb = 25.0f;

    double seconds(int64_t sample) const { return double(sample) / double(sampleRate); }
};

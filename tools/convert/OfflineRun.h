#pragma once

#include "Conversion.h"

#include <juce_audio_formats/juce_audio_formats.h>

class InputAudio;
class LudraAudioProcessor;
class PolyphonyCheck;
namespace StallWatch
{
class Slot;
}

// The converter's --offline pass: reads the whole input, transcribes it with look-ahead and plays
// the notes through the engine (its shaping, instruments and hosted plug-in) in place of the live
// tracker, each event at its own sample.
struct OfflineRun
{
    LudraAudioProcessor& processor;
    InputAudio& input;
    int block = 128;
    int outputChannels = 1;
    int channelOfFile = 1;
    // Null: no audio is written.
    juce::AudioFormatWriter* writer = nullptr;
    bool wantPlot = false;
    // The transcription's own events go to the conversion's tracker listing.
    bool listEvents = false;
    // When given: told of each block played (a hosted plug-in is watched), and shown every note.
    StallWatch::Slot* watch = nullptr;
    PolyphonyCheck* polyphony = nullptr;
    // The largest magnitude of the rendered audio, when it is written.
    float outputPeak = 0.0f;

    // Fills the conversion's messages, length and picture (the live tracker's read-outs over the same
    // input); false with `error` when the audio could not be written.
    bool run(Conversion& conversion, juce::String& error);
};

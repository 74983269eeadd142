#pragma once

#include "engine/LudraAudioProcessor.h"

// The engine as a DAW loads it. The host carries the MIDI both ways, so the processor opens no MIDI
// ports of its own, and nothing is hosted inside it: the synth panel offers the built-in
// instruments only. Input: one or two channels (of two, `channel1` chooses the tracked one);
// output: two.
class LudraPluginProcessor : public LudraAudioProcessor
{
  public:
    LudraPluginProcessor();

    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    // Program changes from the host select preset slots.
    bool acceptsMidi() const override;
};

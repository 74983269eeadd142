#pragma once

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// One processor for the whole run, in a home folder of its own so nothing touches the real presets.
inline LudraAudioProcessor& fuzzProcessor()
{
    static const bool homeSet = []
    {
        char pattern[] = "/tmp/ludra-fuzz-home-XXXXXX";
        const char* home = mkdtemp(pattern);
        if (home == nullptr)
            std::abort();
        setenv("HOME", home, 1);
        return true;
    }();
    (void)homeSet;
    static juce::ScopedJuceInitialiser_GUI juce;
    static auto* processor = new LudraAudioProcessor(LudraAudioProcessor::DevicePorts::none);
    return *processor;
}

// What must hold after any input: parameters finite and in range, the slot a valid one, and the
// processor's own state restoring to itself.
inline void checkInvariants(LudraAudioProcessor& p)
{
    for (int i = 0; i < ParameterSet::numParameters; ++i)
    {
        const float v = p.parameter(i).getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            std::abort();
    }
    const int slot = p.currentPresetSlot.load();
    if (slot < 0 || slot > 127)
        std::abort();

    juce::MemoryBlock first, second;
    p.getStateInformation(first);
    p.setStateInformation(first.getData(), int(first.getSize()));
    p.getStateInformation(second);
    if (first != second)
        std::abort();
}

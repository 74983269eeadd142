#pragma once

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// One processor for the whole run, with a preset folder of its own so nothing touches the real presets.
inline LudraAudioProcessor& fuzzProcessor()
{
    static const juce::File folder = []
    {
        char pattern[] = "/tmp/ludra-fuzz-presets-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return juce::File(made);
    }();
    static juce::ScopedJuceInitialiser_GUI juce;
    static auto* processor = new LudraAudioProcessor(LudraAudioProcessor::DevicePorts::none, folder);
    return *processor;
}

// The processor is built before the first input, so the time its instruments take to load (long on
// a busy machine) never counts against an input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzProcessor();
    return 0;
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
    const int slot = p.getCurrentPresetSlot();
    if (slot < 0 || slot > 127)
        std::abort();

    juce::MemoryBlock first, second;
    p.getStateInformation(first);
    p.setStateInformation(first.getData(), int(first.getSize()));
    p.getStateInformation(second);
    if (first != second)
        std::abort();
}

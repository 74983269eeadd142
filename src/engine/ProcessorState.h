#pragma once

#include <juce_core/juce_core.h>

class LudraAudioProcessor;

// The processor's saved state: one "LUDRA_STATE" element with the preset name and slot, the views,
// the external port and every parameter's normalised value, and a child element naming the hosted
// instrument, in the framework's binary XML wrapper.
class ProcessorState
{
  public:
    static const juce::Identifier tag;

    static std::unique_ptr<juce::XmlElement> build(const LudraAudioProcessor& processor);
    static void write(const LudraAudioProcessor& processor, juce::MemoryBlock& destination);

    // The state's element, or null for foreign, truncated or empty data.
    static std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes);

    // Restores a saved state; foreign, truncated or empty data changes nothing and returns false.
    static bool restore(LudraAudioProcessor& processor, const void* data, int sizeInBytes);
};

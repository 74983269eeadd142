#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// A sound source that lives outside the engine: the instrument plug-in the application (or the
// converter's --plugin) hosts. The processor owns it, prepares it with itself and lets it render at
// the end of each block.
class HostedInstrument
{
  public:
    virtual ~HostedInstrument() = default;

    // Message or audio thread, never during a block.
    virtual void prepareHosted(double sampleRate, int blockSize) = 0;

    // Audio thread, under the processor's callback lock. Replaces output channels 0 and 1 (those of
    // them that exist) with the instrument's sound for n samples, played from midi; leaves output and
    // midi untouched when nothing is hosted.
    virtual void renderHosted(juce::AudioBuffer<float>& output, int numOutputs, const juce::MidiBuffer& midi,
                              int n) = 0;

    // The chosen instrument for the saved state and presets: an element the processor keeps beside
    // its settings, or null for a source that remembers no choice. Message thread.
    virtual std::unique_ptr<juce::XmlElement> saveChoice() const { return nullptr; }

    // Makes a saved choice current, hosting what it names (or nothing) at the given rate and block
    // size. Returns the built-in instrument (a synthSound value) to play instead when the named one
    // can't be hosted again, else -1. Message thread.
    virtual int restoreChoice(const juce::XmlElement& saved, double sampleRate, int blockSize)
    {
        juce::ignoreUnused(saved, sampleRate, blockSize);
        return -1;
    }
};

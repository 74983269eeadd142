#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The framework's synthesiser with its lock reachable, so that loading an
// instrument can change the voice and sound lists, and the reverb settings,
// under the same lock the rendering holds.
class LudraSynthesiser : public juce::Synthesiser
{
public:
    const juce::CriticalSection& getLock() const noexcept { return lock; }
};

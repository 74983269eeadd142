#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The framework's synthesiser with its lock reachable, so that loading an
// instrument can change the voice and sound lists, and the reverb settings,
// under the same lock the rendering holds.
class LudraSynthesiser : public juce::Synthesiser
{
  public:
    const juce::CriticalSection& getLock() const noexcept { return lock; }

  protected:
    // The framework's choice of voice, made without its scratch list: that
    // list frees and regrows its storage on every steal, which would allocate
    // on the audio thread whenever more notes sound than there are voices.
    juce::SynthesiserVoice* findVoiceToSteal(juce::SynthesiserSound* soundToPlay, int midiChannel,
                                             int midiNoteNumber) const override
    {
        if (voices.size() > int(maxVoices))
            return juce::Synthesiser::findVoiceToSteal(soundToPlay, midiChannel, midiNoteNumber);

        // Usable voices, oldest first; protect the lowest and highest held notes.
        std::array<juce::SynthesiserVoice*, maxVoices> usable{};
        size_t count = 0;
        juce::SynthesiserVoice* low = nullptr;
        juce::SynthesiserVoice* top = nullptr;
        for (auto* voice : voices)
        {
            if (!voice->canPlaySound(soundToPlay))
                continue;
            size_t at = count++;
            while (at > 0 && voice->wasStartedBefore(*usable[at - 1]))
            {
                usable[at] = usable[at - 1];
                --at;
            }
            usable[at] = voice;
            if (!voice->isPlayingButReleased())
            {
                const int note = voice->getCurrentlyPlayingNote();
                if (low == nullptr || note < low->getCurrentlyPlayingNote())
                    low = voice;
                if (top == nullptr || note > top->getCurrentlyPlayingNote())
                    top = voice;
            }
        }
        if (top == low)
            top = nullptr;

        for (size_t i = 0; i < count; ++i)
            if (usable[i]->getCurrentlyPlayingNote() == midiNoteNumber)
                return usable[i];
        for (size_t i = 0; i < count; ++i)
            if (usable[i] != low && usable[i] != top && usable[i]->isPlayingButReleased())
                return usable[i];
        for (size_t i = 0; i < count; ++i)
            if (usable[i] != low && usable[i] != top && !usable[i]->isKeyDown())
                return usable[i];
        for (size_t i = 0; i < count; ++i)
            if (usable[i] != low && usable[i] != top)
                return usable[i];
        return top != nullptr ? top : low;
    }

  private:
    static constexpr size_t maxVoices = 64;
};

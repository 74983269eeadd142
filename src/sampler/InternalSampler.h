#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "sampler/LudraSynthesiser.h"

#include <atomic>
#include <memory>

// The built-in instruments: a synthesiser playing sampled zones of the
// embedded recordings, followed by a reverb set per instrument. Value 5
// ("Raw Guitar") plays nothing and lets the input through instead.
class InternalSampler
{
  public:
    enum Instrument
    {
        noSound = 0,
        cello = 1,
        piano = 2,
        saxophone = 3,
        drums = 4,
        rawGuitar = 5
    };
    static constexpr int numVoices = 10;

    InternalSampler();
    ~InternalSampler();

    // Replaces the instrument unless `value` is the one already loaded.
    // Message thread: the recordings are decoded outside the synthesiser's
    // lock, then the voices, sounds and reverb change in one step under it.
    void loadInstrument(int value);

    // Playback rate for the voices (the reverb keeps its 44100 Hz tuning).
    void prepare(double sampleRate);

    // Renders the instrument over samples [0, numSamples) of `buffer` with the
    // block's MIDI, then the reverb. Audio thread.
    void render(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples);

    // While set, the processor lets the input through and renders nothing.
    bool isPassThrough() const noexcept { return passThrough.load(std::memory_order_relaxed); }
    // The instrument last asked for (loaded, or being loaded).
    int getLoadedInstrument() const noexcept { return loadedInstrument.load(std::memory_order_relaxed); }
    // How many times an instrument was actually (re)built, for diagnostics.
    int getLoadCount() const noexcept { return loadCount.load(std::memory_order_relaxed); }

    LudraSynthesiser& getSynthesiser() noexcept { return *synth; }
    juce::Reverb::Parameters getReverbParameters() const;

    // Names in the instrument selector, indexed by value.
    static juce::StringArray instrumentNames();

  private:
    juce::SynthesiserSound::Ptr makeZoneSound(const void* data, size_t sizeInBytes,
                                              const juce::BigInteger& notes, int rootNote);

    std::atomic<bool> passThrough{false};
    std::atomic<int> loadedInstrument{0};
    juce::AudioFormatManager formatManager;
    std::unique_ptr<LudraSynthesiser> synth;
    std::unique_ptr<juce::Reverb> reverb;
    // Serialises whole loads when both threads change the instrument at once.
    juce::CriticalSection loadLock;
    std::atomic<int> loadCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InternalSampler)
};

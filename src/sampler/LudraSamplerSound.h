#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

// One sampled zone: a recording decoded completely into memory, the notes it
// plays and the note at which it sounds at its own pitch.
class LudraSamplerSound : public juce::SynthesiserSound
{
  public:
    // Decodes at most `maxSeconds` of `source` (at most two channels). A
    // missing reader, or one without a rate or samples, gives a silent zone
    // of length 0.
    LudraSamplerSound(const juce::String& name, juce::AudioFormatReader* source,
                      const juce::BigInteger& notes, int rootNote, double attackSeconds,
                      double releaseSeconds, double maxSeconds);
    ~LudraSamplerSound() override;

    bool appliesToNote(int midiNoteNumber) override;

    // Adds a note that plays the recording `semitones` away from its own pitch, whatever its distance
    // from the root note (a drum kit's other names for the same piece).
    void mapNote(int note, int semitones);
    // How far from its own pitch the recording plays `note`.
    int semitonesFor(int note) const noexcept;
    bool appliesToChannel(int midiChannel) override;

    const juce::String& getName() const noexcept { return name; }
    // Length + 4 samples; the tail is zero so interpolation may read past the end.
    const juce::AudioBuffer<float>& getAudioData() const noexcept { return *data; }
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }
    const juce::BigInteger& getNotes() const noexcept { return notes; }
    int getLength() const noexcept { return length; }
    int getAttackSamples() const noexcept { return attackSamples; }
    int getReleaseSamples() const noexcept { return releaseSamples; }
    int getRootNote() const noexcept { return rootNote; }

  private:
    juce::String name;
    std::unique_ptr<juce::AudioBuffer<float>> data;
    double sourceSampleRate = 0.0;
    juce::BigInteger notes;
    int length = 0;
    int attackSamples = 0;
    int releaseSamples = 0;
    int rootNote = 0;
    // Notes added by mapNote with their shifts; the others follow the root note.
    juce::BigInteger mappedNotes;
    std::array<int, 128> mappedSemitones{};

    JUCE_LEAK_DETECTOR(LudraSamplerSound)
};

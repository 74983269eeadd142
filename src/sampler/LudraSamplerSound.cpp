/*
 * Decodes a recording into an in-memory buffer once, at construction, and answers which notes it
 * plays and how far each is shifted. The buffer has four zeroed samples past the decoded length.
 * Attack and release are turned from seconds into source samples here. Notes added through mapNote
 * keep a fixed shift; other notes shift by their distance from the root note.
 */
#include "sampler/LudraSamplerSound.h"

#include <cmath>
#include <limits>

LudraSamplerSound::LudraSamplerSound(const juce::String& soundName, juce::AudioFormatReader* source,
                                     const juce::BigInteger& midiNotes, int midiNoteForNormalPitch,
                                     double attackSeconds, double releaseSeconds, double maxSeconds)
    : name(soundName), notes(midiNotes), rootNote(midiNoteForNormalPitch)
{
    const bool usable = source != nullptr && source->sampleRate > 0.0 && source->lengthInSamples > 0 &&
                        source->numChannels > 0;
    if (usable)
    {
        sourceSampleRate = source->sampleRate;
        // The cap keeps a nonsensical header from asking for more than a buffer can hold.
        const auto limit = static_cast<juce::int64>(maxSeconds * sourceSampleRate);
        // Example: maxSeconds 10 at 44100 Hz caps at 441000 samples, so a longer file gives length
        // 441000 and a buffer of 441004. The int limit less 4 keeps length + 4 within int.
        const auto samples =
            std::min({source->lengthInSamples, limit, juce::int64(std::numeric_limits<int>::max() - 4)});
        length = static_cast<int>(std::max<juce::int64>(samples, 0));
        const int channels = static_cast<int>(std::min(2u, source->numChannels));
        data = std::make_unique<juce::AudioBuffer<float>>(channels, length + 4);
        data->clear();
        // A decoding error leaves the rest of the buffer silent.
        source->read(data.get(), 0, length + 4, 0, true, true);
        attackSamples = juce::roundToInt(attackSeconds * sourceSampleRate);
        releaseSamples = juce::roundToInt(releaseSeconds * sourceSampleRate);
    }
    else
    {
        data = std::make_unique<juce::AudioBuffer<float>>(1, 4);
        data->clear();
    }
}

LudraSamplerSound::~LudraSamplerSound() = default;

bool LudraSamplerSound::appliesToNote(int midiNoteNumber)
{
    // An empty set has highest bit -1, so then no note applies.
    return midiNoteNumber >= 0 && midiNoteNumber <= notes.getHighestBit() && notes[midiNoteNumber];
}

void LudraSamplerSound::mapNote(int note, int semitones)
{
    if (note < 0 || note > 127)
        return;
    notes.setBit(note);
    mappedNotes.setBit(note);
    mappedSemitones[size_t(note)] = semitones;
}

int LudraSamplerSound::semitonesFor(int note) const noexcept
{
    if (note >= 0 && note <= 127 && mappedNotes[note])
        return mappedSemitones[size_t(note)];
    // Example: with root 60, note 62 plays 2 semitones up.
    return note - rootNote;
}

bool LudraSamplerSound::appliesToChannel(int)
{
    return true;
}

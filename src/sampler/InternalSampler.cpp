#include "sampler/InternalSampler.h"

#include "sampler/LudraSamplerSound.h"
#include "sampler/LudraSamplerVoice.h"

#include <BinaryData.h>

#include <array>

namespace
{
struct Zone
{
    int lowNote, highNote, rootNote;
    const char* data;
    int size;
};

struct InstrumentSpec
{
    float damping, wet, dry, width;
    std::array<Zone, 4> zones;
    int numZones;
};

// Zones in loading order. The pitched instruments share ranges and roots.
InstrumentSpec pitched(float damping, float wet, float dry, float width, const char* d1, int s1,
                       const char* d2, int s2, const char* d3, int s3, const char* d4, int s4)
{
    return {damping,
            wet,
            dry,
            width,
            {{{0, 53, 48, d1, s1}, {54, 65, 60, d2, s2}, {66, 77, 72, d3, s3}, {78, 127, 84, d4, s4}}},
            4};
}

// The General MIDI drum notes the pads offer, each on the kit's nearest piece: zone index and the
// shift from the recording's own pitch. Toms are the kick tuned up, small cymbals the crash.
struct DrumNote
{
    int note, zone, semitones;
};
constexpr int kick = 0, snare = 1, hat = 2, crash = 3;
constexpr std::array<DrumNote, 23> generalMidiDrums{{
    {35, kick, 0},  // acoustic bass drum
    {36, kick, 0},  // bass drum 1
    {37, snare, 0}, // side stick
    {38, snare, 0}, // acoustic snare
    {39, snare, 0}, // hand clap
    {40, snare, 0}, // electric snare
    {41, kick, 3},  // low floor tom
    {42, hat, 0},   // closed hi-hat
    {43, kick, 5},  // high floor tom
    {44, hat, 0},   // pedal hi-hat
    {45, kick, 7},  // low tom
    {46, hat, 0},   // open hi-hat
    {47, kick, 9},  // low-mid tom
    {48, kick, 10}, // hi-mid tom
    {49, crash, 0}, // crash cymbal 1
    {50, kick, 12}, // high tom
    {51, crash, 0}, // ride cymbal 1
    {52, crash, 0}, // Chinese cymbal
    {53, crash, 7}, // ride bell
    {54, hat, 0},   // tambourine
    {55, crash, 4}, // splash cymbal
    {56, hat, 0},   // cowbell
    {57, crash, 0}, // crash cymbal 2
}};

bool specFor(int value, InstrumentSpec& spec)
{
    using namespace BinaryData;
    switch (value)
    {
    case InternalSampler::cello:
        spec = pitched(0.8f, 0.1f, 0.5f, 0.5f, cello_1_ogg, cello_1_oggSize, cello_2_ogg, cello_2_oggSize,
                       cello_3_ogg, cello_3_oggSize, cello_4_ogg, cello_4_oggSize);
        return true;
    case InternalSampler::piano:
        spec = pitched(0.0f, 0.3f, 0.6f, 1.0f, p_1_ogg, p_1_oggSize, p_2_ogg, p_2_oggSize, p_3_ogg,
                       p_3_oggSize, p_4_ogg, p_4_oggSize);
        return true;
    case InternalSampler::saxophone:
        spec = pitched(0.2f, 0.25f, 0.6f, 0.8f, s_1_ogg, s_1_oggSize, s_2_ogg, s_2_oggSize, s_3_ogg,
                       s_3_oggSize, s_4_ogg, s_4_oggSize);
        return true;
    case InternalSampler::drums:
        // Only the crash spreads over a range: notes between the pieces stay silent. The General MIDI
        // drum notes below the kit are added to its pieces.
        spec = {0.6f,
                0.1f,
                0.6f,
                0.8f,
                {{{60, 60, 60, kick_ogg, kick_oggSize},
                  {62, 62, 62, snare_ogg, snare_oggSize},
                  {64, 64, 64, hat_ogg, hat_oggSize},
                  {66, 127, 66, crash_ogg, crash_oggSize}}},
                4};
        return true;
    default:
        return false;
    }
}
} // namespace

InternalSampler::InternalSampler()
    : synth(std::make_unique<LudraSynthesiser>()), reverb(std::make_unique<juce::Reverb>())
{
    formatManager.registerBasicFormats();
    reverb->setParameters(juce::Reverb::Parameters());
    reverb->setSampleRate(44100.0);
}

InternalSampler::~InternalSampler() = default;

juce::StringArray InternalSampler::instrumentNames()
{
    return {"No Sound", "Cello", "Piano", "Saxophone", "Drums", "Raw Guitar"};
}

void InternalSampler::loadInstrument(int value)
{
    // The common case, re-applying the same parameters, takes no lock.
    if (value == loadedInstrument.load())
        return;
    const juce::ScopedLock loading(loadLock);
    if (value == loadedInstrument.load())
        return;
    loadedInstrument.store(value);
    loadCount.fetch_add(1, std::memory_order_relaxed);

    // Everything is decoded before the synthesiser is touched: until the new
    // instrument is complete, the old one plays on.
    InstrumentSpec spec{};
    const bool sampled = specFor(value, spec);
    juce::ReferenceCountedArray<juce::SynthesiserSound> sounds;
    for (int z = 0; sampled && z < spec.numZones; ++z)
    {
        const Zone& zone = spec.zones[size_t(z)];
        juce::BigInteger notes;
        notes.setRange(zone.lowNote, zone.highNote - zone.lowNote + 1, true);
        sounds.add(makeZoneSound(zone.data, size_t(std::max(zone.size, 0)), notes, zone.rootNote));
    }
    if (value == drums)
        for (const auto& drum : generalMidiDrums)
            if (auto* sound = dynamic_cast<LudraSamplerSound*>(sounds[drum.zone].get()))
                sound->mapNote(drum.note, drum.semitones);

    // Held here, so the old recordings are freed after the lock is released.
    juce::ReferenceCountedArray<juce::SynthesiserSound> oldSounds;
    {
        // The reverb runs under the same lock (see render).
        const juce::ScopedLock sl(synth->getLock());
        for (int i = 0; i < synth->getNumSounds(); ++i)
            oldSounds.add(synth->getSound(i));
        for (int i = synth->getNumVoices(); --i >= 0;)
            synth->removeVoice(i);
        synth->clearSounds();
        if (sampled)
        {
            for (int i = 0; i < numVoices; ++i)
                synth->addVoice(new LudraSamplerVoice());
            for (auto* sound : sounds)
                synth->addSound(sound);
            auto parameters = reverb->getParameters();
            parameters.damping = spec.damping;
            parameters.wetLevel = spec.wet;
            parameters.dryLevel = spec.dry;
            parameters.width = spec.width;
            reverb->setParameters(parameters);
            passThrough.store(false);
        }
        else if (value == rawGuitar)
        {
            passThrough.store(true);
        }
    }
}

juce::SynthesiserSound::Ptr InternalSampler::makeZoneSound(const void* data, size_t sizeInBytes,
                                                           const juce::BigInteger& notes, int rootNote)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto* format = formatManager.findFormatForFileExtension("ogg"); format != nullptr && data != nullptr)
        reader.reset(format->createReaderFor(new juce::MemoryInputStream(data, sizeInBytes, false), true));

    // An unreadable recording leaves a silent zone.
    return new LudraSamplerSound("Voice", reader.get(), notes, rootNote, 0.0, 0.05, 10.0);
}

void InternalSampler::prepare(double sampleRate)
{
    synth->setCurrentPlaybackSampleRate(sampleRate);
}

void InternalSampler::render(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples)
{
    if (numSamples <= 0 || buffer.getNumChannels() < 1)
        return;
    // Held across the reverb too, so a load on the message thread never
    // changes the reverb's settings while it runs.
    const juce::ScopedLock sl(synth->getLock());
    synth->renderNextBlock(buffer, midi, 0, numSamples);
    if (buffer.getNumChannels() < 2)
        reverb->processMono(buffer.getWritePointer(0), numSamples);
    else
        reverb->processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
}

juce::Reverb::Parameters InternalSampler::getReverbParameters() const
{
    const juce::ScopedLock sl(synth->getLock());
    return reverb->getParameters();
}

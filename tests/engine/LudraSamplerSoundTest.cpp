// One sampled zone and its voice on a bare synthesiser, fed generated
// recordings: rate and channel conversion, the envelope, the length limit and
// recordings that cannot be read.
#include "PitchMeter.h"
#include "Signals.h"

#include "sampler/LudraSamplerSound.h"
#include "sampler/LudraSamplerVoice.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// A recording held in memory as a WAV file, read back through its reader.
std::unique_ptr<juce::AudioFormatReader> wavReader(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto bytes = std::make_shared<juce::MemoryBlock>();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(*bytes, false), sampleRate,
                                unsigned(audio.getNumChannels()), 24, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    static std::vector<std::shared_ptr<juce::MemoryBlock>> keep; // readers refer to the bytes
    keep.push_back(bytes);
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(new juce::MemoryInputStream(*bytes, false), true));
}

// Channel c holds a sine of `hz` at amplitude gains[c].
juce::AudioBuffer<float> sines(std::vector<float> gains, double hz, double seconds, double sampleRate)
{
    juce::AudioBuffer<float> audio(int(gains.size()), int(seconds * sampleRate));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(c, i,
                            gains[size_t(c)] * float(std::sin(6.283185307179586 * hz * i / sampleRate)));
    return audio;
}

juce::BigInteger allNotes()
{
    juce::BigInteger notes;
    notes.setRange(0, 128, true);
    return notes;
}

// A synthesiser with one zone and a few voices, rendered block by block.
struct Player
{
    Player(juce::AudioFormatReader* reader, int root, double playbackRate, int outputChannels = 2)
        : rate(playbackRate), channels(outputChannels)
    {
        for (int i = 0; i < 4; ++i)
            synth.addVoice(new LudraSamplerVoice());
        sound = new LudraSamplerSound("Voice", reader, allNotes(), root, 0.0, 0.05, 10.0);
        synth.addSound(sound);
        synth.setCurrentPlaybackSampleRate(playbackRate);
    }

    // Renders `seconds`, with `midi` positioned in samples from the start;
    // returns channel `channel` of the output.
    std::vector<float> render(double seconds, const std::vector<std::pair<int, juce::MidiMessage>>& events,
                              int channel = 0, std::vector<float>* other = nullptr)
    {
        const int total = int(seconds * rate);
        std::vector<float> out;
        juce::AudioBuffer<float> block(channels, 256);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += 256)
        {
            const int n = std::min(256, total - start);
            block.clear();
            midi.clear();
            for (const auto& [at, message] : events)
                if (at >= start && at < start + n)
                    midi.addEvent(message, at - start);
            synth.renderNextBlock(block, midi, 0, n);
            out.insert(out.end(), block.getReadPointer(channel), block.getReadPointer(channel) + n);
            if (other != nullptr)
                other->insert(other->end(), block.getReadPointer(1 - channel),
                              block.getReadPointer(1 - channel) + n);
        }
        return out;
    }

    bool anyVoiceActive() const
    {
        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (synth.getVoice(i)->isVoiceActive())
                return true;
        return false;
    }

    double rate;
    int channels;
    juce::Synthesiser synth;
    LudraSamplerSound* sound = nullptr;
};

float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        m = std::max(m, std::abs(x[i]));
    return m;
}

juce::MidiMessage on(int note)
{
    return juce::MidiMessage::noteOn(1, note, juce::uint8(127));
}
} // namespace

// A stereo recording at 48 kHz keeps its two channels and its pitch when
// played at 44.1 kHz; more channels are cut to two; the zone keeps at most
// ten seconds of source, so a held note ends there.
TEST(LudraSamplerSound, ConvertsRateAndChannelsAndKeepsTenSeconds)
{
    const auto reader = wavReader(sines({0.5f, 0.25f, 0.9f}, 440.0, 12.0, 48000.0), 48000.0);
    Player player(reader.get(), 69, 44100.0);
    EXPECT_EQ(player.sound->getAudioData().getNumChannels(), 2);
    EXPECT_EQ(player.sound->getLength(), 480000);

    std::vector<float> right;
    const auto left = player.render(10.2, {{0, on(69)}}, 0, &right);
    const double hz = pitch::fundamentalHz(left, 44100, 16384, 44100.0, 440.0);
    EXPECT_NEAR(pitch::cents(hz, 440.0), 0.0, 0.2);
    EXPECT_NEAR(peakOf(left, 0, 44100), 0.5f, 0.01f);
    EXPECT_NEAR(peakOf(right, 0, 44100), 0.25f, 0.01f);
    EXPECT_GT(peakOf(left, size_t(9.9 * 44100), size_t(9.999 * 44100)), 0.45f);
    EXPECT_EQ(peakOf(left, size_t(10.001 * 44100)), 0.0f);
    EXPECT_FALSE(player.anyVoiceActive());
}

// Into a one-channel output the voice mixes its two channels half and half.
TEST(LudraSamplerSound, MixesToAMonoOutput)
{
    const auto reader = wavReader(sines({0.6f, 0.2f}, 220.0, 1.0, 44100.0), 44100.0);
    Player player(reader.get(), 57, 44100.0, 1);
    const auto out = player.render(0.5, {{0, on(57)}});
    EXPECT_NEAR(peakOf(out), 0.4f, 0.01f);
}

// A released note fades linearly over 50 ms of source material, so an
// octave up it fades in half the time; then the voice is free.
TEST(LudraSamplerSound, ReleaseFadesOverFiftyMillisecondsOfSource)
{
    juce::AudioBuffer<float> level(1, 44100);
    for (int i = 0; i < level.getNumSamples(); ++i)
        level.setSample(0, i, 0.5f);
    for (int octave : {0, 1})
    {
        const auto reader = wavReader(level, 44100.0);
        Player player(reader.get(), 60, 44100.0);
        const int off = 10000;
        const int fade = octave == 0 ? 2205 : 1102;
        const auto out = player.render(
            0.5, {{0, on(60 + 12 * octave)}, {off, juce::MidiMessage::noteOff(1, 60 + 12 * octave)}});
        EXPECT_NEAR(out[size_t(off - 1)], 0.5f, 1e-3f);
        EXPECT_NEAR(out[size_t(off + fade / 2)], 0.25f, 0.01f) << "octave " << octave;
        EXPECT_GT(out[size_t(off + fade - 10)], 0.0f);
        EXPECT_EQ(peakOf(out, size_t(off + fade + 2)), 0.0f);
        EXPECT_FALSE(player.anyVoiceActive());
    }
}

// A recording that cannot be opened, is not Ogg Vorbis, or breaks off gives a
// zone that plays silence (or what could be decoded) and frees its voice.
TEST(LudraSamplerSound, UnreadableRecordingsLeaveASilentZone)
{
    juce::OggVorbisAudioFormat ogg;
    const char garbage[] = "OggS but not really an Ogg Vorbis stream at all";
    std::unique_ptr<juce::AudioFormatReader> notOgg(
        ogg.createReaderFor(new juce::MemoryInputStream(garbage, sizeof(garbage), false), true));
    EXPECT_EQ(notOgg, nullptr);

    {
        Player missing(nullptr, 60, 44100.0);
        EXPECT_EQ(missing.sound->getLength(), 0);
        const auto out = missing.render(0.2, {{0, on(60)}, {100, on(72)}});
        EXPECT_EQ(peakOf(out), 0.0f);
        EXPECT_FALSE(missing.anyVoiceActive());
    }
    {
        // The first fifth of a real recording: the stream ends early.
        std::unique_ptr<juce::AudioFormatReader> truncated(ogg.createReaderFor(
            new juce::MemoryInputStream(BinaryData::p_2_ogg, size_t(BinaryData::p_2_oggSize / 5), false),
            true));
        Player cut(truncated.get(), 60, 44100.0);
        const auto out = cut.render(0.5, {{0, on(60)}, {0, on(67)}});
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(peakOf(out), 2.0f);
    }
}

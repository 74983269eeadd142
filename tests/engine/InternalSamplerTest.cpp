// The built-in instruments rendered through the real processor: MIDI notes go
// in with the block, sound comes out, and the sound is measured.
#include "AllocationCounter.h"
#include "PitchMeter.h"
#include "ProcessorRunner.h"
#include "Signals.h"

#include "sampler/InternalSampler.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace
{
enum
{
    noSound = 0,
    cello = 1,
    piano = 2,
    saxophone = 3,
    drums = 4,
    rawGuitar = 5
};

struct Recording
{
    const char* name;
    const char* data;
    int size;
    int root;
};

const std::vector<Recording>& recordings()
{
    using namespace BinaryData;
    static const std::vector<Recording> list{{"cello_1", cello_1_ogg, cello_1_oggSize, 48},
                                             {"cello_2", cello_2_ogg, cello_2_oggSize, 60},
                                             {"cello_3", cello_3_ogg, cello_3_oggSize, 72},
                                             {"cello_4", cello_4_ogg, cello_4_oggSize, 84},
                                             {"p_1", p_1_ogg, p_1_oggSize, 48},
                                             {"p_2", p_2_ogg, p_2_oggSize, 60},
                                             {"p_3", p_3_ogg, p_3_oggSize, 72},
                                             {"p_4", p_4_ogg, p_4_oggSize, 84},
                                             {"s_1", s_1_ogg, s_1_oggSize, 48},
                                             {"s_2", s_2_ogg, s_2_oggSize, 60},
                                             {"s_3", s_3_ogg, s_3_oggSize, 72},
                                             {"s_4", s_4_ogg, s_4_oggSize, 84},
                                             {"kick", kick_ogg, kick_oggSize, 60},
                                             {"snare", snare_ogg, snare_oggSize, 62},
                                             {"hat", hat_ogg, hat_oggSize, 64},
                                             {"crash", crash_ogg, crash_oggSize, 66}};
    return list;
}

const Recording& recording(const std::string& name)
{
    for (const auto& r : recordings())
        if (name == r.name)
            return r;
    throw std::runtime_error("no recording " + name);
}

// Channel 0 of an embedded recording, decoded independently of the sampler.
const std::vector<float>& decoded(const Recording& r)
{
    static std::map<std::string, std::vector<float>> cache;
    auto& samples = cache[r.name];
    if (samples.empty())
    {
        juce::OggVorbisAudioFormat ogg;
        std::unique_ptr<juce::AudioFormatReader> reader(
            ogg.createReaderFor(new juce::MemoryInputStream(r.data, size_t(r.size), false), true));
        if (reader == nullptr || reader->sampleRate != 44100.0)
            throw std::runtime_error(std::string("cannot decode ") + r.name);
        juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        samples.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    }
    return samples;
}

// What the sampler should play: the recording read `ratio` source samples
// per output sample (from `switchAt` on, `ratioAfter`), linearly
// interpolated, for n output samples.
std::vector<float> played(const std::vector<float>& source, double ratio, size_t n,
                          size_t switchAt = SIZE_MAX, double ratioAfter = 0.0)
{
    std::vector<float> out(n, 0.0f);
    double position = 0.0;
    for (size_t i = 0; i < n; ++i, position += (i > switchAt ? ratioAfter : ratio))
    {
        const auto index = size_t(position);
        if (index + 1 >= source.size())
            break;
        const double a = position - double(index);
        out[i] = float(source[index] * (1.0 - a) + source[index + 1] * a);
    }
    return out;
}

std::vector<float> transposed(const std::vector<float>& source, double semitones, size_t n)
{
    return played(source, std::pow(2.0, semitones / 12.0), n);
}

double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t n)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n && i < a.size() && i < b.size(); ++i)
    {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double rms(const std::vector<float>& x, double fromSeconds, double toSeconds, int rate = 44100)
{
    const auto from = size_t(fromSeconds * rate), to = std::min(x.size(), size_t(toSeconds * rate));
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

float peak(const std::vector<float>& x)
{
    float m = 0.0f;
    for (float v : x)
        m = std::max(m, std::abs(v));
    return m;
}

// A processor playing one instrument, fed silence and scheduled MIDI.
struct SamplerRig
{
    explicit SamplerRig(int instrument, int sampleRate = 44100, int blockSize = 512)
        : runner(sampleRate, blockSize), rate(sampleRate)
    {
        runner.set("synthSound", float(instrument));
        runner.prepare();
    }

    void at(double seconds, const juce::MidiMessage& message)
    {
        events.push_back({(long long)std::llround(seconds * rate), message});
    }
    void noteOn(double seconds, int note, juce::uint8 velocity = 127)
    {
        at(seconds, juce::MidiMessage::noteOn(1, note, velocity));
    }

    // Renders from where the last call stopped; returns output channel 0 (and
    // channel 1 in `right`). `beforeBlock` runs before each block with its start time.
    std::vector<float> render(double seconds, std::vector<float>* right = nullptr,
                              const std::function<void(double)>& beforeBlock = {})
    {
        const auto total = size_t(seconds * rate);
        std::vector<float> left;
        const std::vector<float> silence;
        juce::MidiBuffer midi;
        for (size_t done = 0; done < total;)
        {
            const int n = int(std::min<size_t>(size_t(runner.blockSize), total - done));
            if (beforeBlock)
                beforeBlock(double(position) / rate);
            midi.clear();
            for (const auto& [sample, message] : events)
                if (sample >= position && sample < position + n)
                    midi.addEvent(message, int(sample - position));
            runner.runBlock({&silence}, 0, n, midi);
            left.insert(left.end(), runner.buffer.getReadPointer(0), runner.buffer.getReadPointer(0) + n);
            if (right != nullptr)
                right->insert(right->end(), runner.buffer.getReadPointer(1),
                              runner.buffer.getReadPointer(1) + n);
            done += size_t(n);
            position += n;
        }
        return left;
    }

    InternalSampler& sampler() { return runner.processor.getInternalSampler(); }

    ProcessorRunner runner;
    int rate;
    long long position = 0;
    std::vector<std::pair<long long, juce::MidiMessage>> events;
};
} // namespace

// Each note plays its zone's recording, transposed from the zone's root (or by
// the shift a drum note is mapped with): the output matches that recording at
// that interval better than any other recording, and better than the same
// recording a semitone off.
struct ZoneCase
{
    int instrument;
    int note;
    const char* recording;
    std::optional<int> semitones = std::nullopt; // from the recording's pitch; default note - root
};

void PrintTo(const ZoneCase& c, std::ostream* os)
{
    *os << "instrument " << c.instrument << " note " << c.note << " plays " << c.recording;
}

class SamplerZones : public ::testing::TestWithParam<ZoneCase>
{
};

TEST_P(SamplerZones, NotePlaysItsZoneRecordingAtItsInterval)
{
    const auto& c = GetParam();
    SamplerRig rig(c.instrument);
    rig.noteOn(0.0, c.note);
    const auto out = rig.render(0.3);
    const size_t window = size_t(0.2 * 44100);

    const Recording& expected = recording(c.recording);
    const double semitones = c.semitones ? *c.semitones : c.note - expected.root;
    const double match = correlation(out, transposed(decoded(expected), semitones, window), window);
    EXPECT_GT(match, 0.8) << c.recording << " at " << semitones << " semitones";

    for (const auto& other : recordings())
    {
        if (&other == &expected)
            continue;
        const double m = correlation(out, transposed(decoded(other), c.note - other.root, window), window);
        EXPECT_LT(m, match) << "note " << c.note << " sounds more like " << other.name;
    }
    for (double off : {-1.0, 1.0})
        EXPECT_LT(correlation(out, transposed(decoded(expected), semitones + off, window), window), match)
            << "transposition off by " << off;
}

INSTANTIATE_TEST_SUITE_P(Instruments, SamplerZones,
                         ::testing::Values(ZoneCase{cello, 48, "cello_1"}, ZoneCase{cello, 53, "cello_1"},
                                           ZoneCase{cello, 54, "cello_2"}, ZoneCase{cello, 65, "cello_2"},
                                           ZoneCase{cello, 66, "cello_3"}, ZoneCase{cello, 78, "cello_4"},
                                           ZoneCase{piano, 30, "p_1"}, ZoneCase{piano, 60, "p_2"},
                                           ZoneCase{piano, 77, "p_3"}, ZoneCase{saxophone, 84, "s_4"},
                                           ZoneCase{saxophone, 100, "s_4"}, ZoneCase{drums, 60, "kick"},
                                           ZoneCase{drums, 62, "snare"}, ZoneCase{drums, 64, "hat"},
                                           ZoneCase{drums, 66, "crash"}, ZoneCase{drums, 72, "crash"},
                                           // The General MIDI drum notes the pads offer.
                                           ZoneCase{drums, 35, "kick", 0}, ZoneCase{drums, 36, "kick", 0},
                                           ZoneCase{drums, 38, "snare", 0}, ZoneCase{drums, 40, "snare", 0},
                                           ZoneCase{drums, 42, "hat", 0}, ZoneCase{drums, 46, "hat", 0},
                                           ZoneCase{drums, 41, "kick", 3}, ZoneCase{drums, 50, "kick", 12},
                                           ZoneCase{drums, 49, "crash", 0}, ZoneCase{drums, 55, "crash", 4},
                                           ZoneCase{drums, 57, "crash", 0}));

// The reverb each instrument should be heard through.
juce::Reverb::Parameters reverbFor(int instrument)
{
    juce::Reverb::Parameters p;
    const std::map<int, std::array<float, 4>> table{{cello, {0.8f, 0.1f, 0.5f, 0.5f}},
                                                    {piano, {0.0f, 0.3f, 0.6f, 1.0f}},
                                                    {saxophone, {0.2f, 0.25f, 0.6f, 0.8f}},
                                                    {drums, {0.6f, 0.1f, 0.6f, 0.8f}}};
    const auto& v = table.at(instrument);
    p.damping = v[0];
    p.wetLevel = v[1];
    p.dryLevel = v[2];
    p.width = v[3];
    return p;
}

// The whole output, computed independently: the recording read at the note's
// ratio (linear interpolation), scaled by the velocity, through a fresh reverb
// tuned for 44100 Hz with the instrument's settings.
struct RenderCase
{
    int instrument;
    int note;
    int velocity;
    int sampleRate;
    const char* recording;
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << "instrument " << c.instrument << " note " << c.note << " velocity " << c.velocity << " at "
        << c.sampleRate << " Hz";
}

class SamplerRendering : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P(SamplerRendering, OutputIsTheTransposedRecordingThroughTheReverb)
{
    const auto& c = GetParam();
    SamplerRig rig(c.instrument, c.sampleRate);
    rig.noteOn(0.0, c.note, juce::uint8(c.velocity));
    std::vector<float> right;
    const auto left = rig.render(0.5, &right);

    const Recording& r = recording(c.recording);
    const double ratio = std::pow(2.0, (c.note - r.root) / 12.0) * 44100.0 / c.sampleRate;
    auto l = played(decoded(r), ratio, left.size());
    for (auto& v : l)
        v *= float(c.velocity) / 127.0f;
    auto rr = l;
    juce::Reverb reverb;
    reverb.setSampleRate(44100.0);
    reverb.setParameters(reverbFor(c.instrument));
    reverb.processStereo(l.data(), rr.data(), int(l.size()));

    float worst = 0.0f;
    size_t where = 0;
    for (size_t i = 0; i < left.size(); ++i)
        for (float d : {std::abs(left[i] - l[i]), std::abs(right[i] - rr[i])})
            if (d > worst)
            {
                worst = d;
                where = i;
            }
    EXPECT_LT(worst, 1e-4f) << "at sample " << where << " of a signal peaking at " << peak(left);
    EXPECT_GT(peak(left), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Notes, SamplerRendering,
                         ::testing::Values(RenderCase{piano, 60, 127, 44100, "p_2"},
                                           RenderCase{piano, 41, 64, 48000, "p_1"},
                                           RenderCase{cello, 53, 100, 44100, "cello_1"},
                                           RenderCase{cello, 54, 100, 96000, "cello_2"},
                                           RenderCase{saxophone, 79, 20, 22050, "s_4"},
                                           RenderCase{drums, 62, 127, 44100, "snare"},
                                           RenderCase{drums, 72, 90, 44100, "crash"}));

// Played on the piano, whose pitch is steady, the measured fundamental is
// the note's equal-tempered frequency, at the root, transposed up and down,
// and whatever the playback rate (the recordings are tuned to their roots).
struct PitchCase
{
    int note;
    int sampleRate;
};

void PrintTo(const PitchCase& c, std::ostream* os)
{
    *os << "note " << c.note << " at " << c.sampleRate << " Hz";
}

class SamplerPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P(SamplerPitch, RenderedPitchIsTheNotesFrequency)
{
    const auto& c = GetParam();
    SamplerRig rig(piano, c.sampleRate);
    rig.noteOn(0.0, c.note);
    const auto out = rig.render(0.6);
    const double nominal = signals::noteFrequency(c.note);
    const double hz = pitch::fundamentalHz(out, size_t(0.1 * c.sampleRate), size_t(0.37 * c.sampleRate),
                                           c.sampleRate, nominal);
    EXPECT_NEAR(pitch::cents(hz, nominal), 0.0, 3.0) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Piano, SamplerPitch,
                         ::testing::Values(PitchCase{60, 44100}, PitchCase{60, 48000}, PitchCase{72, 96000},
                                           PitchCase{48, 22050}, PitchCase{84, 44100}, PitchCase{53, 44100},
                                           PitchCase{54, 48000}, PitchCase{79, 44100}));

// The pitch wheel bends a sounding note by up to two semitones each way,
// interpolated linearly in frequency ratio; a note starts unbent whatever the
// wheel position. The rendered note is compared with the recording read at
// the ratios the bend implies, which cancels the recording's own pitch drift.
struct WheelCase
{
    int value;
    bool beforeNote;
    double expectedCents;
};

void PrintTo(const WheelCase& c, std::ostream* os)
{
    *os << "wheel " << c.value << (c.beforeNote ? " before the note" : " while it sounds");
}

class SamplerPitchWheel : public ::testing::TestWithParam<WheelCase>
{
};

TEST_P(SamplerPitchWheel, BendsTheSoundingNote)
{
    const auto& c = GetParam();
    const int note = 60, rate = 44100;
    const size_t wheelAt = size_t(0.5 * rate);
    SamplerRig rig(cello);
    rig.at(c.beforeNote ? 0.0 : 0.5, juce::MidiMessage::pitchWheel(1, c.value));
    rig.noteOn(0.0, note);
    const auto out = rig.render(1.3);

    const double bent = c.beforeNote ? 1.0 : std::pow(2.0, c.expectedCents / 1200.0);
    const auto expected = played(decoded(recording("cello_2")), 1.0, out.size(), wheelAt, bent);
    const auto start = size_t(0.8 * rate), length = size_t(0.37 * rate);
    const double target = signals::noteFrequency(note) * bent;
    const double hz = pitch::fundamentalHz(out, start, length, rate, target);
    EXPECT_NEAR(pitch::cents(hz, pitch::fundamentalHz(expected, start, length, rate, target)), 0.0, 0.5);
    // The cello's own pitch wanders by several cents.
    EXPECT_NEAR(pitch::cents(hz, signals::noteFrequency(note)), c.beforeNote ? 0.0 : c.expectedCents, 15.0);
}

// Half way up is 1 + (2^(1/6) - 1) / 2 in ratio, 102.95 cents, not 100.
INSTANTIATE_TEST_SUITE_P(
    Values, SamplerPitchWheel,
    ::testing::Values(
        WheelCase{16383, false, 1200.0 * std::log2(1.0 + 8191.0 / 8192.0 * (std::pow(2.0, 1.0 / 6.0) - 1.0))},
        WheelCase{0, false, -200.0}, WheelCase{8192, false, 0.0},
        WheelCase{12288, false, 1200.0 * std::log2(1.0 + 0.5 * (std::pow(2.0, 1.0 / 6.0) - 1.0))},
        WheelCase{16383, true, 0.0}));

// Notes between the drum pieces, and below the General MIDI drum notes, play nothing at all.
TEST(InternalSampler, DrumNotesOutsideTheKitAreSilent)
{
    for (int note : {0, 34, 58, 59, 61, 63, 65})
    {
        SamplerRig rig(drums);
        rig.noteOn(0.0, note);
        EXPECT_EQ(peak(rig.render(0.3)), 0.0f) << "note " << note;
    }
}

// A held note stops after ten seconds of source material: at 10 s on the
// root, sooner above it, later below it. Until then the note still sounds.
TEST(InternalSampler, HeldNoteStopsAfterTenSecondsOfRecording)
{
    for (int note : {60, 65, 54})
    {
        const int root = note >= 54 && note <= 65 ? 60 : 48;
        const double end = 10.0 / std::pow(2.0, (note - root) / 12.0);
        SamplerRig rig(cello);
        rig.noteOn(0.0, note);
        const auto out = rig.render(end + 0.3);
        const double sustained = rms(out, 1.0, 1.5);
        const double justBefore = rms(out, end - 0.03, end - 0.002);
        const double justAfter = rms(out, end + 0.01, end + 0.05);
        EXPECT_GT(justBefore, 0.5 * sustained) << "note " << note << " ended before " << end << " s";
        // What remains is the reverb's tail, about 10 dB down.
        EXPECT_LT(justAfter, 0.5 * justBefore) << "note " << note << " still sounds after " << end << " s";
    }
}

// Choosing the loaded instrument again, from the synth panel or through the
// parameters, loads nothing: a sounding note goes on exactly as if nothing had
// happened. Choosing another replaces the voices and stops the note at once.
TEST(InternalSampler, SelectingTheLoadedInstrumentAgainDoesNotReload)
{
    for (int instrument : {piano, saxophone})
    {
        SamplerRig undisturbed(instrument);
        undisturbed.noteOn(0.0, 60);
        const auto reference = undisturbed.render(1.0);

        SamplerRig rig(instrument);
        const int loads = rig.sampler().getLoadCount();
        rig.noteOn(0.0, 60);
        auto out = rig.render(0.5);
        rig.sampler().loadInstrument(instrument);        // the synth panel
        rig.runner.set("synthSound", float(instrument)); // a state or preset restore
        const auto more = rig.render(0.5);
        out.insert(out.end(), more.begin(), more.end());
        EXPECT_EQ(rig.sampler().getLoadCount(), loads);
        EXPECT_EQ(out, reference) << "instrument " << instrument;

        rig.sampler().loadInstrument(instrument == piano ? cello : piano);
        const auto afterSwitch = rig.render(0.5);
        EXPECT_EQ(rig.sampler().getLoadCount(), loads + 1);
        EXPECT_LT(rms(afterSwitch, 0.3, 0.5), 0.2 * rms(out, 0.6, 1.0))
            << "only the reverb's tail may remain";
    }
}

// "Raw Guitar" sets pass-through, an instrument clears it, and values that
// load no instrument leave it as it was. While it is set, the input is heard
// and notes are not.
TEST(InternalSampler, PassThroughFollowsTheInstrumentChoice)
{
    struct Step
    {
        int instrument;
        bool passThrough;
        int voices;
    };
    const Step steps[] = {{rawGuitar, true, 0}, {cello, false, 10}, {rawGuitar, true, 0}, {noSound, true, 0},
                          {6, true, 0},         {piano, false, 10}, {6, false, 0},        {drums, false, 10}};
    SamplerRig rig(noSound);
    for (const auto& step : steps)
    {
        rig.runner.set("synthSound", float(step.instrument));
        EXPECT_EQ(rig.sampler().isPassThrough(), step.passThrough) << "after " << step.instrument;
        EXPECT_EQ(rig.sampler().getSynthesiser().getNumVoices(), step.voices) << "after " << step.instrument;
        EXPECT_EQ(rig.sampler().getSynthesiser().getNumSounds(), step.voices > 0 ? 4 : 0);
    }

    SamplerRig guitar(rawGuitar);
    const auto tone = signals::tone(64, 0.2, 44100, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(127)), 0);
    guitar.runner.runBlock({&tone}, 0, 512, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(guitar.runner.buffer.getSample(0, i), tone[size_t(i)]) << "sample " << i;
}

// Reverb settings per instrument; room size and freeze never change.
TEST(InternalSampler, ReverbSettingsFollowTheInstrument)
{
    struct Expected
    {
        int instrument;
        float damping, wet, dry, width;
    };
    const Expected table[] = {{cello, 0.8f, 0.1f, 0.5f, 0.5f},
                              {piano, 0.0f, 0.3f, 0.6f, 1.0f},
                              {saxophone, 0.2f, 0.25f, 0.6f, 0.8f},
                              {drums, 0.6f, 0.1f, 0.6f, 0.8f},
                              {rawGuitar, 0.6f, 0.1f, 0.6f, 0.8f}}; // unchanged from the drums
    InternalSampler sampler;
    const auto defaults = sampler.getReverbParameters();
    EXPECT_FLOAT_EQ(defaults.wetLevel, 0.33f);
    for (const auto& e : table)
    {
        sampler.loadInstrument(e.instrument);
        const auto p = sampler.getReverbParameters();
        EXPECT_FLOAT_EQ(p.damping, e.damping);
        EXPECT_FLOAT_EQ(p.wetLevel, e.wet);
        EXPECT_FLOAT_EQ(p.dryLevel, e.dry);
        EXPECT_FLOAT_EQ(p.width, e.width);
        EXPECT_FLOAT_EQ(p.roomSize, 0.5f);
        EXPECT_FLOAT_EQ(p.freezeMode, 0.0f);
    }
}

// Extreme notes, velocities and wheel positions, and more notes than voices,
// give finite output of sane size on every instrument.
TEST(InternalSampler, ExtremeNotesStayFiniteAndBounded)
{
    for (int instrument : {cello, piano, saxophone, drums})
    {
        SamplerRig rig(instrument);
        for (int i = 0; i < 24; ++i)
            rig.noteOn(0.01 * i, i % 2 == 0 ? 127 - i : i, juce::uint8(1 + (i * 37) % 127));
        rig.at(0.1, juce::MidiMessage::pitchWheel(1, 16383));
        rig.at(0.2, juce::MidiMessage::pitchWheel(1, 0));
        rig.at(0.3, juce::MidiMessage::allNotesOff(1));
        const auto out = rig.render(0.6);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(peak(out), 8.0f) << "instrument " << instrument;
        EXPECT_LT(rms(out, 0.45, 0.6), rms(out, 0.0, 0.3)) << "all notes off releases every voice";
    }
}

// Rendering notes, bends, releases and voice stealing allocates nothing.
TEST(InternalSampler, RenderingAllocatesNothing)
{
    for (int instrument : {piano, drums})
    {
        SamplerRig rig(instrument);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        const std::vector<float> silence;
        long made = 0;
        for (int block = 0; block < 400; ++block)
        {
            midi.clear();
            // Fourteen notes at a time: more than the ten voices, so notes are stolen.
            for (int k = 0; k < 14 && block % 20 == 1; ++k)
                midi.addEvent(juce::MidiMessage::noteOn(1, 40 + 3 * k, juce::uint8(100)), k * 7);
            if (block % 20 == 5)
                midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 3);
            if (block % 20 == 9)
                midi.addEvent(juce::MidiMessage::pitchWheel(1, 1000), 100);
            for (int k = 0; k < 14 && block % 20 == 15; ++k)
                midi.addEvent(juce::MidiMessage::noteOff(1, 40 + 3 * k), 11 * k);
            if (block == 0)
            {
                rig.runner.runBlock({&silence}, 0, 512, midi); // first block sizes the test's buffer
                continue;
            }
            rig.runner.buffer.clear(); // silent input: only the sampler sounds
            allocation::Scope scope;
            rig.runner.processor.processBlock(rig.runner.buffer, midi);
            made += long(scope.count());
        }
        EXPECT_EQ(made, 0) << "instrument " << instrument;
    }
}

// The message thread changes instruments while the audio thread renders and
// applies parameters of its own: every change is whole, and the instrument
// asked for last is the one loaded.
TEST(InternalSampler, LoadingWhileRenderingStaysConsistent)
{
    SamplerRig rig(piano);
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            midi.ensureSize(4096);
            const std::vector<float> silence;
            for (int block = 0; !stop.load(); ++block)
            {
                midi.clear();
                if (block % 8 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 40, juce::uint8(110)), 0);
                rig.runner.runBlock({&silence}, 0, 512, midi);
                for (int i = 0; i < 512; ++i)
                    if (!std::isfinite(rig.runner.buffer.getSample(0, i)))
                        finite = false;
            }
        });
    const int sequence[] = {cello, rawGuitar, drums, noSound, saxophone, 6, piano, cello, drums, saxophone};
    for (int instrument : sequence)
    {
        rig.runner.set("synthSound", float(instrument)); // what the audio thread applies
        rig.sampler().loadInstrument(instrument);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(rig.sampler().getLoadedInstrument(), saxophone);
    EXPECT_EQ(rig.sampler().getSynthesiser().getNumVoices(), InternalSampler::numVoices);
    EXPECT_EQ(rig.sampler().getSynthesiser().getNumSounds(), 4);
}

// The converter renders the example phrase with each instrument.
TEST(InternalSampler, ConverterRendersEveryInstrument)
{
    const juce::File phrase = juce::File(LUDRA_SOURCE_DIR).getChildFile("examples/guitar-phrase.wav");
    ASSERT_TRUE(phrase.existsAsFile());
    for (int instrument : {noSound, cello, piano, saxophone, drums, rawGuitar})
    {
        juce::TemporaryFile wav(".wav");
        const juce::String command = juce::String(LUDRA_CONVERT_PATH).quoted() + " " +
                                     phrase.getFullPathName().quoted() + " --audio " +
                                     wav.getFile().getFullPathName().quoted() +
                                     " --set synthSound=" + juce::String(instrument) + " 2>/dev/null";
        ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(new juce::FileInputStream(wav.getFile()), true));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> audio(int(reader->numChannels), int(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        const float level = audio.getRMSLevel(0, 0, audio.getNumSamples());
        if (instrument == noSound)
            EXPECT_EQ(audio.getMagnitude(0, audio.getNumSamples()), 0.0f);
        else
            EXPECT_GT(level, 0.01f) << "instrument " << instrument << " is not heard";
        EXPECT_LT(audio.getMagnitude(0, audio.getNumSamples()), 0.99f)
            << "instrument " << instrument << " clips";
    }
}

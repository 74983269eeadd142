// Every parameter the engine uses reaches it through the parameters alone: set
// between two blocks, as a host's automation or a generic editor sets it, it
// changes what the next blocks put out.
#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The phrase starts after changeBlock blocks of silence (2 × 512 = 1024 samples), so the new value
// is in place before the first tone arrives.
constexpr int rate = 44100;
constexpr int blockSize = 512;
constexpr int changeBlock = 2; // the parameter moves before this block

// Holds what one run of play produced, from block changeBlock on, so a run with the change and one
// without can be compared field by field.
struct Output
{
    std::vector<std::vector<juce::uint8>> midi; // every message of the blocks after the change
    std::vector<float> audio;                   // output channel 0 of those blocks
    // Every message the backend handed to the external destination during the whole run, not only
    // after the change, since Capture is installed before the first block.
    std::vector<std::vector<juce::uint8>> external;
    std::vector<bool> trackerSwitches; // bends, legato, filter during the block after the change
};

// Copies each message's raw bytes into sink; play sets sink before any block and detaches the
// destination before returning.
struct Capture : MIDI_Backend::Destination
{
    std::vector<std::vector<juce::uint8>>* sink;
    void send(const juce::MidiMessage& m) override
    {
        sink->emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    }
};

using Settings = std::vector<std::pair<const char*, float>>;

// With value null, id is never set and the run is the baseline; otherwise id is set to *value just
// before block changeBlock runs, between two blocks as a host would set it.
Output play(const Settings& base, const std::vector<float>& input, const char* id, const float* value)
{
    ProcessorRunner runner(rate, blockSize, 2);
    for (const auto& [name, v] : base)
        runner.set(name, v);
    runner.prepare();
    Output out;
    auto capture = std::make_unique<Capture>();
    capture->sink = &out.external;
    ProcessorTestAccess::midiBackend(runner.processor).setExternalDestination(std::move(capture));

    // Left channel: the phrase after two blocks of silence; right channel: silence.
    std::vector<float> left(size_t(changeBlock * blockSize), 0.0f);
    signals::append(left, input);
    // Silence of the same length, so both channel vectors can be read at every block position.
    const std::vector<float> right(left.size(), 0.0f);
    juce::MidiBuffer midi;
    // Only whole blocks are played; a trailing part of the input shorter than blockSize is left
    // out.
    for (size_t pos = 0, block = 0; pos + blockSize <= left.size(); pos += blockSize, ++block)
    {
        if (block == changeBlock && value != nullptr)
            runner.set(id, *value);
        midi.clear();
        runner.runBlock({&left, &right}, pos, blockSize, midi);
        if (block < changeBlock)
            continue;
        // The block a message came in counts: a later note-on is a change too.
        for (const auto m : midi)
        {
            // The block index goes first, then the raw bytes: a note-on 0x90 45 90 arriving in
            // block 3 is stored as {3, 0x90, 45, 90}. The sample offset inside the block is not
            // kept, so a shift within one block compares equal.
            out.midi.push_back({juce::uint8(block)});
            out.midi.back().insert(out.midi.back().end(), m.data, m.data + m.numBytes);
        }
        // Both output channels are appended, channel 0 then channel 1, for each captured block.
        for (int ch = 0; ch < 2; ++ch)
            out.audio.insert(out.audio.end(), runner.buffer.getReadPointer(ch),
                             runner.buffer.getReadPointer(ch) + blockSize);
        // The tracker's switches are read once, right after the first block that ran with the new
        // value.
        if (block == changeBlock)
        {
            const auto* tracker = ProcessorTestAccess::tracker(runner.processor);
            const auto settings = tracker->settings();
            out.trackerSwitches = {settings.bends, settings.legato, settings.filter};
        }
    }
    // Detaches the capture, so no later send writes through the sink pointer into out.
    ProcessorTestAccess::midiBackend(runner.processor).setExternalDestination(nullptr);
    return out;
}

// One parameter, the value it moves to, the settings applied before prepare, the input to play and
// the part of Output that must differ.
struct PathCase
{
    const char* id;
    float value;
    Settings base;
    enum
    {
        notes,
        // A single tone sliding from note 50 to 52, for parameters that only act on bends or
        // legato.
        glide
    } input;
    enum
    {
        midi,
        audio,
        external,
        tracker // what the tracker ran with in the first block after the change
    } seen;
};

// Names a case id=value in the test output.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.id << "=" << c.value;
}

// Percussion on with pads listening to 45 and 50; quietPads raises the gain and keeps one pad.
const Settings pads{{"percEnabled", 1}, {"percInput0", 45}, {"percInput1", 50}};
const Settings quietPads{{"percEnabled", 1}, {"percInput0", 45}, {"gain", 0.9f}};
const Settings triggerSet{{"ccEnabled", 1}, {"ccTrigger", 45}, {"ccInput0", 50}};
const Settings bending{{"bends", 1}};
} // namespace

class ParameterPath : public ::testing::TestWithParam<PathCase>
{
};

// Plays the same input twice, identical except for the one set before block changeBlock, and
// requires the chosen output to differ.
TEST_P(ParameterPath, SetBetweenBlocksChangesTheNextBlocks)
{
    const auto& c = GetParam();
    const auto input = c.input == PathCase::glide ? signals::toneSlide(50, 52, rate)
                                                  : signals::phrase({45, 50, 57, 61}, 0.3, 0.1, rate, 0.5f);
    const auto before = play(c.base, input, c.id, nullptr);
    const auto after = play(c.base, input, c.id, &c.value);
    switch (c.seen)
    {
    case PathCase::midi:
        // The baseline must itself produce messages, so the case can't pass by the new value only
        // making output appear where there was none.
        EXPECT_FALSE(before.midi.empty());
        EXPECT_NE(after.midi, before.midi);
        break;
    case PathCase::audio:
        EXPECT_NE(after.audio, before.audio);
        break;
    case PathCase::external:
        EXPECT_FALSE(before.external.empty());
        EXPECT_NE(after.external, before.external);
        break;
    case PathCase::tracker:
        EXPECT_NE(after.trackerSwitches, before.trackerSwitches);
        break;
    }
}

// Cases are named by index and id, because an id such as synthSound or percEnabled appears more
// than once.
INSTANTIATE_TEST_SUITE_P(
    Engine, ParameterPath,
    ::testing::Values(
        PathCase{"latency", 20.0f, {{"latency", 2}}, PathCase::notes, PathCase::midi},
        PathCase{"gain", 0.9f, {}, PathCase::notes, PathCase::midi},
        PathCase{"bends", 1.0f, {}, PathCase::glide, PathCase::midi},
        PathCase{"legato", 1.0f, {}, PathCase::glide, PathCase::midi},
        PathCase{"convFilter", 0.0f, bending, PathCase::glide, PathCase::tracker},
        PathCase{"percEnabled", 1.0f, {{"bends", 1}, {"legato", 1}}, PathCase::glide, PathCase::tracker},
        PathCase{"channel1", 0.0f, {}, PathCase::notes, PathCase::midi},
        PathCase{"wet", 1.0f, {{"synthSound", 5}}, PathCase::notes, PathCase::audio},
        PathCase{"key", 4.0f, {}, PathCase::notes, PathCase::midi},
        PathCase{"mode", 2.0f, {{"key", 2}}, PathCase::notes, PathCase::midi},
        PathCase{"port", 9.0f, {}, PathCase::notes, PathCase::external},
        PathCase{"pitchBendRange", 12.0f, bending, PathCase::glide, PathCase::midi},
        PathCase{"velocityLimit", 20.0f, {}, PathCase::notes, PathCase::midi},
        PathCase{"transpose", -12.0f, {}, PathCase::notes, PathCase::midi},
        PathCase{"synthSound", 5.0f, {}, PathCase::notes, PathCase::audio},
        PathCase{"synthSound", 1.0f, {}, PathCase::notes, PathCase::audio},
        PathCase{"synthSound", 0.0f, {}, PathCase::notes, PathCase::audio},
        PathCase{"chord0", 3.0f, {}, PathCase::notes, PathCase::midi},
        PathCase{"chord4", -2.0f, {}, PathCase::notes, PathCase::midi},
        PathCase{"percEnabled", 1.0f, {{"percInput0", 45}}, PathCase::notes, PathCase::midi},
        PathCase{"percInput2", 57.0f, pads, PathCase::notes, PathCase::midi},
        PathCase{"percOutput0", 40.0f, pads, PathCase::notes, PathCase::midi},
        PathCase{"percVelMin0", 120.0f, quietPads, PathCase::notes, PathCase::midi},
        PathCase{"percVelMax1", 10.0f, pads, PathCase::notes, PathCase::midi},
        PathCase{"percDisabled1", 1.0f, pads, PathCase::notes, PathCase::midi},
        PathCase{"ccEnabled", 1.0f, {{"ccTrigger", 45}, {"ccInput0", 50}}, PathCase::notes, PathCase::midi},
        PathCase{"ccTrigger", 57.0f, triggerSet, PathCase::notes, PathCase::midi},
        PathCase{"ccInput1", 50.0f, {{"ccEnabled", 1}, {"ccTrigger", 45}}, PathCase::notes, PathCase::midi},
        PathCase{"ccNumber0", 20.0f, triggerSet, PathCase::notes, PathCase::midi},
        PathCase{"ccValue0", 5.0f, triggerSet, PathCase::notes, PathCase::midi},
        PathCase{"ccIsPC0", 1.0f, triggerSet, PathCase::notes, PathCase::midi}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.id; });

// Switching percussion or triggers on ends the notes held from before, in the
// same block.
TEST(ParameterPath, SwitchingPadsOrTriggersOnEndsHeldNotes)
{
    for (const char* id : {"percEnabled", "ccEnabled"})
    {
        // One channel is enough here; the held note comes from a single tone.
        ProcessorRunner runner(rate, blockSize, 1);
        runner.prepare();
        const auto note = signals::tone(57, 0.3, rate, 0.5f);
        // A first run that must leave exactly one note-on, 57, still in effect.
        const auto events = runner.run(note);
        ASSERT_EQ(ProcessorRunner::noteOns(events), std::vector<int>{57}) << id;
        runner.set(id, 1.0f);
        juce::MidiBuffer midi;
        const std::vector<float> quiet(blockSize, 0.0f);
        // One silent block after the switch; the note-off for 57 has to come in this very block.
        runner.runBlock({&quiet}, 0, blockSize, midi);
        bool ended = false;
        for (const auto m : midi)
            ended = ended || (m.getMessage().isNoteOff() && m.getMessage().getNoteNumber() == 57);
        EXPECT_TRUE(ended) << id;
    }
}

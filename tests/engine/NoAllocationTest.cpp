#include "AllocationCounter.h"
#include "ProcessorRunner.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The audio thread must not allocate in ordinary blocks, whatever is played.
TEST(AudioThread, OrdinaryBlocksAllocateNothing)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    } cases[] = {
        {"defaults", {}},
        {"bends", {{"bends", 1.0f}, {"pitchBendRange", 12.0f}}},
        {"legato, raw guitar, wet", {{"legato", 1.0f}, {"synthSound", 5.0f}, {"wet", 1.0f}}},
        {"external channel, transposition", {{"port", 9.0f}, {"transpose", -7.0f}, {"velocityLimit", 60.0f}}},
    };

    constexpr int rate = 44100, block = 256;
    auto input = signals::phrase({40, 47, 52, 59, 64, 71, 76, 83}, 0.25, 0.05, rate, 0.6f);
    // Loud noise bursts keep the tracker re-entering the attack analysis.
    for (size_t i = input.size() / 2; i < input.size() / 2 + 8000; ++i)
        input[i] += (float((i * 2654435761u) % 1000) / 1000.0f - 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessorRunner runner(rate, block, 2);
        for (const auto& [id, value] : c.settings)
            runner.set(id, value);
        runner.prepare();

        juce::MidiBuffer midi;
        midi.ensureSize(8192);
        runner.buffer.setSize(2, block);
        const std::vector<const std::vector<float>*> channels{&input, &input};

        // The first block may still size the caller's buffers. It also
        // carries a program change: posting the update message to the message
        // thread is the framework's and may allocate; while that request is
        // pending, further ones are not posted again.
        midi.addEvent(juce::MidiMessage::programChange(1, 4), 3);
        runner.runBlock(channels, 0, block, midi);

        int notes = 0;
        allocation::Scope scope;
        for (size_t pos = block; pos + block <= input.size(); pos += block)
        {
            midi.clear();
            // A program change on the way in exercises the rewrite too.
            if (pos % (block * 64) == 0)
                midi.addEvent(juce::MidiMessage::programChange(1, 4), 3);
            runner.runBlock(channels, pos, block, midi);
            for (const auto m : midi)
                notes += m.getMessage().isNoteOn() ? 1 : 0;
        }
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_GT(notes, 4);
    }
}

TEST(NoAllocation, TheCounterSeesAllocations)
{
    static void* volatile sink;
    allocation::Scope count;
    (void)sink;
    auto* p = new int(3);
    sink = p;
    delete p;
    void* q = std::malloc(16);
    sink = q;
    std::free(q);
    EXPECT_EQ(count.count(), 2u);
    EXPECT_NE(sink, nullptr);
}

struct ShapingCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<int> notes;
    // A plug-in's recording mode: the messages wait for their time.
    double recordingDelaySeconds = 0.0;
    // A host's bypass going on and off.
    bool bypassEveryThirdBlock = false;
};

void PrintTo(const ShapingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoAllocationShaping : public ::testing::TestWithParam<ShapingCase>
{
};

TEST_P(NoAllocationShaping, ProcessingBlocksAllocatesNothing)
{
    const auto& c = GetParam();
    // Live, and offline with each message at its own sample.
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "live");
        ProcessorRunner runner;
        for (const auto& [id, value] : c.settings)
            runner.set(id, value);
        runner.prepare();
        auto& processor = runner.processor;
        processor.setNonRealtime(offline);
        processor.setRecordingDelay(int(c.recordingDelaySeconds * runner.sampleRate));

        // Held notes pile up and bends flow: the busiest the stages get.
        auto input = signals::phrase(c.notes, 0.3, 0.1, runner.sampleRate, 0.5f);
        signals::append(input, signals::phrase(c.notes, 0.3, 0.0, runner.sampleRate, 0.6f));

        juce::AudioBuffer<float> buffer(2, runner.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize(8192); // a host hands over a buffer with room
        int messages = 0;
        long allocated = 0;
        for (size_t pos = 0; pos + size_t(runner.blockSize) <= input.size(); pos += size_t(runner.blockSize))
        {
            buffer.clear();
            buffer.copyFrom(0, 0, input.data() + pos, runner.blockSize);
            midi.clear();
            if (pos == size_t(runner.blockSize) * 20)
                processor.requestPreview(64);
            {
                allocation::Scope count;
                if (c.bypassEveryThirdBlock && pos / size_t(runner.blockSize) % 3 == 2)
                    processor.processBlockBypassed(buffer, midi);
                else
                    processor.processBlock(buffer, midi);
                allocated += long(count.count());
            }
            messages += midi.getNumEvents();
        }
        EXPECT_EQ(allocated, 0);
        EXPECT_GT(messages, 4) << "the stages had work to do";
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, NoAllocationShaping,
                         ::testing::Values(ShapingCase{"AutoTuneAndHarmony",
                                                       {{"bends", 1},
                                                        {"key", 4},
                                                        {"mode", 3},
                                                        {"chord0", 3},
                                                        {"chord1", -5},
                                                        {"chord2", 8},
                                                        {"chord3", 2},
                                                        {"chord4", 1}},
                                                       {61, 62, 66, 70, 57, 50}},
                                           ShapingCase{"PercussionAndPreview",
                                                       {{"percEnabled", 1},
                                                        {"percInput0", 45},
                                                        {"percOutput0", 36},
                                                        {"percInput1", 50},
                                                        {"percDisabled1", 1},
                                                        {"percInput2", 57}},
                                                       {45, 47, 50, 57, 45}},
                                           ShapingCase{"Triggers",
                                                       {{"ccEnabled", 1},
                                                        {"ccTrigger", 45},
                                                        {"ccInput0", 50},
                                                        {"ccInput1", 52},
                                                        {"ccValue1", 3}},
                                                       {45, 50, 55, 45, 52, 45, 60}},
                                           ShapingCase{"AllTogether",
                                                       {{"key", 9},
                                                        {"mode", 7},
                                                        {"chord0", 3},
                                                        {"chord1", 5},
                                                        {"percEnabled", 1},
                                                        {"percInput0", 55},
                                                        {"percInput1", 57},
                                                        {"ccEnabled", 1},
                                                        {"ccTrigger", 45},
                                                        {"ccInput0", 50}},
                                                       {45, 50, 55, 57, 45, 57}}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a plug-in adds: its recording mode, and a host's bypass.
INSTANTIATE_TEST_SUITE_P(
    PlugIn, NoAllocationShaping,
    ::testing::Values(ShapingCase{
        "RecordingDelayAndBypass", {{"bends", 1}, {"chord0", 3}}, {45, 50, 55, 57, 45, 57}, 0.05, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Parameters moving every block, as host automation moves them: the audio
// thread picks each up without allocating, and an instrument change is
// decoded on the message thread, never inside a block.
TEST(AudioThread, MovingParametersAllocateAndDecodeNothing)
{
    ProcessorRunner runner(44100, 256, 2);
    runner.prepare();
    auto& processor = runner.processor;
    auto& sampler = processor.getInternalSampler();
    auto input = signals::phrase({45, 50, 57, 52, 47, 55, 60, 45}, 0.25, 0.05, runner.sampleRate, 0.6f);
    signals::append(input, input);
    const std::vector<const std::vector<float>*> channels{&input, &input};
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    runner.runBlock(channels, 0, runner.blockSize, midi); // sizes the runner's buffer

    // Every parameter the engine reads but the live slot and the analysis (a slot request, and the
    // tracker handed back to the message thread when the analysis returns to it, post a message,
    // which is the framework's), each cycling through its range.
    std::vector<int> moving;
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        if (i != ParameterSet::liveActiveSlot && i != ParameterSet::synthSound && i != ParameterSet::analysis)
            moving.push_back(i);

    long allocated = 0;
    int decodedInBlocks = 0, loads = 0, messages = 0;
    int block = 1;
    for (size_t pos = size_t(runner.blockSize); pos + size_t(runner.blockSize) <= input.size();
         pos += size_t(runner.blockSize), ++block)
    {
        for (size_t k = 0; k < moving.size(); ++k)
        {
            auto& p = processor.parameter(moving[k]);
            const float step = float((block * 7 + int(k) * 13) % 11) / 10.0f;
            p.setValueNotifyingHost(step);
        }
        // Keep the tracker audible and sending: a usable level reference and channel.
        processor.setParameterValue(ParameterSet::gain, 0.23f);
        processor.setParameterValue(ParameterSet::port, 1.0f);
        if (block % 40 == 0)
        {
            processor.setParameterValue(ParameterSet::synthSound, float(block / 40 % 4 + 1)); // decodes here
            ++loads;
        }
        midi.clear();
        const int before = sampler.getLoadCount();
        {
            allocation::Scope scope;
            runner.runBlock(channels, pos, runner.blockSize, midi);
            allocated += long(scope.count());
        }
        decodedInBlocks += sampler.getLoadCount() - before;
        messages += midi.getNumEvents();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(decodedInBlocks, 0);
    EXPECT_GT(loads, 3);
    EXPECT_GT(messages, 4) << "the stages had work to do";
}

#include "AllocationCounter.h"
#include "ProcessorRunner.h"
#include "Signals.h"

#include <gtest/gtest.h>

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

        // The first block may still size the caller's buffers.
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

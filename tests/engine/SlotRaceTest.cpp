// Restores and preset loads on the message thread while the audio thread
// processes blocks: no block may take the moment between the slot writes for
// a request that loads a preset over what was just restored or loaded.
#include "ProcessorRunner.h"
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::MemoryBlock stateWith(int slot, float bendRange)
{
    juce::XmlElement xml("LUDRA_STATE");
    xml.setAttribute("currentPreset", "Restored " + juce::String(slot));
    xml.setAttribute("currentPresetSlot", slot);
    xml.setAttribute("liveActiveSlot", slot / 127.0);
    xml.setAttribute("pitchBendRange", bendRange);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

void writePreset(const juce::File& folder, const juce::String& name, int slot, float bendRange)
{
    juce::XmlElement xml("LUDRA_SETTINGS");
    xml.setAttribute("presetSlot", slot);
    xml.setAttribute("pitchBendRange", bendRange);
    const auto data = PresetFile::encode(xml.toString());
    ASSERT_TRUE(folder.getChildFile(name + ".ludra_kova").replaceWithData(data.getData(), data.getSize()));
}
} // namespace

TEST(SlotRace, RestoresAndLoadsAreNeverOverriddenByAStaleSlotRequest)
{
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // Presets in both slots the states name, with other values than the states.
    writePreset(folder, "Three", 3, 0.1f);
    writePreset(folder, "Five", 5, 0.2f);

    ProcessorRunner runner(44100, 64, 1, folder);
    runner.prepare();
    auto& p = runner.processor;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                buffer.clear();
                midi.clear();
                p.processBlock(buffer, midi);
                ++blocks;
            }
        });

    const juce::MemoryBlock states[] = {stateWith(3, 0.7f), stateWith(5, 0.8f)};
    const int slots[] = {3, 5};
    const float restored[] = {0.7f, 0.8f};
    int overridden = 0, reverted = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const int k = i % 2;
        p.setStateInformation(states[k].getData(), int(states[k].getSize()));
        p.handleUpdateNowIfNeeded();
        if (p.getCurrentPresetSlot() != slots[k] ||
            p.parameter(ParameterSet::pitchBendRange).getValue() != restored[k])
            ++overridden;

        // A load by slot, then by name, of the other preset.
        if (i % 3 == 0)
        {
            p.presets().selectSlot(slots[1 - k]);
            p.handleUpdateNowIfNeeded();
            if (p.getCurrentPresetSlot() != slots[1 - k] ||
                p.presets().getCurrentName() != (k == 0 ? "Five" : "Three"))
                ++reverted;
            ASSERT_TRUE(p.presets().load(k == 0 ? "Three" : "Five").wasOk());
            p.handleUpdateNowIfNeeded();
            if (p.getCurrentPresetSlot() != slots[k] ||
                p.presets().getCurrentName() != (k == 0 ? "Three" : "Five"))
                ++reverted;
        }
    }
    stop = true;
    audio.join();
    EXPECT_EQ(overridden, 0) << "restores a preset was loaded over";
    EXPECT_EQ(reverted, 0) << "loads that went back to another slot";
    EXPECT_GT(blocks.load(), 3000) << "the audio thread ran alongside";
}

// The hosted instrument inside the processor: heard at the played pitch whatever the block size, the
// processor's MIDI output kept, "None" silent, and instance changes safe while blocks run.
#include "AllocationCounter.h"
#include "PitchMeter.h"
#include "TestPlugins.h"
#include "engine/LudraAudioProcessor.h"
#include "hosting/ExternalSynthManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int rate = 44100;

struct HostedProcessor
{
    LudraAudioProcessor processor{LudraAudioProcessor::DevicePorts::none};
    ExternalSynthManager* manager = nullptr;
    juce::PluginDescription sine;
    juce::AudioBuffer<float> buffer;

    int sampleRate;

    explicit HostedProcessor(int blockSize = 512, int deviceRate = rate) : sampleRate(deviceRate)
    {
        auto owned = std::make_unique<ExternalSynthManager>(processor);
        owned->showWindows = false;
        manager = owned.get();
        processor.setHostedInstrument(std::move(owned));
        // Only the plug-in sounds, as after choosing it in the synth panel.
        processor.setParameterValue(LudraAudioProcessor::parameterIndex("synthSound"), 0.0f);
        processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
        sine = testplugins::describe(testplugins::install(testplugins::userVst3Folder(), "LudraTestSine"));
    }

    // Runs n samples of silent input with the given incoming MIDI; returns output channel 0.
    std::vector<float> run(int n, juce::MidiBuffer& midi)
    {
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        processor.processBlock(buffer, midi);
        return {buffer.getReadPointer(0), buffer.getReadPointer(0) + n};
    }

    // Plays each note for `seconds` in blocks of blockSize; returns the output.
    std::vector<float> play(const std::vector<int>& notes, double seconds, int blockSize)
    {
        std::vector<float> out;
        for (int note : notes)
        {
            bool first = true;
            for (int done = 0; done < int(seconds * sampleRate); done += blockSize)
            {
                juce::MidiBuffer midi;
                if (first)
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
                first = false;
                const auto block = run(blockSize, midi);
                out.insert(out.end(), block.begin(), block.end());
            }
        }
        return out;
    }
};

double peak(const std::vector<float>& x)
{
    double p = 0.0;
    for (float v : x)
        p = std::max(p, double(std::abs(v)));
    return p;
}

TEST(HostedInstrument, HeardAtThePlayedPitchWithBlocksOfAnySize)
{
    // Shorter and longer than the prepared 512 samples.
    for (int blockSize : {512, 100, 1300})
    {
        SCOPED_TRACE(blockSize);
        HostedProcessor hosted;
        ASSERT_TRUE(hosted.sine.name.isNotEmpty());
        ASSERT_TRUE(hosted.manager->hostPlugin(hosted.sine, rate, 512).wasOk());
        const auto out = hosted.play({69, 60}, 0.5, blockSize);
        const size_t half = out.size() / 2;
        for (auto [start, hz] : {std::pair<size_t, double>{0, 440.0}, {half, 261.6256}})
        {
            const double measured = pitch::fundamentalHz(out, start + 2000, 16384, rate, hz);
            EXPECT_NEAR(pitch::cents(measured, hz), 0.0, 2.0) << hz;
        }
    }
}

// The mda JX10 works out its tuning from the rate only when a parameter changes: without care it
// plays A2 at 44100 Hz pitches (119.8 Hz at 48 kHz). It must be in tune whether it was created at
// the device's rate or the device's rate changed after it was hosted.
TEST(HostedInstrument, Jx10IsInTuneAtTheDevicesRate)
{
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile(found, "http://drobilla.net/plugins/mda/JX10");
    if (found.isEmpty())
        GTEST_SKIP() << "mda-lv2 is not installed";
    const struct
    {
        int createdAt, deviceRate;
    } cases[] = {{48000, 48000}, {44100, 48000}, {48000, 44100}, {44100, 96000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.createdAt) + " -> " + juce::String(c.deviceRate));
        HostedProcessor hosted(512, c.createdAt);
        ASSERT_TRUE(hosted.manager->hostPlugin(*found[0], c.createdAt, 512).wasOk());
        if (c.deviceRate != c.createdAt)
        {
            hosted.sampleRate = c.deviceRate;
            hosted.processor.setRateAndBufferSizeDetails(c.deviceRate, 512);
            hosted.processor.prepareToPlay(c.deviceRate, 512);
        }
        const auto out = hosted.play({45}, 1.5, 512);
        const double measured =
            pitch::fundamentalHz(out, size_t(0.3 * c.deviceRate), 32768, c.deviceRate, 110.0, 400);
        EXPECT_NEAR(pitch::cents(measured, 110.0), 0.0, 5.0);
    }
}

TEST(HostedInstrument, ProcessorMidiOutputSurvivesThePlugin)
{
    HostedProcessor hosted;
    ASSERT_TRUE(hosted.manager->hostPlugin(hosted.sine, rate, 512).wasOk());
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, juce::uint8(90)), 0);
    hosted.run(512, midi);
    int notes = 0;
    for (const auto m : midi)
        notes += m.getMessage().isNoteOn() ? 1 : 0;
    EXPECT_EQ(notes, 1);
}

TEST(HostedInstrument, NoneSilencesIt)
{
    HostedProcessor hosted;
    ASSERT_TRUE(hosted.manager->hostPlugin(hosted.sine, rate, 512).wasOk());
    EXPECT_GT(peak(hosted.play({69}, 0.1, 512)), 0.1);
    hosted.manager->unloadExternalSynth();
    EXPECT_EQ(hosted.manager->getInstance(), nullptr);
    EXPECT_EQ(peak(hosted.play({69}, 0.1, 512)), 0.0);
}

TEST(HostedInstrument, BlocksAllocateNothing)
{
    HostedProcessor hosted;
    ASSERT_TRUE(hosted.manager->hostPlugin(hosted.sine, rate, 512).wasOk());
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    hosted.buffer.setSize(2, 512);
    hosted.run(512, midi);
    allocation::Scope scope;
    for (int i = 0; i < 50; ++i)
    {
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + i % 12, juce::uint8(100)), 0);
        hosted.processor.processBlock(hosted.buffer, midi);
    }
    EXPECT_EQ(scope.count(), 0u);
}

void pumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

TEST(HostedInstrument, OnlyTheLastChoiceIsHosted)
{
    HostedProcessor hosted;
    hosted.manager->knownPlugins.addType(hosted.sine);
    juce::StringArray failures;
    hosted.manager->onCreationFailed = [&](const juce::String& error) { failures.add(error); };
    int hostedCount = 0;
    hosted.manager->onInstrumentHosted = [&] { ++hostedCount; };

    // Chosen twice: a fresh instance replaces the first.
    hosted.manager->instantiateExternalSynth(3, rate, 512);
    pumpUntil([&] { return hostedCount == 1; });
    auto* first = hosted.manager->getInstance();
    ASSERT_NE(first, nullptr);
    hosted.manager->instantiateExternalSynth(3, rate, 512);
    pumpUntil([&] { return hostedCount == 2; });
    EXPECT_NE(hosted.manager->getInstance(), nullptr);

    // "None" before the creation completes: the late instance is never hosted.
    hosted.manager->instantiateExternalSynth(3, rate, 512);
    hosted.manager->unloadExternalSynth();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    EXPECT_EQ(hosted.manager->getInstance(), nullptr);
    EXPECT_EQ(hostedCount, 2);

    // An id past the list.
    hosted.manager->instantiateExternalSynth(9, rate, 512);
    pumpUntil([&] { return !failures.isEmpty(); });
    EXPECT_EQ(failures, juce::StringArray{"No compatible plug-in format exists for this plug-in"});
    EXPECT_EQ(hosted.manager->getInstance(), nullptr);
}

TEST(HostedInstrument, SwitchingWhileBlocksRunIsSafe)
{
    HostedProcessor hosted;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> soundingBlocks{0};
    // The audio player's way: every block under the processor's callback lock.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize(1024);
            while (!stop.load())
            {
                buffer.clear();
                midi.clear();
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, juce::uint8(100)), 0);
                {
                    const juce::ScopedLock lock(hosted.processor.getCallbackLock());
                    hosted.processor.processBlock(buffer, midi);
                }
                if (buffer.getMagnitude(0, 0, 256) > 0.05f)
                    ++soundingBlocks;
                ++blocks;
                std::this_thread::yield();
            }
        });
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(hosted.manager->hostPlugin(hosted.sine, rate, 256).wasOk());
        juce::Thread::sleep(5);
        if (i % 3 == 0)
            hosted.manager->unloadExternalSynth();
        if (i % 5 == 0)
        {
            // As the player does it: no block runs during preparation.
            const juce::ScopedLock lock(hosted.processor.getCallbackLock());
            hosted.processor.prepareToPlay(rate, i % 2 == 0 ? 256 : 128);
        }
    }
    hosted.manager->unloadExternalSynth();
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 20);
    EXPECT_GT(soundingBlocks.load(), 0);
}
} // namespace

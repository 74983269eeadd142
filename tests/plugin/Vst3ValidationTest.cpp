// The VST3 bundle as a host sees it, loaded through the framework's VST3 host: the checks a plug-in
// validator makes (sample rates, block sizes, state, a parameter sweep, reset, bypass; no crash, no
// NaN, no allocation while processing), and the plug-in's own promises (mono or stereo in, stereo
// out, MIDI in and out).
#include "AllocationCounter.h"
#include "Signals.h"
#include "engine/ParameterSet.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace signals;

namespace
{
constexpr int trackedNote = 55; // G3, inside every instrument's range

juce::File vst3Bundle()
{
    // .../LudraKova.vst3/Contents/x86_64-linux/LudraKova.so
    return juce::File(LUDRA_PLUGIN_VST3_BINARY)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, vst3Bundle().getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
{
    const auto found = describe();
    if (found.isEmpty())
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    // The framework's host allocates around each block; only the plug-in's allocations count.
    if (auto* library = dlopen(LUDRA_PLUGIN_VST3_BINARY, RTLD_NOW | RTLD_NOLOAD))
    {
        allocation::countOnlyWithin(dlsym(library, "GetPluginFactory"));
        dlclose(library);
    }
    return instance;
}

Signal phrase(int rate)
{
    return concat({silence(0.05, rate), tone(trackedNote, 0.5, rate, 0.5f), silence(0.2, rate)});
}

// What a run of blocks produced.
struct Run
{
    // Allocations made with the plug-in's code. Debian's framework (7.0.5) has its VST3 client copy
    // the input's channel mapping, one small vector, in every block; anything beyond that one per
    // block is an allocation of the engine's.
    std::size_t allocations = 0;
    std::size_t blocks = 0;
    std::size_t ownAllocations() const { return allocations - std::min(allocations, blocks); }
    int nonFinite = 0;
    float peak = 0.0f;
    float largestChange = 0.0f; // largest difference between an output sample and the input
    std::vector<int> notesOn;
    std::vector<int> controllers;

    bool sent(int note) const { return std::find(notesOn.begin(), notesOn.end(), note) != notesOn.end(); }
};

// Plays signals into a prepared plug-in the way a host's audio thread does: fixed buffers, the
// allocation counter around each process call.
class Player
{
  public:
    Player(juce::AudioPluginInstance& pluginToUse, double rate, int maxBlock) : plugin(pluginToUse)
    {
        plugin.releaseResources();
        plugin.setRateAndBufferSizeDetails(rate, maxBlock);
        plugin.prepareToPlay(rate, maxBlock);
        buffer.setSize(2, maxBlock);
        midi.ensureSize(8192);
        // A host's output event list gets its room with the first notes: not counted.
        play(concat({tone(trackedNote, 0.3, int(rate), 0.5f), silence(0.2, int(rate))}), {maxBlock});
    }

    // The signal on every input channel, in blocks of the given sizes taken in turn; `in` arrives
    // with the first block.
    Run play(const Signal& signal, const std::vector<int>& sizes, const juce::MidiBuffer& in = {})
    {
        Run run;
        const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        std::size_t position = 0;
        std::size_t next = 0;
        while (position < signal.size())
        {
            const int n = std::min(sizes[next++ % sizes.size()], int(signal.size() - position));
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, n);
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom(ch, 0, signal.data() + position, n);
            midi.clear();
            if (position == 0)
                midi.addEvents(in, 0, -1, 0);
            {
                allocation::Scope scope;
                plugin.processBlock(block, midi);
                run.allocations += scope.count();
            }
            ++run.blocks;
            for (int ch = 0; ch < plugin.getTotalNumOutputChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float value = block.getSample(ch, i);
                    if (!std::isfinite(value))
                        ++run.nonFinite;
                    run.peak = std::max(run.peak, std::abs(value));
                    run.largestChange =
                        std::max(run.largestChange, std::abs(value - signal[position + size_t(i)]));
                }
            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();
                if (message.isNoteOn())
                    run.notesOn.push_back(message.getNoteNumber());
                else if (message.isController())
                    run.controllers.push_back(message.getControllerNumber());
            }
            position += size_t(n);
        }
        return run;
    }

  private:
    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// The processor's own parameters, first in the host's list, in their own order.
juce::AudioProcessorParameter& parameter(juce::AudioPluginInstance& plugin, int index)
{
    return *plugin.getParameters()[index];
}
} // namespace

TEST(PluginVst3, IsAnEffectWithAudioAndMidiInAndOut)
{
    const auto found = describe();
    ASSERT_EQ(found.size(), 1) << "no VST3 plug-in in " << vst3Bundle().getFullPathName();
    EXPECT_EQ(found[0]->name, "Ludra Kova");
    EXPECT_FALSE(found[0]->isInstrument);
    EXPECT_EQ(found[0]->numInputChannels, 2);
    EXPECT_EQ(found[0]->numOutputChannels, 2);

    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_TRUE(plugin->producesMidi());
    EXPECT_TRUE(plugin->hasEditor());

    // Every parameter is there under its name and automatable, the live preset slot included.
    const auto& definitions = ParameterSet::definitions();
    ASSERT_GE(plugin->getParameters().size(), int(definitions.size()));
    for (int i = 0; i < int(definitions.size()); ++i)
    {
        auto& p = parameter(*plugin, i);
        EXPECT_EQ(p.getName(100), definitions[size_t(i)].displayName) << "parameter " << i;
        EXPECT_TRUE(p.isAutomatable()) << definitions[size_t(i)].id;
    }
}

TEST(PluginVst3, TakesMonoOrStereoInputAndGivesStereoOutput)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto layout = [](juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_FALSE(plugin->setBusesLayout(layout(stereo, mono)));
    EXPECT_FALSE(plugin->setBusesLayout(layout(juce::AudioChannelSet::create5point1(), stereo)));
    EXPECT_TRUE(plugin->setBusesLayout(layout(stereo, stereo)));
    ASSERT_TRUE(plugin->setBusesLayout(layout(mono, stereo)));
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);

    Player player(*plugin, 48000.0, 256);
    const auto run = player.play(phrase(48000), {256});
    EXPECT_TRUE(run.sent(trackedNote));
    EXPECT_GT(run.peak, 0.01f) << "the built-in instrument was not heard";
}

TEST(PluginVst3, TracksAtEveryRateAndBlockSize)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    // Fixed sizes, and sizes that change from block to block as some hosts' do.
    const std::vector<std::vector<int>> schedules{{1}, {32}, {256}, {1000}, {4096}, {4096, 1, 333, 64, 4000}};
    for (const int rate : {44100, 48000, 96000})
        for (const auto& sizes : schedules)
        {
            SCOPED_TRACE(testing::Message()
                         << rate << " Hz, blocks of " << sizes.front() << " (" << sizes.size() << " sizes)");
            Player player(*plugin, rate, *std::max_element(sizes.begin(), sizes.end()));
            const auto run = player.play(phrase(rate), sizes);
            EXPECT_EQ(run.ownAllocations(), 0u);
            EXPECT_EQ(run.nonFinite, 0);
            EXPECT_TRUE(run.sent(trackedNote));
            EXPECT_LT(run.peak, 4.0f);
        }
}

TEST(PluginVst3, RestoresItsStateInAFreshInstance)
{
    auto first = load();
    ASSERT_NE(first, nullptr);
    const int count = ParameterSet::numParameters;
    // Spread values; the live slot stays put, or it would load a preset over the others.
    for (int i = 0; i < count; ++i)
        if (i != ParameterSet::liveActiveSlot)
            parameter(*first, i).setValue(float((i * 37) % 101) / 100.0f);
    Player(*first, 48000.0, 256).play(silence(0.01, 48000), {256});

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), int(state.getSize()));
    int changed = 0;
    for (int i = 0; i < count; ++i)
    {
        // The host remembers the value it sent; the plug-in keeps the nearest step of it.
        const auto& definition = ParameterSet::definitions()[size_t(i)];
        const float halfStep = definition.kind == ParameterSet::Kind::floating
                                   ? 1.0e-4f
                                   : 0.5f / (definition.maximum - definition.minimum) + 1.0e-4f;
        auto& original = parameter(*first, i);
        EXPECT_NEAR(parameter(*second, i).getValue(), original.getValue(), halfStep) << definition.id;
        if (std::abs(original.getValue() - original.getDefaultValue()) > 1.0e-4f)
            ++changed;
    }
    EXPECT_GT(changed, count / 2) << "the values set did not reach the plug-in";

    // Saved again, the restored instance gives the same state.
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, state);
}

TEST(PluginVst3, SurvivesASweepOfEveryParameter)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    Player player(*plugin, 48000.0, 256);
    const auto block = tone(trackedNote, 256.0 / 48000.0, 48000, 0.5f);
    std::size_t allocations = 0;
    int nonFinite = 0;
    // Counted in the second pass: in the first, the plug-in's message queue gets its room when a
    // change first asks the message thread for something (the built-in instrument). Between
    // parameters the message thread runs, as a host's does.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < ParameterSet::numParameters; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            auto& p = parameter(*plugin, i);
            for (const float value : {0.0f, 1.0f, 0.5f, p.getDefaultValue()})
            {
                p.setValue(value);
                const auto run = player.play(block, {256});
                // Not counted: a new instrument or preset slot is asked of the message thread by
                // posting a message, and the framework's queue allocates when it was empty.
                const bool postsMessage = i == ParameterSet::synthSound || i == ParameterSet::liveActiveSlot;
                allocations += pass == 1 && !postsMessage ? run.ownAllocations() : 0;
                nonFinite += run.nonFinite;
            }
        }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(nonFinite, 0);
    // Back at the defaults it tracks as before.
    EXPECT_TRUE(player.play(phrase(48000), {256}).sent(trackedNote));
}

TEST(PluginVst3, TracksAgainAfterAReset)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    Player player(*plugin, 44100.0, 128);
    const auto held = tone(trackedNote, 0.3, 44100, 0.5f);
    ASSERT_TRUE(player.play(held, {128}).sent(trackedNote));
    plugin->reset();
    const auto run = player.play(phrase(44100), {128});
    EXPECT_TRUE(run.sent(trackedNote));
    EXPECT_EQ(run.nonFinite, 0);
    EXPECT_EQ(run.ownAllocations(), 0u);
}

TEST(PluginVst3, BypassedItPassesTheInputAndSendsNoNotes)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    Player player(*plugin, 48000.0, 512);

    bypass->setValue(1.0f);
    const auto bypassed = player.play(phrase(48000), {512});
    EXPECT_TRUE(bypassed.notesOn.empty());
    EXPECT_LT(bypassed.largestChange, 1.0e-6f);
    EXPECT_EQ(bypassed.ownAllocations(), 0u);

    bypass->setValue(0.0f);
    EXPECT_TRUE(player.play(phrase(48000), {512}).sent(trackedNote));
}

TEST(PluginVst3, TurnsProgramChangesIntoControllers)
{
    // A program change selects a preset slot; what follows the plug-in gets controller program + 32.
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    Player player(*plugin, 48000.0, 256);
    juce::MidiBuffer in;
    in.addEvent(juce::MidiMessage::programChange(1, 5), 10);
    const auto run = player.play(silence(0.02, 48000), {256}, in);
    EXPECT_NE(std::find(run.controllers.begin(), run.controllers.end(), 37), run.controllers.end());
}

// The VST3 bundle as a host sees it, loaded through the framework's VST3 host: the checks a plug-in
// validator makes (sample rates, block sizes, state, a parameter sweep, reset, bypass; no crash, no
// NaN, no allocation while processing), and the plug-in's own promises (mono or stereo in, stereo
// out, MIDI in and out).
#include "AllocationCounter.h"
#include "ConvertRun.h"
#include "Signals.h"
#include "WavReader.h"
#include "engine/ParameterSet.h"
#include "sampler/InternalSampler.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>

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

// The plug-in's output events, as a host collects them.
class EventList final : public Steinberg::Vst::IEventList
{
  public:
    std::vector<Steinberg::Vst::Event> events;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return Steinberg::int32(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override
    {
        e = events.at(size_t(index));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override
    {
        events.push_back(e);
        return Steinberg::kResultOk;
    }
};

// The processor's own parameters, first in the host's list, in their own order.
juce::AudioProcessorParameter& parameter(juce::AudioPluginInstance& plugin, int index)
{
    return *plugin.getParameters()[index];
}
} // namespace

TEST(PluginVst3, IsAnEffectAndInstrumentWithAudioAndMidiInAndOut)
{
    const auto found = describe();
    ASSERT_EQ(found.size(), 1) << "no VST3 plug-in in " << vst3Bundle().getFullPathName();
    EXPECT_EQ(found[0]->name, "Ludra Kova");
    // An effect that is also an instrument, played through its audio input: hosts that keep a track's
    // outputs to its inputs keep an instrument's MIDI output.
    EXPECT_EQ(found[0]->category, "Fx|Instrument|Analyzer");
    EXPECT_TRUE(found[0]->isInstrument);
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

TEST(PluginVst3, TracksWhateverChannelCountAHostPassesWithItsLayout)
{
    // Some hosts set a mono arrangement on a mono track and still pass the two channels of the bus
    // they were first told about; the framework's host never does, so the blocks go in directly.
    struct Case
    {
        const char* what;
        juce::AudioChannelSet layout;
        int channelsPassed;
    };
    const Case cases[]{{"mono layout, two channels passed", juce::AudioChannelSet::mono(), 2},
                       {"mono layout, one channel", juce::AudioChannelSet::mono(), 1},
                       {"stereo layout, two channels", juce::AudioChannelSet::stereo(), 2}};
    constexpr int rate = 48000;
    constexpr int blockSize = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto plugin = load(rate, blockSize);
        ASSERT_NE(plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.layout);
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(plugin->setBusesLayout(layout));
        plugin->prepareToPlay(rate, blockSize);

        struct : juce::ExtensionsVisitor
        {
            Steinberg::Vst::IComponent* component = nullptr;
            void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        } found;
        plugin->getExtensions(found);
        auto* component = found.component;
        ASSERT_NE(component, nullptr);
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ(component->queryInterface(Steinberg::Vst::IAudioProcessor_iid,
                                            reinterpret_cast<void**>(&processor)),
                  Steinberg::kResultOk);

        // The track's signal on the first channel, the second silent, as a mono track's bus has it.
        const auto signal = phrase(rate);
        std::vector<float> in(blockSize), quiet(blockSize), left(blockSize), right(blockSize);
        float* inputs[]{in.data(), quiet.data()};
        float* outputs[]{left.data(), right.data()};
        EventList events;
        float peak = 0.0f;
        for (size_t position = 0; position + blockSize <= signal.size(); position += blockSize)
        {
            std::copy_n(signal.begin() + std::ptrdiff_t(position), blockSize, in.begin());
            Steinberg::Vst::AudioBusBuffers input{};
            input.numChannels = c.channelsPassed;
            input.channelBuffers32 = inputs;
            Steinberg::Vst::AudioBusBuffers output{};
            output.numChannels = 2;
            output.channelBuffers32 = outputs;
            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
            data.outputEvents = &events;
            ASSERT_EQ(processor->process(data), Steinberg::kResultOk);
            for (int i = 0; i < blockSize; ++i)
                peak = std::max({peak, std::abs(left[size_t(i)]), std::abs(right[size_t(i)])});
        }
        processor->release();

        std::vector<int> notes;
        for (const auto& e : events.events)
            if (e.type == Steinberg::Vst::Event::kNoteOnEvent && e.noteOn.velocity > 0.0f)
                notes.push_back(e.noteOn.pitch);
        EXPECT_NE(std::find(notes.begin(), notes.end(), trackedNote), notes.end());
        EXPECT_GT(peak, 0.01f) << "the built-in instrument was not heard";
        plugin->releaseResources();
    }
}

TEST(PluginVst3, LoadingItLeavesTheUsersFoldersAlone)
{
    // A host's scanner loads the plug-in only to describe it; a session loads, plays and saves it.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    ASSERT_TRUE(home.getFullPathName().startsWith("/tmp/"));
    ASSERT_EQ(describe().size(), 1);
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        Player(*plugin, 48000.0, 256).play(phrase(48000), {256});
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        plugin->setStateInformation(state.getData(), int(state.getSize()));
    }
    // What a user sees there; the test's own libraries keep caches in hidden folders.
    juce::StringArray made;
    for (const auto& f :
         home.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*"))
        made.add(f.getRelativePathFrom(home));
    EXPECT_TRUE(made.isEmpty()) << made.joinIntoString(", ");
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
                // posting a message, and the framework's queue allocates when it was empty; so is
                // the tracker handed back when the analysis changes.
                const bool postsMessage = i == ParameterSet::synthSound ||
                                          i == ParameterSet::liveActiveSlot || i == ParameterSet::analysis;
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
    // The dry input on both sides, from a mono input as from a stereo one.
    for (const auto& input : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        SCOPED_TRACE(input.getDescription());
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(input);
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(plugin->setBusesLayout(layout));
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
}

TEST(PluginVst3, BypassToggledQuicklyLeavesTheTrackingRight)
{
    // A phrase played over and over while the bypass goes on and off every 20 ms (600 times), then
    // once more: the notes sent in between are the phrase's, and the last pass is tracked as by an
    // instance that was never bypassed.
    constexpr int rate = 48000;
    constexpr int block = 480;
    const auto pass = signals::phrase({48, 55, 60, 64, 52}, 0.3, 0.1, rate, 0.5f);

    auto reference = load(rate, block);
    ASSERT_NE(reference, nullptr);
    Player steady(*reference, rate, block);
    const auto expected = steady.play(pass, {block}).notesOn;
    ASSERT_FALSE(expected.empty());

    auto plugin = load(rate, block);
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    Player player(*plugin, rate, block);
    std::vector<int> between;
    size_t position = 0;
    for (int toggle = 0; toggle < 600; ++toggle)
    {
        bypass->setValue(toggle % 2 == 0 ? 1.0f : 0.0f);
        Signal chunk(size_t(2 * block));
        for (auto& x : chunk)
            x = pass[position++ % pass.size()];
        const auto run = player.play(chunk, {block});
        between.insert(between.end(), run.notesOn.begin(), run.notesOn.end());
    }
    bypass->setValue(0.0f);
    // The rest of the pass under way, then a whole one.
    Signal rest(pass.size() - position % pass.size());
    for (auto& x : rest)
        x = pass[position++ % pass.size()];
    player.play(rest, {block});

    for (const int note : between)
        EXPECT_NE(std::find(expected.begin(), expected.end(), note), expected.end()) << "sent " << note;
    EXPECT_EQ(player.play(pass, {block}).notesOn, expected);
}

TEST(PluginVst3, RecordingModeSendsEachNoteOnItsAttackLate)
{
    // The converter's attack samples of the example phrase, against the note-ons the plug-in sends in
    // recording mode less the latency it reports, live and in an offline render.
    int rate = 0;
    std::vector<float> samples;
    const auto file = juce::File(LUDRA_EXAMPLES_DIR).getChildFile("guitar-phrase.wav");
    ASSERT_TRUE(readWavFirstChannel(file.getFullPathName().toStdString(), rate, samples));
    const auto listing = convertrun::convert({file.getFullPathName(), "--tracker-events", "--format", "csv"},
                                             juce::ChildProcess::wantStdOut);
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::vector<double> attacks;
    for (const auto& line : juce::StringArray::fromLines(listing.output))
    {
        const auto fields = juce::StringArray::fromTokens(line, ",", "");
        if (fields.size() == 4 && fields[3].isNotEmpty() && fields[3].containsOnly("0123456789"))
            attacks.push_back(fields[3].getDoubleValue());
    }
    ASSERT_GE(attacks.size(), 10u) << listing.output;

    constexpr int block = 256;
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline render" : "live");
        auto plugin = load(rate, block);
        ASSERT_NE(plugin, nullptr);
        plugin->setNonRealtime(offline);
        plugin->prepareToPlay(rate, block);
        EXPECT_EQ(plugin->getLatencySamples(), 0) << "recording mode is off at first";
        auto& mode = parameter(*plugin, ParameterSet::numParameters);
        ASSERT_EQ(mode.getName(100), "Recording Mode");
        mode.setValue(1.0f);
        // The host hears of the latency through the message thread.
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 100 && plugin->getLatencySamples() == 0; ++i)
        {
            buffer.clear();
            midi.clear();
            plugin->processBlock(buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        const int latency = plugin->getLatencySamples();
        EXPECT_EQ(latency, int(std::lround(0.05 * rate)));
        plugin->reset();

        std::vector<double> onsets;
        samples.resize(samples.size() + size_t(latency + block), 0.0f);
        for (size_t start = 0; start + block <= samples.size(); start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, samples.data() + start, block);
            midi.clear();
            plugin->processBlock(buffer, midi);
            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    onsets.push_back(double(start) + metadata.samplePosition - latency);
        }
        ASSERT_EQ(onsets.size(), attacks.size());
        for (size_t i = 0; i < onsets.size(); ++i)
            EXPECT_NEAR(onsets[i], attacks[i], 0.001 * rate) << "note " << i;

        // The dry sound comes the latency late as well.
        parameter(*plugin, ParameterSet::synthSound)
            .setValue(float(InternalSampler::rawGuitar) / 6.0f); // of 0..6
        int heard = -1;
        for (int start = 0; start < 4 * latency && heard < 0; start += block)
        {
            buffer.clear();
            if (start == 0)
                buffer.setSample(0, 10, 0.5f);
            midi.clear();
            plugin->processBlock(buffer, midi);
            for (int i = 0; i < block && heard < 0; ++i)
                if (buffer.getSample(0, i) > 0.25f)
                    heard = start + i;
        }
        EXPECT_EQ(heard, 10 + latency);
    }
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

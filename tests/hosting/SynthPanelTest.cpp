// The synth panel headless: its lists, the internal selection from the parameter, and choosing an
// external instrument.
#include "ui/SynthPanel.h"
#include "TestPlugins.h"
#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

#include <gtest/gtest.h>

namespace
{
struct PanelFixture
{
    LudraAudioProcessor processor{LudraAudioProcessor::DevicePorts::none};
    ProcessorLink link{processor};
    ExternalSynthManager* manager = nullptr;

    explicit PanelFixture(bool withHost)
    {
        if (!withHost)
            return;
        auto owned = std::make_unique<ExternalSynthManager>(processor);
        owned->showWindows = false;
        manager = owned.get();
        processor.setHostedInstrument(std::move(owned));
        processor.setRateAndBufferSizeDetails(44100, 512);
        processor.prepareToPlay(44100, 512);
    }

    void setSound(int value) { processor.setParameterValue(ParameterSet::synthSound, float(value)); }
};

// A known instrument whose file has gone: its creation fails.
juce::PluginDescription gonePlugin(const juce::String& name)
{
    juce::PluginDescription gone;
    gone.name = name;
    gone.pluginFormatName = "VST3";
    gone.isInstrument = true;
    gone.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    return gone;
}

std::vector<int> ids(const juce::ComboBox& box)
{
    std::vector<int> out;
    for (int i = 0; i < box.getNumItems(); ++i)
        out.push_back(box.getItemId(i));
    return out;
}

TEST(SynthPanel, WithoutAHostOnlyTheBuiltInInstruments)
{
    PanelFixture f(false);
    SynthPanel panel(f.link, nullptr);
    EXPECT_EQ(panel.getExternalSelector(), nullptr);
    EXPECT_EQ(ids(panel.getInternalSelector()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(SynthPanel, EmptyKnownListOffersNoneAndRescanWithNothingSelected)
{
    PanelFixture f(true);
    SynthPanel panel(f.link, f.manager);
    ASSERT_NE(panel.getExternalSelector(), nullptr);
    EXPECT_EQ(ids(*panel.getExternalSelector()), (std::vector<int>{1, 2}));
    EXPECT_EQ(panel.getExternalSelector()->getSelectedId(), 0);
    EXPECT_EQ(panel.getExternalSelector()->getText(), "");
}

TEST(SynthPanel, InternalSelectionFollowsTheParameterWithoutWritingBack)
{
    PanelFixture f(false);
    SynthPanel panel(f.link, nullptr);
    const struct
    {
        int sound, id;
        bool more;
    } cases[] = {{0, 1, false}, {2, 3, false}, {4, 5, false}, {5, 6, true}, {6, 0, true}};
    for (const auto& c : cases)
    {
        f.setSound(c.sound);
        panel.reload();
        EXPECT_EQ(panel.getInternalSelector().getSelectedId(), c.id) << c.sound;
        EXPECT_EQ(panel.getMoreButton().isVisible(), c.more) << c.sound;
        // A value without an item stays as it is.
        EXPECT_EQ(f.processor.roundedParameter(ParameterSet::synthSound), c.sound);
    }
}

TEST(SynthPanel, ChoosingAPluginSilencesTheBuiltInInstrumentOnceItPlays)
{
    PanelFixture f(true);
    f.manager->knownPlugins.addType(
        testplugins::describe(testplugins::install(testplugins::userVst3Folder(), "LudraTestSine")));
    f.setSound(2);
    SynthPanel panel(f.link, f.manager);
    auto& external = *panel.getExternalSelector();
    EXPECT_EQ(external.getSelectedId(), 1);
    EXPECT_EQ(ids(external), (std::vector<int>{1, 2, 3}));

    external.setSelectedId(3, juce::sendNotificationSync);
    for (int i = 0; i < 200 && f.manager->getInstance() == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_NE(f.manager->getInstance(), nullptr);
    EXPECT_EQ(panel.getInternalSelector().getSelectedId(), 1);
    EXPECT_EQ(f.processor.roundedParameter(ParameterSet::synthSound), 0);

    external.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(f.manager->getInstance(), nullptr);
}

TEST(SynthPanel, FailedCreationKeepsTheBuiltInInstrument)
{
    PanelFixture f(true);
    f.manager->knownPlugins.addType(gonePlugin("Gone"));
    juce::StringArray failures;
    f.manager->onCreationFailed = [&](const juce::String& error) { failures.add(error); };
    f.setSound(3);
    SynthPanel panel(f.link, f.manager);
    panel.getExternalSelector()->setSelectedId(3, juce::sendNotificationSync);
    for (int i = 0; i < 100 && failures.isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(f.manager->getInstance(), nullptr);
    EXPECT_EQ(f.processor.roundedParameter(ParameterSet::synthSound), 3);
}

// Chooses an external item and waits (bounded) until its creation has ended either way.
void chooseExternal(PanelFixture& f, SynthPanel& panel, int id)
{
    const auto* before = f.manager->getInstance();
    bool ended = false;
    auto previous = f.manager->onHostingChanged;
    f.manager->onHostingChanged = [&]
    {
        ended = true;
        if (previous)
            previous();
    };
    panel.getExternalSelector()->setSelectedId(id, juce::sendNotificationSync);
    for (int i = 0; i < 300 && !ended; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    f.manager->onHostingChanged = previous;
    EXPECT_TRUE(ended) << "the creation of item " << id << " never ended";
    juce::ignoreUnused(before);
}

// What the two boxes show is what is heard: a built-in instrument chosen over a plug-in replaces it,
// leaving the plug-ins brings back the built-in instrument chosen before them (also after one
// plug-in replaced another), and a plug-in that can't be created leaves the one that plays.
TEST(SynthPanel, TheBoxesNameWhatIsHeard)
{
    PanelFixture f(true);
    const auto folder = testplugins::userVst3Folder();
    f.manager->knownPlugins.addType(testplugins::describe(testplugins::install(folder, "LudraTestSineA")));
    f.manager->knownPlugins.addType(testplugins::describe(testplugins::install(folder, "LudraTestSineB")));
    f.manager->knownPlugins.addType(gonePlugin("Z Gone"));
    PluginListFiles::sortByName(f.manager->knownPlugins); // ids 3, 4, 5 in this order
    f.manager->onCreationFailed = [](const juce::String&) {};
    f.setSound(2); // Piano
    SynthPanel panel(f.link, f.manager);
    auto& external = *panel.getExternalSelector();
    auto& internal = panel.getInternalSelector();
    const auto hosted = [&] { return f.manager->getInstance() != nullptr; };
    const auto sound = [&] { return f.processor.roundedParameter(ParameterSet::synthSound); };

    chooseExternal(f, panel, 3);
    ASSERT_TRUE(hosted());
    EXPECT_EQ(internal.getSelectedId(), 1);
    chooseExternal(f, panel, 4); // one plug-in after another
    ASSERT_TRUE(hosted());
    EXPECT_EQ(external.getSelectedId(), 4);

    // One that can't be created: the one before plays on and the box names it again.
    chooseExternal(f, panel, 5);
    ASSERT_TRUE(hosted());
    EXPECT_EQ(external.getSelectedId(), 4);
    EXPECT_EQ(f.manager->hostedItemId(), 4);

    // "None": the built-in instrument chosen before the first plug-in.
    external.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_FALSE(hosted());
    EXPECT_EQ(sound(), 2);
    EXPECT_EQ(internal.getSelectedId(), 3);

    // A built-in instrument chosen while a plug-in plays takes its place.
    chooseExternal(f, panel, 3);
    ASSERT_TRUE(hosted());
    internal.setSelectedId(5, juce::sendNotificationSync); // Drums
    EXPECT_FALSE(hosted());
    EXPECT_EQ(external.getSelectedId(), 1);
    EXPECT_EQ(sound(), 4);

    // "No Sound" chosen while a plug-in plays leaves the plug-in: it is still what is heard.
    chooseExternal(f, panel, 3);
    ASSERT_TRUE(hosted());
    internal.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_TRUE(hosted());
    EXPECT_EQ(external.getSelectedId(), 3);
}
} // namespace

// The chosen instrument plug-in is remembered: in the processor's state and in presets, restored when
// it is still known, replaced by the built-in instrument chosen before it (and said so once) when
// not, skipped after it took the application down while being restored, and kept across a rescan.
#include "TestPlugins.h"
#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"
#include "hosting/SynthPanelItems.h"
#include "presets/PresetFolder.h"

#include <gtest/gtest.h>

namespace
{
constexpr int rate = 44100;

// One start of the application: a processor with its manager, the known list read from its file.
struct Session
{
    LudraAudioProcessor processor{LudraAudioProcessor::DevicePorts::none};
    ExternalSynthManager* manager = nullptr;
    juce::StringArray notices;

    Session()
    {
        auto owned = std::make_unique<ExternalSynthManager>(processor);
        owned->showWindows = false;
        owned->onRestoreNotice = [this](const juce::String& text) { notices.add(text); };
        manager = owned.get();
        processor.setHostedInstrument(std::move(owned));
        processor.setRateAndBufferSizeDetails(rate, 512);
        processor.prepareToPlay(rate, 512);
    }

    int sound() const { return processor.roundedParameter(ParameterSet::synthSound); }
    void setSound(int value) { processor.setParameterValue(ParameterSet::synthSound, float(value)); }

    // Chooses the plug-in as the synth panel does: the built-in instrument falls silent once it plays.
    void choose(const juce::PluginDescription& type)
    {
        ASSERT_TRUE(manager->hostPlugin(type, rate, 512).wasOk());
        setSound(0);
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    // Whether a played note is heard (only the plug-in sounds while the built-in one is "No Sound").
    bool sounds()
    {
        juce::AudioBuffer<float> buffer(2, 512);
        float peak = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, juce::uint8(100)), 0);
            buffer.clear();
            processor.processBlock(buffer, midi);
            peak = std::max(peak, buffer.getMagnitude(0, 0, 512));
        }
        return peak > 0.05f;
    }
};

// The test instrument, installed and in the known list file.
juce::PluginDescription knownSine()
{
    testplugins::clearHome();
    const auto type =
        testplugins::describe(testplugins::install(testplugins::userVst3Folder(), "LudraTestSine"));
    juce::KnownPluginList known;
    known.addType(type);
    PluginListFiles::writeList(known, PluginListFiles::knownListFile());
    return type;
}
} // namespace

TEST(HostedChoice, TheStateBringsThePluginBackAfterARestart)
{
    const auto sine = knownSine();
    juce::MemoryBlock saved;
    {
        Session first;
        first.setSound(3);
        first.choose(sine);
        saved = first.state();
    }
    Session second;
    second.processor.setStateInformation(saved.getData(), int(saved.getSize()));
    ASSERT_NE(second.manager->getInstance(), nullptr);
    EXPECT_TRUE(second.manager->getHostedDescription().isDuplicateOf(sine));
    EXPECT_EQ(second.sound(), 0);
    EXPECT_TRUE(second.sounds());
    EXPECT_TRUE(second.notices.isEmpty()) << second.notices.joinIntoString("|");
    EXPECT_FALSE(PluginListFiles::restoreMarkFile().exists());

    // Saved again, it still names the built-in instrument chosen before it.
    const auto again = second.state();
    PluginListFiles::writeList(juce::KnownPluginList(), PluginListFiles::knownListFile());
    Session third;
    third.processor.setStateInformation(again.getData(), int(again.getSize()));
    EXPECT_EQ(third.manager->getInstance(), nullptr);
    EXPECT_EQ(third.sound(), 3);
}

namespace
{
// Why a saved plug-in is not hosted again; each is told once and the built-in instrument returns.
struct MissingCase
{
    const char* name;
    std::function<void(const juce::PluginDescription&)> before; // after the save, before the restart
    const char* told;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedPluginNotHosted : public ::testing::TestWithParam<MissingCase>
{
};
} // namespace

TEST_P(SavedPluginNotHosted, GivesWayToTheBuiltInInstrumentChosenBefore)
{
    const auto& c = GetParam();
    const auto sine = knownSine();
    juce::MemoryBlock saved;
    {
        Session first;
        first.setSound(3);
        first.choose(sine);
        saved = first.state();
    }
    c.before(sine);
    Session second;
    second.processor.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(second.manager->getInstance(), nullptr);
    EXPECT_EQ(second.sound(), 3);
    ASSERT_EQ(second.notices.size(), 1) << second.notices.joinIntoString("|");
    EXPECT_TRUE(second.notices[0].contains(c.told)) << second.notices[0];
    EXPECT_FALSE(PluginListFiles::restoreMarkFile().exists());

    // Saved without it, the next start restores nothing and says nothing.
    const auto after = second.state();
    Session third;
    third.processor.setStateInformation(after.getData(), int(after.getSize()));
    EXPECT_EQ(third.manager->getInstance(), nullptr);
    EXPECT_EQ(third.sound(), 3);
    EXPECT_TRUE(third.notices.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SavedPluginNotHosted,
    ::testing::Values(MissingCase{"NoLongerKnown",
                                  [](const juce::PluginDescription&) {
                                      PluginListFiles::writeList(juce::KnownPluginList(),
                                                                 PluginListFiles::knownListFile());
                                  },
                                  "no longer among the known plug-ins"},
                      // The mark a restore leaves behind when the plug-in takes the application down.
                      MissingCase{"TookTheApplicationDownLastTime",
                                  [](const juce::PluginDescription& type) {
                                      PluginListFiles::restoreMarkFile().replaceWithText(
                                          type.createIdentifierString());
                                  },
                                  "closed the application while it was loading last time"},
                      MissingCase{"CanNoLongerBeCreated",
                                  [](const juce::PluginDescription& type)
                                  { juce::File(type.fileOrIdentifier).deleteRecursively(); },
                                  "could not be loaded"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostedChoice, PresetsCarryThePlugin)
{
    const auto sine = knownSine();
    Session session;
    session.setSound(2);
    session.choose(sine);
    ASSERT_TRUE(session.processor.presets().saveAs("With Plugin", 0).wasOk());
    session.manager->unloadExternalSynth();
    session.setSound(4);
    ASSERT_TRUE(session.processor.presets().saveAs("Drums Only", 0).wasOk());

    ASSERT_TRUE(session.processor.presets().load("With Plugin").wasOk());
    EXPECT_NE(session.manager->getInstance(), nullptr);
    EXPECT_EQ(session.sound(), 0);
    const auto* hosted = session.manager->getInstance();
    // Loading it again keeps the instance playing.
    ASSERT_TRUE(session.processor.presets().load("With Plugin").wasOk());
    EXPECT_EQ(session.manager->getInstance(), hosted);

    ASSERT_TRUE(session.processor.presets().load("Drums Only").wasOk());
    EXPECT_EQ(session.manager->getInstance(), nullptr);
    EXPECT_EQ(session.sound(), 4);

    // A preset from before plug-ins were remembered leaves the hosted one as it is.
    session.choose(sine);
    const auto older =
        session.processor.presets().getFolder().getChildFile("Older" + PresetFolder::extension);
    ASSERT_TRUE(older.replaceWithText("<LUDRA_SETTINGS synthSound=\"0.0\"/>"));
    session.processor.presets().load("Older");
    EXPECT_NE(session.manager->getInstance(), nullptr);
    EXPECT_TRUE(session.notices.isEmpty()) << session.notices.joinIntoString("|");
}

TEST(HostedChoice, ARescanKeepsThePluginWhileTheListHasIt)
{
    const auto sine = knownSine();
    Session session;
    session.choose(sine);
    EXPECT_EQ(session.manager->hostedItemId(), SynthPanelItems::firstPluginId);

    // Found again behind another type: its new place.
    juce::PluginDescription other = sine;
    other.name = "Other";
    other.fileOrIdentifier = "/elsewhere/Other.vst3";
    session.manager->knownPlugins.clear();
    session.manager->knownPlugins.addType(sine);
    session.manager->knownPlugins.addType(other);
    const auto types = session.manager->knownPlugins.getTypes();
    int place = -1;
    for (int i = 0; i < types.size(); ++i)
        if (types.getReference(i).isDuplicateOf(sine))
            place = i;
    ASSERT_EQ(place, 1);
    EXPECT_EQ(session.manager->hostedItemId(), SynthPanelItems::firstPluginId + 1);

    session.manager->knownPlugins.removeType(sine);
    EXPECT_EQ(session.manager->hostedItemId(), SynthPanelItems::noneId);
}

// A restore that falls back always falls back to something heard: to the built-in instrument chosen
// before the plug-ins, also when one plug-in replaced another before the save, and to the default
// instrument when "No Sound" was all there was before them.
TEST(HostedChoice, AFallbackIsAlwaysHeard)
{
    const struct
    {
        const char* name;
        int chosenBefore;
        int expected;
    } cases[] = {{"Cello before the plug-ins", 1, 1}, {"No Sound before the plug-ins", 0, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testplugins::clearHome();
        const auto folder = testplugins::userVst3Folder();
        const auto a = testplugins::describe(testplugins::install(folder, "LudraTestSineA"));
        const auto bBundle = testplugins::install(folder, "LudraTestSineB");
        const auto b = testplugins::describe(bBundle);
        juce::KnownPluginList known;
        known.addType(a);
        known.addType(b);
        PluginListFiles::writeList(known, PluginListFiles::knownListFile());

        juce::MemoryBlock saved;
        {
            Session first;
            first.setSound(c.chosenBefore);
            first.choose(a);
            first.choose(b);
            saved = first.state();
        }
        bBundle.deleteRecursively();
        Session second;
        second.processor.setStateInformation(saved.getData(), int(saved.getSize()));
        EXPECT_EQ(second.manager->getInstance(), nullptr);
        EXPECT_EQ(second.sound(), c.expected);
        ASSERT_EQ(second.notices.size(), 1);
        EXPECT_TRUE(second.notices[0].endsWith(c.expected == 1 ? "The built-in Cello plays instead."
                                                               : "The built-in Piano plays instead."))
            << second.notices[0];
    }
}

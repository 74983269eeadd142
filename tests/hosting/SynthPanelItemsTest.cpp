/*
 * Checks the menu items for choosing a synth. external gives "None" as id 1 and "Rescan
 * plugins..." as id 2, then each instrument of the known list as "name | format" with id 3 plus
 * its index in the list, so effects leave gaps in the ids. internal gives six built-in sounds, and
 * internalId maps a sound number to its item id.
 */
#include "hosting/SynthPanelItems.h"

#include <gtest/gtest.h>

namespace
{
// Gives each type its own path, built from its name.
juce::PluginDescription type(const char* name, const char* format, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    d.isInstrument = instrument;
    d.fileOrIdentifier = juce::String("/plugins/") + name;
    return d;
}

std::vector<std::pair<int, juce::String>> pairs(const std::vector<SynthPanelItems::Item>& items)
{
    std::vector<std::pair<int, juce::String>> out;
    for (const auto& item : items)
        out.emplace_back(item.id, item.text);
    return out;
}

TEST(SynthPanelItems, ExternalListSkipsEffectsButKeepsTheirIds)
{
    juce::KnownPluginList list;
    EXPECT_EQ(pairs(SynthPanelItems::external(list)),
              (std::vector<std::pair<int, juce::String>>{{1, "None"}, {2, "Rescan plugins..."}}));

    list.addType(type("A Synth", "VST3", true));
    list.addType(type("B Delay", "VST3", false));
    list.addType(type("C Organ", "LV2", true));
    // The list keeps its own order; ids follow it.
    const auto types = list.getTypes();
    std::vector<std::pair<int, juce::String>> expected{{1, "None"}, {2, "Rescan plugins..."}};
    // Worked example: A Synth at index 0 gets id 3, B Delay at index 1 is skipped, and C Organ at
    // index 2 gets id 5.
    for (int i = 0; i < types.size(); ++i)
        if (types[i].isInstrument)
            expected.emplace_back(3 + i, types[i].name + " | " + types[i].pluginFormatName);
    EXPECT_EQ(pairs(SynthPanelItems::external(list)), expected);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[2].first, 3);
    EXPECT_EQ(expected[3].first, 5);
}

TEST(SynthPanelItems, InternalIdsFollowTheParameter)
{
    EXPECT_EQ(
        pairs(SynthPanelItems::internal()),
        (std::vector<std::pair<int, juce::String>>{
            {1, "No Sound"}, {2, "Cello"}, {3, "Piano"}, {4, "Saxophone"}, {5, "Drums"}, {6, "Raw Guitar"}}));
    // Sounds 0 to 5 map to ids 1 to 6; 6 and -1 lie outside that range and give 0.
    const std::pair<int, int> cases[] = {{0, 1}, {2, 3}, {5, 6}, {6, 0}, {-1, 0}};
    for (const auto& [sound, id] : cases)
        EXPECT_EQ(SynthPanelItems::internalId(sound), id) << sound;
}
} // namespace

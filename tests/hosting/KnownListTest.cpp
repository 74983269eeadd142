// A known-plug-in list that does not read: the application starts with an empty list and keeps the
// file beside the new one.
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"
#include "presets/DamagedFile.h"

#include <gtest/gtest.h>

TEST(KnownList, AnUnreadableListIsKeptAsBadAndTheListStartsEmpty)
{
    struct Case
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"not XML", "\x01\x02 plug-ins?"},
        {"cut short", "<?xml version=\"1.0\"?>\r\n<KNOWNPLUGINS><PLUGIN name=\"Sine\" format=\"VST3\""},
        {"another document", "<PROPERTIES/>"},
        {"empty", ""},
    };
    const auto file = PluginListFiles::knownListFile();
    const auto bad = DamagedFile::keptAs(file);
    juce::AudioProcessorGraph owner; // any processor: its callback lock guards the instance
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(c.text, false, false, nullptr));
        bad.deleteFile();
        {
            ExternalSynthManager manager(owner);
            EXPECT_EQ(manager.knownPlugins.getNumTypes(), 0);
            EXPECT_TRUE(manager.damagedListNotice.contains(bad.getFullPathName()))
                << manager.damagedListNotice;
            EXPECT_EQ(bad.loadFileAsString(), juce::String(c.text));
            manager.knownPlugins.addToBlacklist("/found/since");
            manager.saveKnownPlugins();
        }
        // The next start reads the new list and leaves the kept one alone.
        ExternalSynthManager again(owner);
        EXPECT_EQ(again.damagedListNotice, "");
        EXPECT_EQ(again.knownPlugins.getBlacklistedFiles(), juce::StringArray("/found/since"));
        EXPECT_EQ(bad.loadFileAsString(), juce::String(c.text));
    }
}

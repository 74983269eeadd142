// A whole rescan through LudraScanner over good, crashing (two in a row) and hanging fixtures.
#include "TestPlugins.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

#include <gtest/gtest.h>

namespace
{
TEST(Rescan, ListsTheGoodFixtureBlacklistsCrashersAndHangersAndLeavesNothingBehind)
{
    testplugins::clearHome();
    const auto vst3 = testplugins::userVst3Folder();
    const auto good = testplugins::install(vst3, "LudraTestSine");
    // One folder is searched as a whole, so these two are examined one after the other.
    const auto crashA = testplugins::install(vst3.getChildFile("crashers"), "LudraTestCrashA");
    const auto crashB = testplugins::install(vst3.getChildFile("crashers"), "LudraTestCrashB");
    const auto hang = testplugins::install(vst3, "LudraTestHang");

    juce::AudioProcessorGraph owner; // any processor: its callback lock guards the instance
    ExternalSynthManager manager(owner);
    manager.knownPlugins.addToBlacklist("/from/an/earlier/scan");
    manager.scanHangMilliseconds = 5000;
    juce::StringArray status;
    const auto outcome = manager.scanWithScanner(juce::File(LUDRA_SCANNER_PATH),
                                                 [&](const juce::String& text) { status.add(text); }, {});
    EXPECT_EQ(outcome, ScannerSession::Outcome::finished);

    juce::StringArray files;
    for (const auto& type : manager.knownPlugins.getTypes())
        files.add(type.fileOrIdentifier);
    EXPECT_TRUE(files.contains(good.getFullPathName())) << files.joinIntoString("\n");
    const auto blacklist = manager.knownPlugins.getBlacklistedFiles();
    for (const auto& bad : {crashA, crashB, hang})
    {
        EXPECT_TRUE(blacklist.contains(bad.getFullPathName())) << bad.getFullPathName();
        EXPECT_FALSE(files.contains(bad.getFullPathName()));
    }
    EXPECT_FALSE(blacklist.contains("/from/an/earlier/scan"));
    // The status names each culprit (a VST3 plug-in by its bundle).
    for (const auto& bad : {crashA, crashB, hang})
        EXPECT_TRUE(status.contains("Skipping: " + bad.getFullPathName())) << status.joinIntoString("|");

    // Every dead-pedal entry was passed again, and no scan file is left.
    juce::StringArray dead;
    PluginListFiles::deadPedalFile().readLines(dead);
    dead.removeEmptyStrings();
    EXPECT_TRUE(dead.isEmpty()) << dead.joinIntoString("|");
    juce::StringArray left;
    for (const auto& f : PluginListFiles::deadPedalFile().getParentDirectory().findChildFiles(
             juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        left.add(f.getFileName());
    left.removeString("ludra.dead");
    EXPECT_TRUE(left.isEmpty()) << left.joinIntoString("|");

    manager.saveKnownPlugins();
    juce::KnownPluginList reread;
    ASSERT_TRUE(PluginListFiles::readList(reread, PluginListFiles::knownListFile()));
    EXPECT_EQ(reread.getBlacklistedFiles(), blacklist);
}
} // namespace

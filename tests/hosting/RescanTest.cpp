// A whole rescan through LudraScanner over good, crashing (two in a row) and hanging fixtures.
#include "TestPlugins.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

#include "hosting/ScanLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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
    left.removeString("ludra.lock"); // kept, like the dead-pedal file: only its lock comes and goes
    EXPECT_TRUE(left.isEmpty()) << left.joinIntoString("|");

    manager.saveKnownPlugins();
    juce::KnownPluginList reread;
    ASSERT_TRUE(PluginListFiles::readList(reread, PluginListFiles::knownListFile()));
    EXPECT_EQ(reread.getBlacklistedFiles(), blacklist);
}
TEST(Rescan, WaitsWhileAnotherInstanceScans)
{
    testplugins::clearHome();
    const auto good = testplugins::install(testplugins::userVst3Folder(), "LudraTestSine");
    auto other = std::make_unique<ScanLock>(PluginListFiles::scanLockFile());
    ASSERT_TRUE(other->tryAcquire());

    juce::AudioProcessorGraph owner;
    ExternalSynthManager manager(owner);
    const juce::File scanner(LUDRA_SCANNER_PATH);

    // Asked to stop while waiting: both scans give up without touching the list or the files.
    for (const bool withScanner : {true, false})
    {
        juce::StringArray status;
        int polls = 0;
        const auto record = [&](const juce::String& text) { status.add(text); };
        const auto stopSoon = [&] { return ++polls > 3; };
        if (withScanner)
            EXPECT_EQ(manager.scanWithScanner(scanner, record, stopSoon), ScannerSession::Outcome::cancelled);
        else
            manager.scanInProcess(record, stopSoon);
        EXPECT_EQ(status, juce::StringArray(ExternalSynthManager::waitingForOtherScan)) << withScanner;
        EXPECT_EQ(manager.knownPlugins.getNumTypes(), 0) << withScanner;
    }

    // The other instance finishes while this one waits: the scan then runs to the end.
    std::mutex mutex;
    juce::StringArray status;
    std::atomic<bool> waiting{false};
    auto outcome = ScannerSession::Outcome::couldNotStart;
    std::thread scan(
        [&]
        {
            outcome = manager.scanWithScanner(scanner,
                                              [&](const juce::String& text)
                                              {
                                                  const std::lock_guard<std::mutex> hold(mutex);
                                                  status.add(text);
                                                  if (text == ExternalSynthManager::waitingForOtherScan)
                                                      waiting = true;
                                              },
                                              {});
        });
    for (int i = 0; i < 1000 && !waiting; ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(waiting);
    other.reset();
    scan.join();
    EXPECT_EQ(outcome, ScannerSession::Outcome::finished);
    EXPECT_EQ(status[0], ExternalSynthManager::waitingForOtherScan);
    juce::StringArray files;
    for (const auto& type : manager.knownPlugins.getTypes())
        files.add(type.fileOrIdentifier);
    EXPECT_TRUE(files.contains(good.getFullPathName())) << files.joinIntoString("\n");
}
} // namespace

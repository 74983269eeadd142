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

namespace
{
// LV2_PATH for one test, as it was afterwards.
struct Lv2PathForTest
{
    explicit Lv2PathForTest(const juce::File& folder)
    {
        if (const char* old = getenv("LV2_PATH"))
            before = old;
        setenv("LV2_PATH", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~Lv2PathForTest()
    {
        if (before.empty())
            unsetenv("LV2_PATH");
        else
            setenv("LV2_PATH", before.c_str(), 1);
    }
    std::string before;
};
} // namespace

// An LV2 instrument installed while the application runs, in a folder only LV2_PATH names: a rescan
// lists it, the list is in name order, and choosing it hosts it (the application's LV2 host knew
// only the bundles there were at its start).
TEST(Rescan, AnLv2InstrumentInstalledWhileRunningIsFoundInLv2PathAndLoads)
{
    testplugins::clearHome();
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                            .getChildFile("elsewhere")
                            .getChildFile("lv2");
    folder.createDirectory();
    const Lv2PathForTest path(folder);

    juce::AudioProcessorGraph owner;
    ExternalSynthManager manager(owner);
    manager.showWindows = false;
    const auto bundle = testplugins::installLv2(folder);

    const auto outcome = manager.scanWithScanner(juce::File(LUDRA_SCANNER_PATH), {}, {});
    ASSERT_EQ(outcome, ScannerSession::Outcome::finished);
    manager.finishScan();

    juce::PluginDescription found;
    juce::StringArray names;
    for (const auto& type : manager.knownPlugins.getTypes())
    {
        names.add(type.name);
        if (type.fileOrIdentifier == testplugins::lv2Uri)
            found = type;
    }
    ASSERT_EQ(found.fileOrIdentifier, testplugins::lv2Uri) << names.joinIntoString("|");
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE(names[i - 1].compareIgnoreCase(names[i]), 0) << names.joinIntoString("|");

    const auto hosted = manager.hostPlugin(found, 44100, 512);
    EXPECT_TRUE(hosted.wasOk()) << hosted.getErrorMessage();
    EXPECT_NE(manager.getInstance(), nullptr);
    manager.unloadExternalSynth();
    bundle.deleteRecursively();
    testplugins::clearHome(); // the saved list names every plug-in of the machine
}

// The known list keeps one order, by name, whatever order a scan found the plug-ins in.
TEST(KnownListOrder, ByNameThenFormatWhateverTheScanOrder)
{
    const struct
    {
        const char* name;
        const char* format;
    } found[] = {{"JX10", "VST3"}, {"dexed", "LV2"}, {"Alpha", "LV2"}, {"JX10", "LV2"}, {"Zeta", "VST3"}};
    juce::KnownPluginList list;
    int n = 0;
    for (const auto& f : found)
    {
        juce::PluginDescription d;
        d.name = f.name;
        d.pluginFormatName = f.format;
        d.fileOrIdentifier = "/plugins/" + juce::String(++n);
        list.addType(d);
    }
    PluginListFiles::sortByName(list);
    juce::StringArray order;
    for (const auto& type : list.getTypes())
        order.add(type.name + " " + type.pluginFormatName);
    EXPECT_EQ(order.joinIntoString(", "), "Alpha LV2, dexed LV2, JX10 LV2, JX10 VST3, Zeta VST3");
}

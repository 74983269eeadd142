// The scan loop against stand-in scanners (shell scripts): how each way of ending is read, the
// watchdog, cancelling, and that the scan files go and other instances' files stay.
#include "hosting/ScannerSession.h"
#include "hosting/PluginListFiles.h"

#include <gtest/gtest.h>

namespace
{
// The known list's folder, which holds both the scripts and the scan files.
juce::File folder()
{
    return PluginListFiles::knownListFile().getParentDirectory();
}

// Writes a shell script with "\n" line endings, so the first line carries no carriage return, and
// marks it executable so it can be started.
juce::File script(const juce::String& name, const juce::String& body)
{
    auto file = folder().getChildFile("scripts").getChildFile(name);
    file.getParentDirectory().createDirectory();
    // Arguments: --output $2 --progress $4 --deadpedal $6
    file.replaceWithText("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission(true);
    return file;
}

// 4242 serves as this instance's id in the names of its output and progress files; the dead-pedal
// file has no id. maxRuns 3 is why every retried failure below expects 3 runs. A 400 ms watchdog
// keeps the hang case within the 10 s limit.
ScannerSession session(const juce::File& scanner)
{
    ScannerSession s({scanner, PluginListFiles::scanOutputFile(4242), PluginListFiles::scanProgressFile(4242),
                      PluginListFiles::deadPedalFile()});
    s.maxRuns = 3;
    s.pollMilliseconds = 20;
    s.hangMilliseconds = 400;
    return s;
}

// Shell text that writes to $2 (the output path) a list whose only entry is the blacklisted
// "/bad".
const char* listWithOneBlacklisted = "printf '<?xml version=\"1.0\"?><KNOWNPLUGINS><BLACKLISTED id=\"/bad\"/>"
                                     "</KNOWNPLUGINS>' > \"$2\"";

struct EndingCase
{
    const char* what;
    juce::String body;
    ScannerSession::Outcome outcome;
    int runs;
};

TEST(ScannerSession, TellsFinishedCrashHangAndUsageErrorApart)
{
    using O = ScannerSession::Outcome;
    // Only DONE in the progress file together with a normal exit counts as finished. A signal,
    // even one after DONE, or a non-zero status, or status 0 without DONE, or a hang is retried
    // until maxRuns. Status 1 counts as a usage error only when no SCANNING line was written; then
    // no retry follows, and one run is made.
    const std::vector<EndingCase> cases{
        {"done", "printf 'DONE\\r\\n' > \"$4\"; exit 0", O::finished, 1},
        {"chatty but done",
         "head -c 3000000 /dev/zero; head -c 300000 /dev/zero >&2; printf 'DONE\\r\\n' > \"$4\"", O::finished,
         1},
        {"killed by a signal", "printf 'SCANNING: x\\r\\n' > \"$4\"; kill -SEGV $$", O::gaveUp, 3},
        {"aborted after DONE", "printf 'DONE\\r\\n' > \"$4\"; kill -ABRT $$", O::gaveUp, 3},
        {"status 0 without DONE", "printf 'SCANNING: x\\r\\n' > \"$4\"; exit 0", O::gaveUp, 3},
        {"non-zero status", "printf 'SCANNING: x\\r\\n' > \"$4\"; exit 3", O::gaveUp, 3},
        {"status 1 while scanning", "printf 'SCANNING: x\\r\\n' > \"$4\"; exit 1", O::gaveUp, 3},
        {"usage error", "echo usage >&2; exit 1", O::usageError, 1},
        {"hang", "printf 'SCANNING: x\\r\\n' > \"$4\"; exec sleep 30", O::gaveUp, 3},
    };
    for (const auto& c : cases)
    {
        auto s = session(script("scanner", c.body));
        juce::KnownPluginList list;
        const auto started = juce::Time::getMillisecondCounter();
        // The status callback and the stop check are both left empty here.
        EXPECT_EQ(s.run(list, {}, {}), c.outcome) << c.what;
        EXPECT_EQ(s.runsMade(), c.runs) << c.what;
        // A hang is cut at about 400 ms per run, so three runs stay far below this bound even
        // though each script sleeps 30 s.
        EXPECT_LT(juce::Time::getMillisecondCounter() - started, 10000u) << c.what;
        // Whatever the outcome, this instance's output and progress files must be gone afterwards.
        EXPECT_FALSE(PluginListFiles::scanOutputFile(4242).exists()) << c.what;
        EXPECT_FALSE(PluginListFiles::scanProgressFile(4242).exists()) << c.what;
    }
}

TEST(ScannerSession, ScannerThatCannotBeStartedEndsTheScan)
{
    // A script without execute permission and a path that does not exist: both end the scan after
    // one run with couldNotStart, and no retry follows.
    auto notExecutable = script("plain", "exit 0");
    notExecutable.setExecutePermission(false);
    for (const auto& scanner : {notExecutable, folder().getChildFile("missing")})
    {
        auto s = session(scanner);
        juce::KnownPluginList list;
        EXPECT_EQ(s.run(list, {}, {}), ScannerSession::Outcome::couldNotStart);
        EXPECT_EQ(s.runsMade(), 1);
    }
}

TEST(ScannerSession, TakesOverEachRunsOutputAndReportsTheCrasher)
{
    // Crashes on its first run, after naming the plug-in and saving a blacklist; then finishes.
    auto s = session(
        script("scanner", juce::String("if [ -f \"$6.ran\" ]; then printf 'DONE\\r\\n' > \"$4\"; exit 0; "
                                       "fi; touch \"$6.ran\"; ") +
                              listWithOneBlacklisted +
                              "; printf 'SCANNING: Bad One\\r\\n' > \"$4\"; "
                              "kill -SEGV $$"));
    // "/stale" is added first to show that the list is replaced, not merged with the scanner's
    // output.
    juce::KnownPluginList list;
    list.addToBlacklist("/stale");
    juce::StringArray status;
    EXPECT_EQ(s.run(list, [&](const juce::String& text) { status.add(text); }, {}),
              ScannerSession::Outcome::finished);
    // A crashed first run followed by a finished one makes two runs in all; the "$6.ran" marker
    // beside the dead-pedal file tells the second run apart.
    EXPECT_EQ(s.runsMade(), 2);
    // The status text is "Skipping: " followed by the name from the last SCANNING line before the
    // crash.
    EXPECT_TRUE(status.contains("Skipping: Bad One")) << status.joinIntoString("|");
    // The list is exactly the last output: the entry from before the scan is gone.
    EXPECT_EQ(list.getBlacklistedFiles(), juce::StringArray{"/bad"});
}

TEST(ScannerSession, OutputThatDoesNotParseLeavesTheList)
{
    auto s = session(script("scanner", "printf 'not xml' > \"$2\"; printf 'DONE\\r\\n' > \"$4\""));
    juce::KnownPluginList list;
    list.addToBlacklist("/kept");
    // Output that does not parse still gives finished, because DONE was written; the list keeps
    // its old entry.
    EXPECT_EQ(s.run(list, {}, {}), ScannerSession::Outcome::finished);
    EXPECT_EQ(list.getBlacklistedFiles(), juce::StringArray{"/kept"});
}

TEST(ScannerSession, StopRequestKillsTheScannerAndKeepsTheList)
{
    auto s = session(script("scanner", juce::String(listWithOneBlacklisted) + "; exec sleep 30"));
    // The watchdog is moved far out of reach, so only the stop check, true after 300 ms, can end
    // this run.
    s.hangMilliseconds = 60000;
    juce::KnownPluginList list;
    list.addToBlacklist("/kept");
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ(s.run(list, {}, [&] { return juce::Time::getMillisecondCounter() - started > 300; }),
              ScannerSession::Outcome::cancelled);
    // Staying under 5 s shows the scanner was killed, not waited on through its 30 s sleep.
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 5000u);
    // Even though the scanner had already written a list, a cancelled scan takes none of it over.
    EXPECT_EQ(list.getBlacklistedFiles(), juce::StringArray{"/kept"});
}

TEST(ScannerSession, LeavesAnotherInstancesScanFilesAlone)
{
    EXPECT_NE(PluginListFiles::scanOutputFile(1), PluginListFiles::scanOutputFile(2));
    // Id 99999 stands for another instance; its two files must still be there after this session
    // runs.
    const auto others = {PluginListFiles::scanOutputFile(99999), PluginListFiles::scanProgressFile(99999)};
    for (const auto& f : others)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText("theirs");
    }
    // Leftovers of this instance, also the hidden partner of an interrupted write, are removed.
    const auto leftover = folder().getChildFile(".ludra_scan_output_4242_temp1a2b.xml");
    leftover.replaceWithText("half");
    // A stale progress file of this same instance, which the session must clear.
    PluginListFiles::scanProgressFile(4242).replaceWithText("SCANNING: old\r\n");

    auto s = session(script("scanner", "printf 'DONE\\r\\n' > \"$4\""));
    juce::KnownPluginList list;
    EXPECT_EQ(s.run(list, {}, {}), ScannerSession::Outcome::finished);
    for (const auto& f : others)
        EXPECT_TRUE(f.existsAsFile()) << f.getFullPathName();
    EXPECT_FALSE(leftover.exists());
}
} // namespace

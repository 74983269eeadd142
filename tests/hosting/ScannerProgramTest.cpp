// LudraScanner itself, run as a program over the VST3 test fixtures in a temporary home folder.
#include "TestPlugins.h"
#include "hosting/PluginListFiles.h"
#include "hosting/ScannerProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// A scanner that cannot be started comes back as {true, -1} with no text; no test here expects
// code -1, so its checks fail.
struct Run
{
    ScannerProcess::Ending ending;
    juce::String errors;
};

// Puts every scanner file in the known list's own folder, where the tests can look for it and
// check it.
juce::File scratch(const char* name)
{
    return PluginListFiles::knownListFile().getSiblingFile(name);
}

// Creates the folder first, because the scanner only writes its files into it. Only standard error
// is captured, so the usage text can be compared exactly.
Run runScanner(const juce::StringArray& args)
{
    scratch("x").getParentDirectory().createDirectory();
    juce::ChildProcess process;
    juce::StringArray command{LUDRA_SCANNER_PATH};
    command.addArray(args);
    if (!process.start(command, juce::ChildProcess::wantStdErr))
        return {{true, -1}, {}};
    // All the error text is read first; only then does the test wait up to 60 s for the exit code.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    return {{false, int(process.getExitCode())}, text};
}

// The three required options, each followed by its value, so that removing two entries at an
// option's index drops the option and its value together.
juce::StringArray fileArgs()
{
    return {"--output",    scratch("out.xml").getFullPathName(),
            "--progress",  scratch("progress.txt").getFullPathName(),
            "--deadpedal", scratch("dead").getFullPathName()};
}

// The outcome of readList is ignored: a list that does not read fails the checks on the names that
// follow.
juce::StringArray namesIn(const juce::File& listFile)
{
    juce::KnownPluginList list;
    PluginListFiles::readList(list, listFile);
    juce::StringArray names;
    for (const auto& type : list.getTypes())
        names.add(type.name + " | " + type.pluginFormatName);
    return names;
}

TEST(ScannerProgram, MissingFileOptionPrintsUsageAndWritesNothing)
{
    testplugins::clearHome();
    // Each required option is left out in turn; the other two alone must still be refused.
    for (const auto& missing : {"--output", "--progress", "--deadpedal"})
    {
        auto args = fileArgs();
        const int at = args.indexOf(missing);
        args.removeRange(at, 2);
        const auto run = runScanner(args);
        EXPECT_EQ(run.ending.code, 1) << missing;
        EXPECT_EQ(run.errors, "Usage: LudraScanner --output <xml> --progress <txt> --deadpedal <dead> "
                              "--format VST3 [--format AU]\n")
            << missing;
        // Not one of the three files may be created when the arguments are refused.
        for (const auto* name : {"out.xml", "progress.txt", "dead"})
            EXPECT_FALSE(scratch(name).exists()) << missing << " " << name;
    }
}

TEST(ScannerProgram, FindsTheFixtureWithFormatNamedInAnyCase)
{
    testplugins::clearHome();
    testplugins::install(testplugins::userVst3Folder(), "LudraTestSine");
    // Both spellings have to select the VST3 format class.
    for (const auto* format : {"VST3", "vst3"})
    {
        scratch("out.xml").deleteFile();
        auto args = fileArgs();
        args.addArray({"--format", format});
        EXPECT_EQ(runScanner(args).ending.code, 0) << format;
        EXPECT_TRUE(namesIn(scratch("out.xml")).contains("Ludra Test Sine | VST3")) << format;
        // Only VST3 was examined.
        for (const auto& name : namesIn(scratch("out.xml")))
            EXPECT_TRUE(name.endsWith("| VST3")) << name;

        juce::MemoryBlock bytes;
        scratch("progress.txt").loadFileAsData(bytes);
        // Read as raw bytes, so the line ending is checked as well: the file must hold exactly
        // "DONE" and CRLF.
        EXPECT_EQ(bytes.toString(), "DONE\r\n");
        const auto xml = scratch("out.xml").loadFileAsString();
        EXPECT_TRUE(xml.startsWith("<?xml")) << xml;
        EXPECT_TRUE(xml.contains("\r\n"));
    }
    // A format no class has selects nothing.
    scratch("out.xml").deleteFile();
    auto args = fileArgs();
    // "AU" matches no format class, so the run still exits 0 but the written list is empty.
    args.addArray({"--format", "AU"});
    EXPECT_EQ(runScanner(args).ending.code, 0);
    EXPECT_TRUE(namesIn(scratch("out.xml")).isEmpty());
}

TEST(ScannerProgram, CrashLeavesTheCulpritNamedAndInTheDeadPedalFile)
{
    testplugins::clearHome();
    const auto bundle = testplugins::install(testplugins::userVst3Folder(), "LudraTestCrash");
    // ScannerProcess is used here instead of runScanner because the test needs to see whether a
    // signal ended the process.
    ScannerProcess process;
    auto args = fileArgs();
    args.addArray({"--format", "VST3"});
    ASSERT_TRUE(process.start(LUDRA_SCANNER_PATH, args));
    const auto started = juce::Time::getMillisecondCounter();
    // Polls every 20 ms for up to 60 s so that a scanner that never ends cannot stall the test.
    while (!process.hasEnded() && juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep(20);
    EXPECT_TRUE(process.ending().signalled);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer catches the fault in the scanner and aborts it.
    EXPECT_TRUE(process.ending().code == SIGSEGV || process.ending().code == SIGABRT)
        << process.ending().code;
#else
    EXPECT_EQ(process.ending().code, SIGSEGV);
#endif
    // The last progress line is the one written just before the crash, naming the bundle being
    // examined.
    EXPECT_EQ(PluginListFiles::readProgress(scratch("progress.txt")),
              "SCANNING: " + bundle.getFullPathName());

    // UTF-16 with a byte-order mark; the entry names the bundle.
    juce::MemoryBlock bytes;
    scratch("dead").loadFileAsData(bytes);
    ASSERT_GE(bytes.getSize(), 2u);
    // FF FE is the byte-order mark of little-endian UTF-16.
    EXPECT_EQ(juce::uint8(bytes[0]), 0xFF);
    EXPECT_EQ(juce::uint8(bytes[1]), 0xFE);
    juce::StringArray entries;
    scratch("dead").readLines(entries);
    entries.removeEmptyStrings();
    // Exactly one entry is expected: the bundle that crashed.
    EXPECT_EQ(entries, juce::StringArray{bundle.getFullPathName()});
}
} // namespace

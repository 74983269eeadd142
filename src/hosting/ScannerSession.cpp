/*
 * Drives repeated runs of the scanner over its shared files: it clears old scan files, makes sure
 * the dead-pedal file exists, then starts a process and polls its progress file until the process
 * ends, a stop is asked for, or the file stops changing for hangMilliseconds. A clean exit after
 * "DONE" takes the output into the list and ends the scan. A crash or hang reports the plug-in
 * being examined, takes over whatever output exists and starts the scanner again, up to maxRuns
 * runs. The scan files are removed before and after.
 */
#include "hosting/ScannerSession.h"

#include "hosting/PluginListFiles.h"
#include "hosting/ScannerProcess.h"

ScannerSession::ScannerSession(Files filesToUse) : files(std::move(filesToUse)) {}

void ScannerSession::takeOver(juce::KnownPluginList& list) const
{
    PluginListFiles::readList(list, files.output);
}

ScannerSession::Outcome ScannerSession::run(juce::KnownPluginList& list,
                                            const std::function<void(const juce::String&)>& status,
                                            const std::function<bool()>& shouldStop)
{
    const auto report = [&status](const juce::String& text)
    {
        if (status)
            status(text);
    };
    // Without a callback, a stop is never requested.
    const auto stopRequested = [&shouldStop] { return shouldStop && shouldStop(); };
    const auto removeScanFiles = [this]
    {
        // For "ludra_scan_output_4211.xml" the partners are the files
        // ".ludra_scan_output_4211_temp*" in the same folder.
        for (const auto& file : {files.output, files.progress})
        {
            file.deleteFile();
            // The hidden partner of a write that a kill interrupted.
            for (const auto& partner : file.getParentDirectory().findChildFiles(
                     juce::File::findFiles, false, "." + file.getFileNameWithoutExtension() + "_temp*"))
                partner.deleteFile();
        }
    };

    // Leftovers go first, so a "DONE" or output from an earlier scan cannot pass as this one's.
    removeScanFiles();
    files.output.getParentDirectory().createDirectory();
    // Only created when missing, so entries of plug-ins that crashed earlier scans stay.
    if (!files.deadPedal.existsAsFile())
        files.deadPedal.create();

    juce::StringArray arguments{"--output",    files.output.getFullPathName(),
                                "--progress",  files.progress.getFullPathName(),
                                "--deadpedal", files.deadPedal.getFullPathName()};

    // Stays gaveUp when every one of the maxRuns runs ends without "DONE".
    Outcome outcome = Outcome::gaveUp;
    // runs restarts at each call, so runsMade counts the latest scan only.
    for (runs = 0; runs < maxRuns;)
    {
        // A fresh process each pass; leaving the loop by break destroys it, which kills one still
        // running.
        ScannerProcess process;
        ++runs;
        if (!process.start(files.scanner.getFullPathName(), arguments))
        {
            outcome = Outcome::couldNotStart;
            break;
        }

        juce::String lastProgress;
        // The hang clock starts with the run, so a scanner that never writes progress is given up
        // on after hangMilliseconds too.
        auto lastChange = juce::Time::getMillisecondCounter();
        bool cancelled = false;
        bool hung = false;
        while (!process.hasEnded())
        {
            if (stopRequested())
            {
                cancelled = true;
                break;
            }
            const auto progress = PluginListFiles::readProgress(files.progress);
            const auto now = juce::Time::getMillisecondCounter();
            // A changed line restarts the hang clock; the counter is unsigned, so the difference
            // stays right when it wraps.
            if (progress != lastProgress)
            {
                lastProgress = progress;
                lastChange = now;
                if (progress.startsWith(PluginListFiles::scanningPrefix))
                    report(progress.fromFirstOccurrenceOf(PluginListFiles::scanningPrefix, false, false));
            }
            else if (int(now - lastChange) > hangMilliseconds)
            {
                hung = true;
                break;
            }
            juce::Thread::sleep(pollMilliseconds);
        }

        if (cancelled)
        {
            process.kill();
            outcome = Outcome::cancelled;
            break;
        }
        if (hung)
            process.kill();

        const auto ending = process.ending();
        const auto progress = PluginListFiles::readProgress(files.progress);
        // A scanner that refuses its command line has not begun to scan.
        if (!hung && !ending.signalled && ending.code == 1 && !files.progress.existsAsFile())
        {
            outcome = Outcome::usageError;
            break;
        }
        // Success is a clean exit after "DONE": a plug-in may also end the process with status 0.
        if (!hung && !ending.signalled && ending.code == 0 && progress == PluginListFiles::doneLine)
        {
            takeOver(list);
            outcome = Outcome::finished;
            break;
        }
        // A crash while the file reads "SCANNING: Foo" reports "Skipping: Foo".
        if (progress.startsWith(PluginListFiles::scanningPrefix))
            report("Skipping: " +
                   progress.fromFirstOccurrenceOf(PluginListFiles::scanningPrefix, false, false));
        // Keeps what the crashed run wrote; an output file that is missing or cut off leaves the
        // list as it was.
        takeOver(list);
    }

    // Also reached after a cancel, a start failure or a usage error.
    removeScanFiles();
    return outcome;
}

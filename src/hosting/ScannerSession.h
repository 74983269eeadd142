#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// A scan through LudraScanner, without any window: runs the scanner until it finishes, restarting
// it after each crash or hang (the scanner skips what crashed it), and takes its output over into
// the list. Runs on any thread.
class ScannerSession
{
  public:
    struct Files
    {
        juce::File scanner;
        juce::File output;
        juce::File progress;
        juce::File deadPedal;
    };

    enum class Outcome
    {
        finished,      // a run reached "DONE"
        gaveUp,        // every allowed run crashed
        usageError,    // the scanner refused its command line: restarting can't help
        couldNotStart, // no process could be made
        cancelled      // asked to stop; the running scanner was killed
    };

    explicit ScannerSession(Files files);

    // Runs of the scanner in one scan.
    int maxRuns = 50;
    // How often the progress file is read.
    int pollMilliseconds = 200;
    // A run whose progress file has not changed for this long hangs: it is killed and counts as a
    // crash.
    int hangMilliseconds = 60000;

    // status gets the name of the plug-in being examined ("Skipping: name" after a crash);
    // shouldStop is asked between polls. The scan files are gone afterwards.
    Outcome run(juce::KnownPluginList& list, const std::function<void(const juce::String&)>& status,
                const std::function<bool()>& shouldStop);

    // The runs the last scan made.
    int runsMade() const { return runs; }

  private:
    void takeOver(juce::KnownPluginList& list) const;

    Files files;
    int runs = 0;
};

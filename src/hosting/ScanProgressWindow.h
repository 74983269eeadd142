#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The modal window shown while a scan runs on its own thread: the title "Scanning plugin:" and a
// status line, no progress bar and no cancel button.
class ScanProgressWindow : public juce::ThreadWithProgressWindow
{
  public:
    // scan gets the window's status setter and its exit request.
    using Scan =
        std::function<void(const std::function<void(const juce::String&)>&, const std::function<bool()>&)>;

    explicit ScanProgressWindow(Scan scanToRun);

    void run() override;

  private:
    Scan scan;
};

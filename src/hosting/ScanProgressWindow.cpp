/*
 * Runs the given scan on the window's thread, handing it the status setter and exit check.
 */
#include "hosting/ScanProgressWindow.h"

ScanProgressWindow::ScanProgressWindow(Scan scanToRun)
    : ThreadWithProgressWindow("Scanning plugin:", false, false), scan(std::move(scanToRun))
{
}

void ScanProgressWindow::run()
{
    scan([this](const juce::String& text) { setStatusMessage(text); }, [this] { return threadShouldExit(); });
}

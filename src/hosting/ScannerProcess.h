#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// A LudraScanner child process. Its standard streams go to /dev/null, so a chatty scanner can never
// block on a full pipe, and it is waited for here, so a death by a signal is seen as such (the
// framework's child process reports exit code 0 for it).
class ScannerProcess
{
  public:
    struct Ending
    {
        bool signalled = false;
        int code = 0; // the exit status, or the signal number
    };

    ScannerProcess() = default;
    ~ScannerProcess(); // kills a child that still runs
    ScannerProcess(const ScannerProcess&) = delete;
    ScannerProcess& operator=(const ScannerProcess&) = delete;

    // Starts program with the arguments; false when no process could be made. A program that cannot
    // be executed ends at once with status 255.
    bool start(const juce::String& program, const juce::StringArray& arguments);

    // Reaps the child without blocking; true once it has ended.
    bool hasEnded();
    Ending ending() const { return result; }

    // Signal 9, then waits for the child to be gone.
    void kill();

  private:
    pid_t pid = -1;
    Ending result;
};

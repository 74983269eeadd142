#pragma once

#include <juce_core/juce_core.h>

// One scan at a time, across every running instance, writes the dead-pedal file and the known
// list: two at once would blacklist the plug-in the other is examining and delete each other's
// entries. The lock is an exclusive flock() on a file in the list folder, so the system drops it
// when its holder ends, crashes included.
class ScanLock
{
  public:
    explicit ScanLock(juce::File lockFile);
    ~ScanLock();
    ScanLock(const ScanLock&) = delete;
    ScanLock& operator=(const ScanLock&) = delete;

    // True once this object holds the lock; never blocks. False as well when the file cannot be
    // opened.
    bool tryAcquire();

  private:
    juce::File file;
    int descriptor = -1;
    bool locked = false;
};

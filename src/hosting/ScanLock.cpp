#include "hosting/ScanLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ScanLock::ScanLock(juce::File lockFile) : file(std::move(lockFile)) {}

ScanLock::~ScanLock()
{
    if (descriptor >= 0)
        ::close(descriptor); // also releases the lock
}

bool ScanLock::tryAcquire()
{
    if (locked)
        return true;
    if (descriptor < 0)
    {
        file.getParentDirectory().createDirectory();
        // Close-on-exec: the scanner process must not carry the lock beyond its parent's scan.
        descriptor = ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return false;
    }
    locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    return locked;
}

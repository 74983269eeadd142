#include "OutputFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Paths of the temporary files in use, readable from a signal handler: a slot is claimed, its path
// written, then marked ready; the handler only reads ready slots.
constexpr int maxTemporaries = 64;
constexpr size_t maxPath = 4096;
enum SlotState : int
{
    freeSlot,
    claimedSlot,
    readySlot
};
std::array<std::atomic<int>, maxTemporaries> slotState{};
char slotPath[maxTemporaries][maxPath];
// Threads between creating a temporary file and registering it; the handler waits for them, so a
// file created just before the signal is still removed.
std::atomic<int> creating{0};
constexpr int terminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Allocates nothing: it runs while termination signals wait.
int registerTemporary(const std::string& path)
{
    if (path.size() >= maxPath)
        return -1;
    for (int i = 0; i < maxTemporaries; ++i)
    {
        int expected = freeSlot;
        if (!slotState[size_t(i)].compare_exchange_strong(expected, claimedSlot))
            continue;
        std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
        slotState[size_t(i)].store(readySlot);
        return i;
    }
    return -1;
}

void unregisterTemporary(int slot)
{
    if (slot >= 0)
        slotState[size_t(slot)].store(freeSlot);
}

extern "C" void removeTemporariesAndDie(int signalNumber)
{
    while (creating.load() > 0)
    {
    }
    for (int i = 0; i < maxTemporaries; ++i)
        if (slotState[size_t(i)].load() == readySlot)
            ::unlink(slotPath[i]);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Copies a finished temporary file into an open descriptor.
bool copyInto(const juce::File& from, int fd)
{
    juce::FileInputStream in(from);
    if (!in.openedOk())
        return false;
    char chunk[65536];
    for (;;)
    {
        const int got = in.read(chunk, sizeof(chunk));
        if (got <= 0)
            return got == 0;
        if (!writeAll(fd, chunk, size_t(got)))
            return false;
    }
}
} // namespace

FileIdentity FileIdentity::of(const juce::String& path)
{
    struct stat info
    {
    };
    FileIdentity id;
    if (path != "-" && ::stat(path.toRawUTF8(), &info) == 0)
    {
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.valid = true;
    }
    return id;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile()
{
    stream.reset();
    if (temporary != juce::File())
        temporary.deleteFile();
    unregisterTemporary(slot);
}

void OutputFile::installCleanupHandlers()
{
    for (const int s : terminationSignals)
        ::signal(s, removeTemporariesAndDie);
}

bool OutputFile::open(const juce::String& path, juce::String& reason)
{
    toStandardOutput = path == "-";
    juce::File file;
    if (!toStandardOutput)
    {
        file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        // Follow links to what they name, so the link itself stays.
        for (int hops = 0; file.isSymbolicLink() && hops < 40; ++hops)
            file = file.getLinkedTarget();
        if (file.isSymbolicLink())
        {
            reason = "too many levels of symbolic links";
            return false;
        }
        if (file.isDirectory())
        {
            reason = "it is a folder";
            return false;
        }
        if (!file.getParentDirectory().isDirectory())
        {
            reason = "its folder does not exist";
            return false;
        }
        struct stat info
        {
        };
        writeThrough = ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG(info.st_mode);
    }
    destination = file;

    // Beside the target when it is replaced by a rename, else in the temporary folder.
    const bool beside = !toStandardOutput && !writeThrough;
    const juce::File folder =
        beside ? file.getParentDirectory() : juce::File::getSpecialLocation(juce::File::tempDirectory);
    const auto base = "." + (beside ? file.getFileName() : juce::String("ludra-convert")) + ".part-";
    // The framework's shared Random is not safe for batch workers naming files at once.
    std::random_device randomBits;
    sigset_t termination, previous;
    sigemptyset(&termination);
    for (const int s : terminationSignals)
        sigaddset(&termination, s);
    int error = 0;
    for (int attempt = 0; attempt < 100 && temporary == juce::File(); ++attempt)
    {
        const auto candidate = folder.getChildFile(base + juce::String::toHexString(int(randomBits())));
        const auto candidatePath = candidate.getFullPathName().toStdString();
        // Created and registered with this thread's termination signals held back.
        ::pthread_sigmask(SIG_BLOCK, &termination, &previous);
        creating.fetch_add(1);
        const int fd = ::open(candidatePath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        error = errno;
        if (fd >= 0)
            slot = registerTemporary(candidatePath);
        creating.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (fd >= 0)
        {
            ::close(fd);
            temporary = candidate;
        }
        else if (error != EEXIST)
            break;
    }
    if (temporary == juce::File())
    {
        reason = juce::String("cannot create a file in ") + folder.getFullPathName() + ": " +
                 juce::String(std::strerror(error));
        return false;
    }
    stream = std::make_unique<juce::FileOutputStream>(temporary);
    if (!stream->openedOk())
    {
        reason = stream->getStatus().getErrorMessage();
        stream.reset();
        return false;
    }
    return true;
}

bool OutputFile::commit(juce::String& reason)
{
    if (stream != nullptr)
    {
        stream->flush();
        const bool ok = stream->getStatus().wasOk();
        stream.reset();
        if (!ok)
        {
            reason = "write failed";
            return false;
        }
    }
    bool ok = false;
    if (toStandardOutput)
        ok = copyInto(temporary, STDOUT_FILENO);
    else if (writeThrough)
    {
        const int fd = ::open(destination.getFullPathName().toRawUTF8(), O_WRONLY);
        ok = fd >= 0 && copyInto(temporary, fd);
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
    }
    else
    {
        // A replaced file keeps its permissions.
        struct stat info
        {
        };
        if (::stat(destination.getFullPathName().toRawUTF8(), &info) == 0)
            ::chmod(temporary.getFullPathName().toRawUTF8(), info.st_mode & 07777);
        ok =
            ::rename(temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0;
        if (ok)
            temporary = juce::File();
    }
    if (!ok)
        reason = std::strerror(errno);
    return ok;
}

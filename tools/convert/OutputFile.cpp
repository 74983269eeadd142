#include "OutputFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Paths of the named temporary files in use, readable from a signal handler: a slot is claimed, its
// path written, then marked ready; the handler only reads ready slots.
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
// file created just before the signal is still removed. Not for itself: a fault inside that section
// (SIGSEGV, SIGABRT) runs the handler on the very thread it would wait for.
std::atomic<int> creating{0};
thread_local bool creatingHere = false;
// The longest the handler waits for another thread's section, which takes microseconds.
constexpr long maxCreatingWaitNanoseconds = 1000L * 1000 * 1000;
constexpr int terminationSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1,
                                      SIGUSR2, SIGSEGV, SIGBUS, SIGABRT, SIGFPE,  SIGILL};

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
    OutputFile::removeTemporaries();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

bool writeAll(int fd, const char* data, size_t size, int& error)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Holds the termination signals back while a temporary file is created and registered.
class SignalsHeld
{
  public:
    SignalsHeld()
    {
        sigset_t termination;
        sigemptyset(&termination);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2})
            sigaddset(&termination, s);
        ::pthread_sigmask(SIG_BLOCK, &termination, &previous);
        creatingHere = true;
        creating.fetch_add(1);
    }
    ~SignalsHeld()
    {
        creating.fetch_sub(1);
        creatingHere = false;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous{};
};

juce::String errorText(int error)
{
    return std::strerror(error != 0 ? error : EIO);
}

// A named temporary file: ".NAME.part-PID-RANDOM", by which a later run knows its own stale ones.
juce::String temporaryName(const juce::File& destination)
{
    // The framework's shared Random is not safe for batch workers naming files at once.
    std::random_device randomBits;
    return "." + destination.getFileName() + ".part-" + juce::String(int(::getpid())) + "-" +
           juce::String::toHexString(int(randomBits()));
}

bool isHex(const std::string& text)
{
    return !text.empty() && text.size() <= 8 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Whether `name` is one of this converter's temporary files, and the id of the process that wrote it
// (0 for ".NAME.part-RANDOM", which named no process).
bool isTemporaryName(const std::string& name, long& writer)
{
    const auto part = name.rfind(".part-");
    if (name.size() < 2 || name[0] != '.' || part == std::string::npos || part < 2)
        return false;
    const auto tail = name.substr(part + 6);
    const auto dash = tail.find('-');
    writer = 0;
    if (dash == std::string::npos)
        return isHex(tail);
    const auto pid = tail.substr(0, dash);
    if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos ||
        !isHex(tail.substr(dash + 1)))
        return false;
    writer = std::stol(pid);
    return writer > 0;
}

// Removes the temporary files a killed run left in `folder` (a SIGKILL, where the file system has no
// nameless files): only regular files of this user named as this converter names them, a day old,
// whose writer is no longer running. Each folder is looked at once per run.
void removeStaleTemporaries(const juce::File& folder)
{
    static std::mutex mutex;
    static std::set<std::string> seen;
    const auto path = folder.getFullPathName().toStdString();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!seen.insert(path).second)
            return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    const time_t dayAgo = ::time(nullptr) - 24 * 60 * 60;
    while (const dirent* entry = ::readdir(dir))
    {
        long writer = 0;
        struct stat info
        {
        };
        if (!isTemporaryName(entry->d_name, writer) ||
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_mtime > dayAgo)
            continue;
        if (writer > 0 && (::kill(pid_t(writer), 0) == 0 || errno != ESRCH))
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}
} // namespace

// Writes to a descriptor the OutputFile owns, through a buffer; the first error is kept for commit().
// A descriptor that can't seek (a pipe) takes the output strictly in order.
class OutputFile::DescriptorStream : public juce::OutputStream
{
  public:
    DescriptorStream(OutputFile& owner, int fd) : owner(owner), fd(fd)
    {
        base = ::lseek(fd, 0, SEEK_CUR);
        seekable = base >= 0;
        // Until markWavLengthsOpen() or the end: small outputs are written whole.
        holding = !seekable;
        owner.openStream = this;
    }
    ~DescriptorStream() override
    {
        holding = false;
        drain();
        owner.openStream = nullptr;
    }

    void flush() override
    {
        if (!holding)
            drain();
    }
    bool setPosition(juce::int64 newPosition) override
    {
        if (newPosition == position)
            return true;
        if (!seekable || holding || !drain() || ::lseek(fd, base + newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, size_t size) override
    {
        if (owner.writeError != 0)
            return false;
        pending.append(static_cast<const char*>(data), size);
        position += juce::int64(size);
        return holding || pending.size() < bufferSize || drain();
    }

    // Keeps what is written in memory until the WAV header is patched.
    bool holding = false;
    std::string pending;
    bool seekable = false;

    bool drain()
    {
        if (pending.empty() || owner.writeError != 0)
            return owner.writeError == 0;
        int error = 0;
        const bool ok = writeAll(fd, pending.data(), pending.size(), error);
        pending.clear();
        if (!ok)
            owner.writeError = error;
        return ok;
    }

  private:
    static constexpr size_t bufferSize = 1 << 16;
    OutputFile& owner;
    int fd;
    off_t base = 0;
    juce::int64 position = 0;
};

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
    if (ownsDescriptor && descriptor >= 0)
        ::close(descriptor);
}

void OutputFile::installCleanupHandlers()
{
    for (const int s : terminationSignals)
        ::signal(s, removeTemporariesAndDie);
}

void OutputFile::removeTemporaries()
{
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (!creatingHere && creating.load() > 0 && ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 &&
           (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
               maxCreatingWaitNanoseconds)
    {
    }
    for (int i = 0; i < maxTemporaries; ++i)
        if (slotState[size_t(i)].load() == readySlot)
            ::unlink(slotPath[i]);
}

bool OutputFile::open(const juce::String& path, juce::String& reason)
{
    toStandardOutput = path == "-";
    if (toStandardOutput)
    {
        descriptor = STDOUT_FILENO;
        stream = std::make_unique<DescriptorStream>(*this, descriptor);
        return true;
    }
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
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
    destination = file;
    struct stat info
    {
    };
    writeThrough = ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG(info.st_mode);
    if (writeThrough)
    {
        descriptor = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0)
        {
            reason = errorText(errno);
            return false;
        }
        ownsDescriptor = true;
        stream = std::make_unique<DescriptorStream>(*this, descriptor);
        return true;
    }
    removeStaleTemporaries(file.getParentDirectory());
    if (!openTemporary(file.getParentDirectory(), reason))
        return false;
    ownsDescriptor = true;
    stream = std::make_unique<DescriptorStream>(*this, descriptor);
    return true;
}

bool OutputFile::openTemporary(const juce::File& folder, juce::String& reason)
{
    const auto folderPath = folder.getFullPathName().toStdString();
#ifdef O_TMPFILE
    descriptor = ::open(folderPath.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (descriptor >= 0)
    {
        nameless = true;
        return true;
    }
    // Only a file system without nameless files falls back; other errors are the folder's.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        reason = "cannot create a file in " + folder.getFullPathName() + ": " + errorText(errno);
        return false;
    }
#endif
    int error = 0;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        const auto candidate = folder.getChildFile(temporaryName(destination));
        const auto candidatePath = candidate.getFullPathName().toStdString();
        {
            const SignalsHeld held;
            descriptor = ::open(candidatePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            error = errno;
            if (descriptor >= 0)
                slot = registerTemporary(candidatePath);
        }
        if (descriptor >= 0)
            temporary = candidate;
        else if (error != EEXIST)
            break;
    }
    if (descriptor < 0)
    {
        reason = "cannot create a file in " + folder.getFullPathName() + ": " + errorText(error);
        return false;
    }
    return true;
}

juce::String OutputFile::failure() const
{
    return writeError != 0 ? errorText(writeError) : juce::String("write failed");
}

void OutputFile::markWavLengthsOpen()
{
    if (openStream == nullptr)
        return;
    if (openStream->seekable)
    {
        openStream->flush();
        return;
    }
    // RIFF size at 4; the header ends with the data chunk's id and size.
    auto& header = openStream->pending;
    if (header.size() >= 44 && header.compare(0, 4, "RIFF") == 0 &&
        header.compare(header.size() - 8, 4, "data") == 0)
    {
        std::memset(&header[4], 0xFF, 4);
        std::memset(&header[header.size() - 4], 0xFF, 4);
    }
    openStream->holding = false;
    openStream->flush();
}

bool OutputFile::commit(juce::String& reason)
{
    stream.reset();
    if (writeError != 0)
    {
        reason = errorText(writeError);
        return false;
    }
    if (toStandardOutput)
        return true;
    if (writeThrough)
    {
        const int fd = descriptor;
        descriptor = -1;
        if (::close(fd) != 0)
        {
            reason = errorText(errno);
            return false;
        }
        return true;
    }
    const auto target = destination.getFullPathName().toStdString();
    // A replaced file keeps its permissions.
    struct stat info
    {
    };
    if (::stat(target.c_str(), &info) == 0)
        ::fchmod(descriptor, info.st_mode & 07777);
    // On the disk before it has the name: a crash of the machine just after must not leave an empty or
    // partial file where the old one was.
    if (::fsync(descriptor) != 0)
    {
        reason = errorText(errno);
        return false;
    }
    bool ok = true;
    int error = 0;
    if (nameless)
    {
        const auto self = "/proc/self/fd/" + std::to_string(descriptor);
        // A new name is linked at once; an existing file is replaced by a rename of a second link,
        // which a SIGKILL in the microseconds between the two calls would leave.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            error = errno;
            ok = false;
            if (error == EEXIST)
            {
                const auto aside = destination.getParentDirectory()
                                       .getChildFile(temporaryName(destination))
                                       .getFullPathName()
                                       .toStdString();
                const SignalsHeld held;
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) == 0)
                {
                    slot = registerTemporary(aside);
                    ok = ::rename(aside.c_str(), target.c_str()) == 0;
                    error = errno;
                    if (!ok)
                        ::unlink(aside.c_str());
                    unregisterTemporary(slot);
                    slot = -1;
                }
                else
                    error = errno;
            }
        }
    }
    else
    {
        ok = ::rename(temporary.getFullPathName().toRawUTF8(), target.c_str()) == 0;
        error = errno;
        if (ok)
            temporary = juce::File();
    }
    if (!ok)
        reason = errorText(error);
    return ok;
}

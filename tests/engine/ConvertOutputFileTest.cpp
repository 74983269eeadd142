// OutputFile in process: what reaches the disk before a finished output takes its name, and a crash
// while it does so. The test program stands in for the C library's fsync, linkat and rename, to see
// their order and to fault inside them; each passes on to the real one.
#include "ConvertRun.h"
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex callsMutex;
std::vector<std::string> calls;
std::atomic<bool> recording{false};
// The signal a rename raises, for the child of a test; 0: none.
std::atomic<int> faultInRename{0};

void record(const std::string& call)
{
    if (!recording.load())
        return;
    const std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(call);
}

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int fsync(int fd)
{
    record("fsync");
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    record(std::string("link ") + to);
    static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(fromFolder, from, toFolder, to, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    if (const int signal = faultInRename.load(); signal != 0)
        ::raise(signal);
    record(std::string("rename ") + to);
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

namespace
{
using namespace convertrun;

bool writeOutput(const juce::File& file, const char* text, juce::String& reason)
{
    OutputFile output;
    return output.open(file.getFullPathName(), reason) &&
           output.stream->writeText(text, false, false, nullptr) && output.commit(reason);
}
} // namespace

TEST(ConvertOutputFile, IsOnTheDiskBeforeItTakesItsName)
{
    TempFolder temp;
    const auto fresh = temp / "fresh.mid", existing = temp / "existing.mid";
    ASSERT_TRUE(existing.replaceWithText("old"));
    for (const auto& file : {fresh, existing})
    {
        SCOPED_TRACE(file.getFileName());
        {
            const std::lock_guard<std::mutex> lock(callsMutex);
            calls.clear();
        }
        recording = true;
        juce::String reason;
        const bool written = writeOutput(file, "new", reason);
        recording = false;
        ASSERT_TRUE(written) << reason;
        EXPECT_EQ(file.loadFileAsString(), "new");
        const std::lock_guard<std::mutex> lock(callsMutex);
        // The call that gives the output its name, a link or the rename of a link beside it, is the
        // last; the data is synced before any.
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(juce::String(calls.back()).endsWith(file.getFullPathName())) << calls.back();
        EXPECT_EQ(calls.front(), "fsync");
    }
}

TEST(ConvertOutputFile, AFaultWhileItTakesItsNameEndsTheRun)
{
    TempFolder temp;
    const auto existing = temp / "existing.mid";
    for (const int signal : {SIGSEGV, SIGABRT})
    {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(existing.replaceWithText("old"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            OutputFile::installCleanupHandlers();
            // Replacing a file renames a second link into place with the termination signals held.
            faultInRename = signal;
            juce::String reason;
            writeOutput(existing, "new", reason);
            ::_exit(0);
        }
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 1000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "still running 10 s after the fault";
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(existing.loadFileAsString(), "old");
        // The second link, made for the rename, is removed as the process dies.
        EXPECT_EQ(temp.dir.getFile().getNumberOfChildFiles(juce::File::findFiles, "*part*"), 0);
    }
}

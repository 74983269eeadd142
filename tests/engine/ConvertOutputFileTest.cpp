// OutputFile in process: what reaches the disk before a finished output takes its name. The test
// program stands in for the C library's fsync, linkat and rename, to see their order; each passes on
// to the real one.
#include "ConvertRun.h"
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex callsMutex;
std::vector<std::string> calls;
std::atomic<bool> recording{false};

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

TEST(OutputFile, IsOnTheDiskBeforeItTakesItsName)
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

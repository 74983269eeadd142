#include "LibraryMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
// Where this thread's library text goes; nullptr: through to descriptor 2.
thread_local std::string* capturing = nullptr;
// A library that prints without end is not kept in memory.
constexpr size_t maxCaptured = 16384;

ssize_t writeText(void*, const char* data, size_t size)
{
    if (capturing != nullptr)
    {
        capturing->append(data, std::min(size, maxCaptured - std::min(maxCaptured, capturing->size())));
        return ssize_t(size);
    }
    for (size_t done = 0; done < size;)
    {
        const auto written = ::write(STDERR_FILENO, data + done, size - done);
        if (written <= 0)
            break;
        done += size_t(written);
    }
    return ssize_t(size);
}
} // namespace

namespace LibraryMessages
{
void install()
{
    cookie_io_functions_t functions{};
    functions.write = writeText;
    FILE* stream = ::fopencookie(nullptr, "w", functions);
    if (stream == nullptr)
        return;
    // Unbuffered: each write happens on the writing thread, within its call.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // std::cerr keeps the stream it was made with.
    stderr = stream;
}

Capture::Capture() : outer(capturing)
{
    capturing = &text;
}

Capture::~Capture()
{
    capturing = outer;
}

juce::StringArray Capture::takeLines()
{
    juce::StringArray lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.add(juce::String::fromUTF8(text.data() + start, int(end - start)).trim());
    text.erase(0, start);
    lines.removeEmptyStrings();
    return lines;
}

juce::String decoderLine(const juce::String& line)
{
    // "[src/libmpg123/parse.c:do_readahead():1140] warning: ..." names its source first.
    auto text = line.startsWithChar('[') ? line.fromFirstOccurrenceOf("] ", false, false) : line;
    if (text.startsWithIgnoreCase("note:"))
        return {};
    if (text.contains("Xing stream size"))
        return "its length header (Xing) does not match its size: the file is cut short or has something "
               "appended";
    if (text.contains("one-frame stream"))
        return "the decoder found one frame of MP3 audio and no next one";
    for (const char* prefix : {"warning: ", "error: ", "Warning: ", "Error: "})
        if (text.startsWith(prefix))
            text = text.substring(int(std::strlen(prefix)));
    return "the decoder reported: " + text;
}
} // namespace LibraryMessages

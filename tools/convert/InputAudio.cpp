#include "InputAudio.h"

#include "LibraryMessages.h"
#include "StallWatch.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::String durationText(double seconds)
{
    char text[48];
    if (seconds >= 3600.0)
        std::snprintf(text, sizeof(text), "%.1f hours", seconds / 3600.0);
    else if (seconds >= 60.0)
        std::snprintf(text, sizeof(text), "%.1f minutes", seconds / 60.0);
    else
        std::snprintf(text, sizeof(text), "%.3f s", seconds);
    return text;
}

uint32_t readLE(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t readBE(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool readAt(juce::InputStream& in, int64_t position, uint8_t* destination, int count)
{
    return in.setPosition(position) && in.read(destination, count) == count;
}

void putLE(juce::MemoryOutputStream& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte(char((value >> (8 * i)) & 0xFF));
}

void putBE(juce::MemoryOutputStream& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte(char((value >> (8 * i)) & 0xFF));
}

juce::String chunkName(const uint8_t* id)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name << (id[i] >= 0x20 && id[i] < 0x7F ? juce::String::charToString(juce::juce_wchar(id[i]))
                                               : juce::String("?"));
    return "'" + name + "'";
}

// Where a WAVE or AIFF file's audio data lies and the header that describes it, rebuilt from the
// checked chunks alone.
struct CleanLayout
{
    bool recognised = false;
    juce::MemoryBlock header;
    int64_t dataOffset = 0;
    uint64_t dataBytes = 0;
};

enum class Step
{
    next,
    stop,
    fail
};

// Calls visit(id, size, body offset, bytes after the chunk header) for each chunk after the 12-byte
// container header until it stops or fails, or the chunks run out. At most maxChunks chunks.
template <typename Visit>
bool walkChunks(juce::InputStream& in, int64_t length, bool bigEndian, juce::String& error, Visit&& visit)
{
    int64_t position = 12;
    uint8_t header[8];
    for (int count = 0; position + 8 <= length; ++count)
    {
        if (count >= InputAudio::maxChunks)
        {
            error = "more than " + juce::String(InputAudio::maxChunks) + " chunks";
            return false;
        }
        if (!readAt(in, position, header, 8))
        {
            error = "it could not be read";
            return false;
        }
        const uint32_t size = bigEndian ? readBE(header + 4, 4) : readLE(header + 4, 4);
        const int64_t body = position + 8;
        const Step step = visit(header, size, body, length - body);
        if (step == Step::stop)
            return true;
        if (step == Step::fail)
            return false;
        position = body + int64_t(size) + (size & 1);
    }
    return true;
}

juce::String oversizeError(const uint8_t* id, uint32_t size, int64_t remaining)
{
    return "its " + chunkName(id) + " chunk declares " + juce::String(juce::int64(size)) + " bytes where " +
           juce::String(juce::int64(remaining)) + " remain";
}

void warnTruncated(uint64_t declared, uint64_t available, uint32_t frameBytes, uint32_t rate,
                   juce::StringArray& warnings)
{
    if (frameBytes == 0 || rate == 0)
        return;
    warnings.add("the file is truncated: its header declares " +
                 durationText(double(declared / frameBytes) / double(rate)) + " of audio, it holds " +
                 durationText(double(available / frameBytes) / double(rate)) + "; converting what is there");
}

// The decoder's own words for it are "SF_INFO struct incomplete".
const char* const rateZero = "its header gives a sample rate of 0 Hz";

// What the format chunk of a container says of its samples.
struct SampleFormat
{
    uint32_t rate = 0; // 0: none read
    uint32_t frameBytes = 0;
    bool rateZero = false;
};

SampleFormat waveFormat(const uint8_t* fmt)
{
    const uint32_t rate = readLE(fmt + 4, 4);
    return {rate, readLE(fmt + 12, 2), rate == 0};
}

SampleFormat aiffFormat(const uint8_t* comm)
{
    SampleFormat format;
    const uint32_t bits = readBE(comm + 6, 2);
    format.frameBytes = readBE(comm, 2) * ((bits + 7) / 8);
    // 80-bit extended rate: exponent and the top 32 bits of the mantissa are enough (a rate outside them
    // is the decoder's to refuse).
    const int exponent = int(readBE(comm + 8, 2) & 0x7FFF) - 16383 - 31;
    format.rateZero = readBE(comm + 10, 4) == 0;
    if (!format.rateZero && exponent > -32 && exponent < 0)
        format.rate = readBE(comm + 10, 4) >> -exponent;
    return format;
}

void writeWaveHeader(const juce::MemoryBlock& format, uint64_t bytes, bool, juce::MemoryBlock& header)
{
    const uint64_t fmtChunk = 8 + format.getSize() + (format.getSize() & 1);
    const uint64_t riffSize = 4 + fmtChunk + 8 + bytes + (bytes & 1);
    const bool big = riffSize + 36 > 0xFFFFFFFFull;
    juce::MemoryOutputStream out(header, false);
    out.write(big ? "RF64" : "RIFF", 4);
    putLE(out, big ? 0xFFFFFFFFull : riffSize, 4);
    out.write("WAVE", 4);
    if (big)
    {
        out.write("ds64", 4);
        putLE(out, 28, 4);
        putLE(out, riffSize + 36, 8);
        putLE(out, bytes, 8);
        putLE(out, 0, 8);
        putLE(out, 0, 4);
    }
    out.write("fmt ", 4);
    putLE(out, format.getSize(), 4);
    out.write(format.getData(), format.getSize());
    if ((format.getSize() & 1) != 0)
        out.writeByte(0);
    out.write("data", 4);
    putLE(out, big ? 0xFFFFFFFFull : bytes, 4);
}

void writeAiffHeader(const juce::MemoryBlock& common, uint64_t bytes, bool compressed,
                     juce::MemoryBlock& header)
{
    const uint64_t commChunk = 8 + common.getSize() + (common.getSize() & 1);
    const uint64_t formSize = 4 + (compressed ? 12 : 0) + commChunk + 16 + bytes + (bytes & 1);
    juce::MemoryOutputStream out(header, false);
    out.write("FORM", 4);
    putBE(out, std::min<uint64_t>(formSize, 0xFFFFFFFFull), 4);
    out.write(compressed ? "AIFC" : "AIFF", 4);
    if (compressed)
    {
        out.write("FVER", 4);
        putBE(out, 4, 4);
        putBE(out, 0xA2805140u, 4);
    }
    out.write("COMM", 4);
    putBE(out, common.getSize(), 4);
    out.write(common.getData(), common.getSize());
    if ((common.getSize() & 1) != 0)
        out.writeByte(0);
    out.write("SSND", 4);
    putBE(out, bytes + 8, 4);
    putBE(out, 0, 8);
}

// How a family of containers lays out its chunks: a WAVE file (RIFF, RF64, BW64) or an AIFF/AIFF-C one.
struct ContainerRules
{
    bool bigEndian;
    // The chunk that describes the samples, its name in messages and its least size.
    const char* formatId;
    const char* formatName;
    uint32_t minFormatBytes;
    // The chunk of the samples and its name in messages; AIFF's starts with an offset and a block size.
    const char* dataId;
    const char* dataName;
    bool dataPrefix;
    uint64_t maxDataBytes;
    SampleFormat (*sampleFormat)(const uint8_t* format);
    // `variant`: AIFF-C for AIFF.
    void (*writeHeader)(const juce::MemoryBlock& format, uint64_t bytes, bool variant,
                        juce::MemoryBlock& header);
};

// clang-format off
const ContainerRules waveRules{false, "fmt ", "format", 16, "data", "data",       false, ~uint64_t(0),
                               waveFormat, writeWaveHeader};
const ContainerRules aiffRules{true,  "COMM", "common", 18, "SSND", "sound data", true,  0xFFFFFF00ull,
                               aiffFormat, writeAiffHeader};
// clang-format on

// Walks the chunks of a WAVE or AIFF file and describes a clean copy of it: its format chunk and its
// audio data, re-headed. A data chunk runs to the end of the file (is streamed) when its size is
// 0xFFFFFFFF in plain RIFF, or 0 in a file read from a pipe, whose writer could not go back to fill it
// in; in a file, size 0 is an empty data chunk. RF64 and BW64 give sizes of 0xFFFFFFFF in the ds64
// chunk. `variant`: RF64 or BW64 for WAVE, AIFF-C for AIFF.
bool cleanChunks(juce::InputStream& in, int64_t length, const ContainerRules& rules, bool variant,
                 bool fromPipe, CleanLayout& layout, juce::StringArray& warnings, juce::String& error)
{
    const bool rf64 = variant && !rules.bigEndian;
    juce::MemoryBlock format;
    uint64_t ds64DataBytes = 0;
    bool found = false, streamed = false;
    uint64_t declared = 0;
    const bool walked = walkChunks(
        in, length, rules.bigEndian, error,
        [&](const uint8_t* id, uint32_t size, int64_t body, int64_t remaining)
        {
            if (std::memcmp(id, rules.dataId, 4) == 0)
            {
                // Bytes of the chunk before the samples.
                uint64_t start = 0;
                if (rules.dataPrefix)
                {
                    uint8_t offsets[8];
                    if (size < 8 || remaining < 8 || !readAt(in, body, offsets, 8))
                    {
                        error = juce::String("its ") + rules.dataName + " chunk is cut short";
                        return Step::fail;
                    }
                    const uint32_t offset = readBE(offsets, 4);
                    if (offset > size - 8)
                    {
                        error = juce::String("its ") + rules.dataName + " starts after its chunk ends";
                        return Step::fail;
                    }
                    start = 8 + uint64_t(offset);
                }
                found = true;
                layout.dataOffset = body + int64_t(start);
                declared = (rf64 && size == 0xFFFFFFFFu) ? ds64DataBytes : size - start;
                streamed = !rules.bigEndian && ((size == 0 && fromPipe) || (!rf64 && size == 0xFFFFFFFFu));
                // Data that runs to the end of the file must come after the format.
                const bool runsOn = streamed || declared + start > uint64_t(remaining);
                if (runsOn && format.isEmpty())
                {
                    error = juce::String("no ") + rules.formatName + " chunk before the " + rules.dataName;
                    return Step::fail;
                }
                return format.isEmpty() && !runsOn ? Step::next : Step::stop;
            }
            if (int64_t(size) > remaining)
            {
                error = oversizeError(id, size, remaining);
                return Step::fail;
            }
            uint8_t field[16];
            if (rf64 && std::memcmp(id, "ds64", 4) == 0 && size >= 16 && readAt(in, body, field, 16))
                ds64DataBytes = uint64_t(readLE(field + 8, 4)) | (uint64_t(readLE(field + 12, 4)) << 32);
            else if (std::memcmp(id, rules.formatId, 4) == 0)
            {
                if (size < rules.minFormatBytes || size > 65536)
                {
                    error = juce::String("its ") + rules.formatName + " chunk has " +
                            juce::String(juce::int64(size)) + " bytes";
                    return Step::fail;
                }
                format.setSize(size);
                if (!in.setPosition(body) || in.read(format.getData(), int(size)) != int(size))
                {
                    error = "it could not be read";
                    return Step::fail;
                }
                if (found)
                    return Step::stop;
            }
            return Step::next;
        });
    if (!walked)
        return false;
    if (!found)
    {
        error = "no audio data in it (no data chunk)";
        return false;
    }
    if (format.isEmpty())
    {
        error = juce::String("no ") + rules.formatName + " chunk";
        return false;
    }
    const auto sample = rules.sampleFormat(static_cast<const uint8_t*>(format.getData()));
    if (sample.rateZero)
    {
        error = rateZero;
        return false;
    }
    const auto available = uint64_t(std::max<int64_t>(0, length - layout.dataOffset));
    if (!streamed && declared > available)
        warnTruncated(declared, available, sample.frameBytes, sample.rate, warnings);
    uint64_t bytes = std::min(streamed ? available : std::min(declared, available), rules.maxDataBytes);
    // Compressed AIFF-C frames are not what the common chunk's depth says.
    const bool compressed = variant && rules.bigEndian;
    if (!compressed && sample.frameBytes > 0)
        bytes -= bytes % sample.frameBytes;
    if (bytes == 0)
    {
        error = "it holds no audio";
        return false;
    }
    layout.dataBytes = bytes;
    rules.writeHeader(format, bytes, variant, layout.header);
    return true;
}

// Whether an Ogg file ends without its stream's last page: its final page is cut off, or is not
// marked as the end of the stream.
bool oggCutShort(juce::InputStream& in, int64_t length)
{
    uint8_t head[4];
    if (!readAt(in, 0, head, 4) || std::memcmp(head, "OggS", 4) != 0)
    {
        in.setPosition(0);
        return false;
    }
    // The largest page is 27 + 255 + 255 * 255 bytes.
    const int64_t start = std::max<int64_t>(0, length - 65536 - 512);
    std::vector<uint8_t> tail(size_t(length - start));
    const bool read = readAt(in, start, tail.data(), int(tail.size()));
    in.setPosition(0);
    if (!read)
        return false;
    for (size_t at = tail.size() >= 4 ? tail.size() - 3 : 0; at-- > 0;)
    {
        if (std::memcmp(&tail[at], "OggS", 4) != 0 || (at + 4 < tail.size() && tail[at + 4] != 0))
            continue;
        if (at + 27 > tail.size() || at + 27 + tail[at + 26] > tail.size())
            return true;
        size_t end = at + 27 + tail[at + 26];
        for (int s = 0; s < tail[at + 26]; ++s)
            end += tail[at + 27 + size_t(s)];
        return end > tail.size() || (tail[at + 5] & 0x04) == 0;
    }
    return false;
}

// Checks a WAVE or AIFF container and describes a clean copy of it; other containers are left to the
// decoder (layout.recognised false).
bool cleanContainer(juce::InputStream& in, bool fromPipe, CleanLayout& layout, juce::StringArray& warnings,
                    juce::String& error)
{
    const int64_t length = in.getTotalLength();
    uint8_t head[12];
    if (length < 12 || !readAt(in, 0, head, 12))
    {
        in.setPosition(0);
        return true;
    }
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    const bool form = std::memcmp(head, "FORM", 4) == 0;
    const bool aifc = form && std::memcmp(head + 8, "AIFC", 4) == 0;
    bool ok = true;
    if ((riff || rf64) && std::memcmp(head + 8, "WAVE", 4) == 0)
    {
        layout.recognised = true;
        ok = cleanChunks(in, length, waveRules, rf64, fromPipe, layout, warnings, error);
    }
    else if (form && (aifc || std::memcmp(head + 8, "AIFF", 4) == 0))
    {
        layout.recognised = true;
        ok = cleanChunks(in, length, aiffRules, aifc, fromPipe, layout, warnings, error);
    }
    in.setPosition(0);
    return ok;
}

// The clean header followed by the original file's audio data, read on demand.
class SplicedStream : public juce::InputStream
{
  public:
    SplicedStream(std::unique_ptr<juce::InputStream> source, const CleanLayout& layout)
        : source(std::move(source)), header(layout.header), dataOffset(layout.dataOffset),
          total(int64_t(layout.header.getSize() + layout.dataBytes))
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        position = std::clamp<int64_t>(newPosition, 0, total);
        return true;
    }
    int read(void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*>(destination);
        int done = 0;
        const auto headerBytes = int64_t(header.getSize());
        while (done < maxBytes && position < total)
        {
            if (position < headerBytes)
            {
                const int n = int(std::min<int64_t>(maxBytes - done, headerBytes - position));
                std::memcpy(out + done, static_cast<const char*>(header.getData()) + position, size_t(n));
                done += n;
                position += n;
                continue;
            }
            const int64_t at = dataOffset + position - headerBytes;
            if (source->getPosition() != at && !source->setPosition(at))
                break;
            const int got =
                source->read(out + done, int(std::min<int64_t>(maxBytes - done, total - position)));
            if (got <= 0)
                break;
            done += got;
            position += got;
        }
        return done;
    }

  private:
    std::unique_ptr<juce::InputStream> source;
    juce::MemoryBlock header;
    int64_t dataOffset;
    int64_t total;
    int64_t position = 0;
};

// Bit depth kept for the rendered audio, and whether the samples are floating point.
void depthOf(int format, int& bits, bool& isFloat)
{
    isFloat = false;
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
        bits = 32;
        break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        bits = 32;
        isFloat = true;
        break;
    default:
        bits = 16;
        break;
    }
}

juce::String channelName(int index, int count)
{
    if (count == 2)
        return index == 0 ? "left" : "right";
    return "channel " + juce::String(index + 1) + " of " + juce::String(count);
}
} // namespace

// A decoder call under way: watched, and what the decoder prints is said in the converter's words.
class InputAudio::DecoderCall
{
  public:
    explicit DecoderCall(InputAudio& input)
        : input(input),
          busy(*input.watch, "decoding", InputAudio::stallSeconds, "a malformed file, or its source stalled")
    {
    }
    ~DecoderCall() { collect(); }
    // Adds what the decoder printed so far to the input's warnings.
    void collect()
    {
        for (const auto& line : capture.takeLines())
            if (const auto said = LibraryMessages::decoderLine(line); said.isNotEmpty())
                input.decoderWarnings.addIfNotAlreadyThere(said);
    }
    DecoderCall(const DecoderCall&) = delete;
    DecoderCall& operator=(const DecoderCall&) = delete;

  private:
    InputAudio& input;
    const StallWatch::Busy busy;
    LibraryMessages::Capture capture;
};

namespace
{
bool standardInputClosed = false;
} // namespace

void InputAudio::checkStandardInput()
{
    if (::fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF)
        return;
    standardInputClosed = true;
    // Write-only, so a read of descriptor 0 fails instead of reading another file opened there.
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDIN_FILENO)
    {
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
}

// libsndfile reads through the framework's stream, so a file and standard input take one path. The
// furthest position read is the decoder's progress.
struct InputAudio::Decoder
{
    std::unique_ptr<juce::InputStream> stream;
    SF_VIRTUAL_IO io{};
    SNDFILE* file = nullptr;
    StallWatch::Slot* watch = nullptr;
    int64_t furthest = 0;

    ~Decoder()
    {
        if (file != nullptr)
            sf_close(file);
    }

    static Decoder& of(void* user) { return *static_cast<Decoder*>(user); }

    bool open(SF_INFO& info)
    {
        io.get_filelen = [](void* user) -> sf_count_t { return of(user).stream->getTotalLength(); };
        io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& in = *of(user).stream;
            int64_t base = 0;
            if (whence == SEEK_CUR)
                base = in.getPosition();
            else if (whence == SEEK_END)
                base = in.getTotalLength();
            // A header's length field can ask for any offset, up to INT64_MAX.
            int64_t target = 0;
            if (__builtin_add_overflow(base, int64_t(offset), &target))
                target = offset > 0 ? std::numeric_limits<int64_t>::max() : 0;
            in.setPosition(std::clamp<int64_t>(target, 0, std::max<int64_t>(in.getTotalLength(), 0)));
            return in.getPosition();
        };
        io.read = [](void* destination, sf_count_t count, void* user) -> sf_count_t
        {
            auto& decoder = of(user);
            auto& in = *decoder.stream;
            sf_count_t total = 0;
            while (total < count)
            {
                const int chunk = int(std::min<sf_count_t>(count - total, 1 << 30));
                const int got = in.read(static_cast<char*>(destination) + total, chunk);
                if (got <= 0)
                    break;
                total += got;
            }
            if (const auto position = in.getPosition(); position > decoder.furthest)
            {
                decoder.furthest = position;
                if (decoder.watch != nullptr)
                    decoder.watch->progress();
            }
            return total;
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* user) -> sf_count_t { return of(user).stream->getPosition(); };
        file = sf_open_virtual(&io, SFM_READ, &info, this);
        return file != nullptr;
    }
};

InputAudio::InputAudio() = default;

InputAudio::~InputAudio()
{
    decoder.reset();
}

namespace
{
// Reads a descriptor that can't seek (standard input, a named pipe, a process substitution) to its end;
// the decoder needs to seek, so the bytes are held in memory. `source` names it in the error.
bool readWhole(int fd, const char* source, juce::MemoryBlock& bytes, juce::String& error)
{
    // Grown geometrically and read into directly, so the bytes are held once.
    size_t size = 0;
    for (;;)
    {
        if (bytes.getSize() - size < 65536)
            bytes.setSize(std::min<size_t>(std::max<size_t>(bytes.getSize() * 2, 1 << 20),
                                           size_t(InputAudio::maxStandardInputBytes) + 65536));
        const auto got = ::read(fd, static_cast<char*>(bytes.getData()) + size, 65536);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        size += size_t(got);
        if (int64_t(size) > InputAudio::maxStandardInputBytes)
        {
            error = "it holds more than " + juce::String(InputAudio::maxStandardInputBytes >> 30) +
                    " GiB, the most read from " + source + "; save it to a file and name the file instead";
            return false;
        }
    }
    bytes.setSize(size);
    return true;
}

juce::String openError(int error)
{
    if (error == ENOENT)
        return "no such file";
    if (error == ELOOP)
        return "its symbolic links form a loop (too many levels of symbolic links)";
    return std::strerror(error);
}
} // namespace

bool InputAudio::open(const juce::String& path, juce::String& error)
{
    if (watch == nullptr)
        watch = std::make_unique<StallWatch::Slot>(path == "-" ? juce::String("standard input")
                                                               : "'" + path + "'");
    // Standard input and pipes may come from a live recording: only their decoding is watched.
    juce::MemoryBlock bytes;
    if (path == "-")
    {
        if (standardInputClosed)
        {
            error = "it is closed";
            return false;
        }
        if (::isatty(STDIN_FILENO) != 0)
        {
            error = "it is a terminal; pipe a file into it or name the file";
            return false;
        }
        if (!readWhole(STDIN_FILENO, "standard input", bytes, error))
            return false;
        return openStream(std::make_unique<juce::MemoryInputStream>(std::move(bytes)), true, error);
    }
    struct stat info
    {
    };
    {
        const DecoderCall call(*this);
        if (::stat(path.toRawUTF8(), &info) != 0)
        {
            error = openError(errno);
            return false;
        }
    }
    if (S_ISDIR(info.st_mode))
    {
        error = "it is a folder";
        return false;
    }
    // A named pipe or `<(...)` is read whole, as standard input is; opening one waits for its writer.
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
    {
        const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
        {
            error = openError(errno);
            return false;
        }
        if (::isatty(fd) != 0)
        {
            ::close(fd);
            error = "it is a terminal; name a recording";
            return false;
        }
        const bool read = readWhole(fd, S_ISFIFO(info.st_mode) ? "a pipe" : "a device", bytes, error);
        ::close(fd);
        return read && openStream(std::make_unique<juce::MemoryInputStream>(std::move(bytes)), true, error);
    }
    const DecoderCall call(*this);
    auto stream =
        std::make_unique<juce::FileInputStream>(juce::File::getCurrentWorkingDirectory().getChildFile(path));
    if (!stream->openedOk())
    {
        error = stream->getStatus().getErrorMessage();
        return false;
    }
    return openStream(std::move(stream), false, error);
}

bool InputAudio::openMemory(juce::MemoryBlock bytes, juce::String& error)
{
    return openStream(std::make_unique<juce::MemoryInputStream>(std::move(bytes)), false, error);
}

bool InputAudio::openStream(std::unique_ptr<juce::InputStream> stream, juce::String& error)
{
    return openStream(std::move(stream), false, error);
}

bool InputAudio::openStream(std::unique_ptr<juce::InputStream> stream, bool fromPipe, juce::String& error)
{
    if (watch == nullptr)
        watch = std::make_unique<StallWatch::Slot>("the input");
    DecoderCall call(*this);
    warnings.clear();
    decoderWarnings.clear();
    decoder.reset();
    cutShort = false;
    CleanLayout layout;
    if (!cleanContainer(*stream, fromPipe, layout, warnings, error))
        return false;
    if (layout.recognised)
        stream = std::make_unique<SplicedStream>(std::move(stream), layout);
    else
        cutShort = oggCutShort(*stream, stream->getTotalLength());

    auto fresh = std::make_unique<Decoder>();
    fresh->stream = std::move(stream);
    fresh->watch = watch.get();
    SF_INFO info{};
    if (!fresh->open(info))
    {
        // The decoder's own account is the better one where it gave one ("File does not exist or is
        // not a regular file" is all libsndfile says of an MP3 file of one frame).
        call.collect();
        error = juce::String("not a readable audio file (") +
                (decoderWarnings.isEmpty() ? juce::String(sf_strerror(nullptr)) : decoderWarnings[0]) + ")";
        return false;
    }
    if (info.channels < 1 || info.channels > maxChannels)
    {
        error = juce::String(info.channels) + " channels; at most " + juce::String(maxChannels) + " are read";
        return false;
    }
    if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate)
    {
        error = "sample rate " + juce::String(info.samplerate) + " Hz is outside " +
                juce::String(minSampleRate) + " .. " + juce::String(maxSampleRate) + " Hz";
        return false;
    }
    if (info.frames <= 0)
    {
        error = "it holds no audio";
        return false;
    }
    sampleRate = info.samplerate;
    numChannels = info.channels;
    // The decoder says SF_COUNT_MAX for a length it does not know (a stream written to a pipe, an Ogg
    // file without its last page); no codec packs this many frames into a byte.
    const auto bytes = fresh->stream->getTotalLength();
    numFrames = info.frames == SF_COUNT_MAX || info.frames / maxFramesPerByte > bytes ? 0 : info.frames;
    depthOf(info.format, bitsPerSample, isFloat);
    decoder = std::move(fresh);
    channel = 0;
    channelText = channelName(0, numChannels);
    return true;
}

bool InputAudio::chooseChannel(const juce::String& choice, juce::String& error)
{
    if (choice == "mix")
    {
        channel = -1;
        channelText =
            numChannels == 1 ? "the only channel" : "mix of " + juce::String(numChannels) + " channels";
        return true;
    }
    int index = -1;
    if (choice == "left")
        index = 0;
    else if (choice == "right")
    {
        if (numChannels < 2)
        {
            error = "--channel right: the file is mono";
            return false;
        }
        index = 1;
    }
    else if (choice.isNotEmpty())
    {
        index = choice.getIntValue() - 1;
        if (index < 0 || index >= numChannels)
        {
            error = "--channel " + choice + ": the file has " + juce::String(numChannels) + " channel" +
                    (numChannels == 1 ? "" : "s");
            return false;
        }
    }
    if (index >= 0)
    {
        channel = index;
        channelText = numChannels == 1 ? "the only channel" : channelName(index, numChannels);
        return true;
    }

    // No choice: the loudest channel, unless it is within 3 dB of the first.
    channel = 0;
    channelText = numChannels == 1 ? "the only channel" : channelName(0, numChannels);
    if (numChannels == 1)
        return true;
    std::vector<double> energy(size_t(numChannels), 0.0);
    std::vector<float> frames(size_t(numChannels) * 4096);
    for (;;)
    {
        const DecoderCall call(*this);
        const auto got = sf_readf_float(decoder->file, frames.data(), 4096);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < numChannels; ++c)
            {
                const double x = frames[size_t(f * numChannels + c)];
                if (std::isfinite(x))
                    energy[size_t(c)] += x * x;
            }
    }
    if (!rewind())
    {
        error = "cannot read it twice";
        return false;
    }
    const auto loudest = int(std::max_element(energy.begin(), energy.end()) - energy.begin());
    if (energy[size_t(loudest)] > 2.0 * energy[0])
        channel = loudest;
    channelText = channelName(channel, numChannels) + (channel != 0 ? " (the loudest)" : "");
    return true;
}

bool InputAudio::rewind()
{
    const DecoderCall call(*this);
    // What is read again is counted again.
    nonFiniteSamples = 0;
    clippedSamples = 0;
    largestMagnitude = 0.0f;
    peak = 0.0f;
    return decoder != nullptr && sf_seek(decoder->file, 0, SEEK_SET) == 0;
}

int InputAudio::sanitise(float* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        float& x = samples[i];
        if (!std::isfinite(x))
        {
            x = 0.0f;
            ++nonFiniteSamples;
        }
        // A floating-point file can hold any value; one absurd sample would set the scale of the whole
        // analysis.
        const float magnitude = std::fabs(x);
        if (magnitude > 1.0f)
        {
            largestMagnitude = std::max(largestMagnitude, magnitude);
            ++clippedSamples;
            x = x > 0.0f ? 1.0f : -1.0f;
        }
        peak = std::max(peak, std::fabs(x));
    }
    return count;
}

int InputAudio::readMono(float* destination, int count)
{
    if (decoder == nullptr || count <= 0)
        return 0;
    const DecoderCall call(*this);
    const auto read = [&](float* frames)
    {
        const auto got = int(std::max<sf_count_t>(0, sf_readf_float(decoder->file, frames, count)));
        // The decoder stops early, without a word, where a compressed stream breaks off.
        if (got < count && sf_error(decoder->file) != SF_ERR_NO_ERROR)
            cutShort = true;
        return got;
    };
    if (numChannels == 1)
        return sanitise(destination, read(destination));
    interleaved.resize(size_t(count) * size_t(numChannels));
    const auto got = read(interleaved.data());
    for (int f = 0; f < got; ++f)
    {
        const float* frame = interleaved.data() + size_t(f) * size_t(numChannels);
        if (channel >= 0)
            destination[f] = frame[channel];
        else
        {
            float sum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                sum += frame[c];
            destination[f] = sum / float(numChannels);
        }
    }
    return sanitise(destination, got);
}

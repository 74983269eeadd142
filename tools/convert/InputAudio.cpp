#include "InputAudio.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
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

// What the container's header says about the audio data, read without decoding anything.
struct DataClaim
{
    bool found = false;
    bool streamed = false; // length left open by a writer that could not seek back
    int64_t offset = 0;
    uint64_t bytes = 0;
    uint32_t frameBytes = 0;
    uint32_t rate = 0;
};

// Calls visit(id, size, body offset) for each chunk after the 12-byte container header until it
// returns true or the chunks run out.
template <typename Visit>
void walkChunks(juce::InputStream& in, int64_t length, bool bigEndian, Visit&& visit)
{
    int64_t position = 12;
    uint8_t header[8];
    while (position + 8 <= length && readAt(in, position, header, 8))
    {
        const uint32_t size = bigEndian ? readBE(header + 4, 4) : readLE(header + 4, 4);
        if (visit(header, size, position + 8))
            return;
        position += 8 + int64_t(size) + (size & 1);
    }
}

// The data chunk of a RIFF, RF64 or BW64 WAVE file.
DataClaim walkWave(juce::InputStream& in, int64_t length, bool rf64)
{
    DataClaim claim;
    uint64_t ds64DataBytes = 0;
    walkChunks(in, length, false,
               [&](const uint8_t* id, uint32_t size, int64_t body)
               {
                   uint8_t field[16];
                   if (std::memcmp(id, "ds64", 4) == 0 && size >= 16 && readAt(in, body, field, 16))
                       ds64DataBytes =
                           uint64_t(readLE(field + 8, 4)) | (uint64_t(readLE(field + 12, 4)) << 32);
                   else if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16 && readAt(in, body, field, 16))
                   {
                       claim.rate = readLE(field + 4, 4);
                       claim.frameBytes = readLE(field + 12, 2);
                   }
                   else if (std::memcmp(id, "data", 4) == 0)
                   {
                       claim.found = true;
                       claim.offset = body;
                       claim.bytes = (rf64 && size == 0xFFFFFFFFu) ? ds64DataBytes : size;
                       claim.streamed = size == 0 || (!rf64 && size == 0xFFFFFFFFu);
                       return true;
                   }
                   return false;
               });
    return claim;
}

// The sound data chunk of an AIFF or AIFF-C file.
DataClaim walkAiff(juce::InputStream& in, int64_t length)
{
    DataClaim claim;
    walkChunks(in, length, true,
               [&](const uint8_t* id, uint32_t size, int64_t body)
               {
                   uint8_t comm[18];
                   if (std::memcmp(id, "COMM", 4) == 0 && size >= 18 && readAt(in, body, comm, 18))
                   {
                       const uint32_t bits = readBE(comm + 6, 2);
                       claim.frameBytes = readBE(comm, 2) * ((bits + 7) / 8);
                       // 80-bit extended rate: exponent and the top 32 bits of the mantissa are enough.
                       const int exponent = int(readBE(comm + 8, 2) & 0x7FFF) - 16383 - 31;
                       const uint32_t mantissa = readBE(comm + 10, 4);
                       if (exponent > -32 && exponent < 0)
                           claim.rate = mantissa >> -exponent;
                   }
                   else if (std::memcmp(id, "SSND", 4) == 0)
                   {
                       claim.found = true;
                       claim.offset = body + 8;
                       claim.bytes = size >= 8 ? size - 8 : 0;
                       return true;
                   }
                   return false;
               });
    return claim;
}

// Refuses a WAVE or AIFF file without audio data and warns when the header claims more than the file
// holds; other containers are left to the decoder.
bool checkContainer(juce::InputStream& in, juce::StringArray& warnings, juce::String& error)
{
    const int64_t length = in.getTotalLength();
    uint8_t head[12];
    if (length < 12 || !readAt(in, 0, head, 12))
        return true;
    DataClaim claim;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if ((riff || rf64) && std::memcmp(head + 8, "WAVE", 4) == 0)
        claim = walkWave(in, length, rf64);
    else if (std::memcmp(head, "FORM", 4) == 0 &&
             (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        claim = walkAiff(in, length);
    else
        return true;
    in.setPosition(0);

    if (!claim.found)
    {
        error = "no audio data in it (no data chunk)";
        return false;
    }
    const auto available = uint64_t(std::max<int64_t>(0, length - claim.offset));
    if (!claim.streamed && claim.bytes > available && claim.frameBytes > 0 && claim.rate > 0)
    {
        const double rate = claim.rate;
        warnings.add("the file is truncated: its header declares " +
                     durationText(double(claim.bytes / claim.frameBytes) / rate) + " of audio, it holds " +
                     durationText(double(available / claim.frameBytes) / rate) +
                     "; converting what is there");
    }
    return true;
}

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

// libsndfile reads through the framework's stream, so a file and standard input take one path.
struct InputAudio::Decoder
{
    std::unique_ptr<juce::InputStream> stream;
    SF_VIRTUAL_IO io{};
    SNDFILE* file = nullptr;

    ~Decoder()
    {
        if (file != nullptr)
            sf_close(file);
    }

    static juce::InputStream& of(void* user) { return *static_cast<Decoder*>(user)->stream; }

    bool open(SF_INFO& info)
    {
        io.get_filelen = [](void* user) -> sf_count_t { return of(user).getTotalLength(); };
        io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& in = of(user);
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
            auto& in = of(user);
            sf_count_t total = 0;
            while (total < count)
            {
                const int chunk = int(std::min<sf_count_t>(count - total, 1 << 30));
                const int got = in.read(static_cast<char*>(destination) + total, chunk);
                if (got <= 0)
                    break;
                total += got;
            }
            return total;
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* user) -> sf_count_t { return of(user).getPosition(); };
        file = sf_open_virtual(&io, SFM_READ, &info, this);
        return file != nullptr;
    }
};

InputAudio::InputAudio() = default;
InputAudio::~InputAudio() = default;

bool InputAudio::open(const juce::String& path, juce::String& error)
{
    if (path == "-")
    {
        juce::MemoryBlock bytes;
        char chunk[65536];
        for (;;)
        {
            const auto got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            bytes.append(chunk, size_t(got));
        }
        return openMemory(std::move(bytes), error);
    }
    const juce::File file(path);
    if (file.isDirectory())
    {
        error = "it is a folder";
        return false;
    }
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
    {
        error = file.exists() ? stream->getStatus().getErrorMessage() : juce::String("no such file");
        return false;
    }
    return openStream(std::move(stream), error);
}

bool InputAudio::openMemory(juce::MemoryBlock bytes, juce::String& error)
{
    return openStream(std::make_unique<juce::MemoryInputStream>(std::move(bytes)), error);
}

bool InputAudio::openStream(std::unique_ptr<juce::InputStream> stream, juce::String& error)
{
    warnings.clear();
    decoder.reset();
    if (!checkContainer(*stream, warnings, error))
        return false;

    auto fresh = std::make_unique<Decoder>();
    fresh->stream = std::move(stream);
    SF_INFO info{};
    if (!fresh->open(info))
    {
        error = juce::String("not a readable audio file (") + sf_strerror(nullptr) + ")";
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
    numFrames = info.frames;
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
    return decoder != nullptr && sf_seek(decoder->file, 0, SEEK_SET) == 0;
}

int InputAudio::readMono(float* destination, int count)
{
    if (decoder == nullptr || count <= 0)
        return 0;
    if (numChannels == 1)
        return int(std::max<sf_count_t>(0, sf_readf_float(decoder->file, destination, count)));
    interleaved.resize(size_t(count) * size_t(numChannels));
    const auto got = int(std::max<sf_count_t>(0, sf_readf_float(decoder->file, interleaved.data(), count)));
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
    return got;
}

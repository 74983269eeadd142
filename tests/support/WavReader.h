/*
 * Loads the whole file into memory and walks its RIFF chunks from byte 12. It takes the format
 * from a "fmt " chunk and converts the first channel of the first "data" chunk found after it into
 * floats. It returns false for a missing or short file, a header that is not RIFF/WAVE, a format
 * other than 16-bit PCM or 32-bit float, or a file with no usable data chunk; rate may already be
 * set when it fails.
 */
#pragma once

// Reads the first channel of a 16-bit PCM or 32-bit float WAV file, without any framework, for the
// tracker's tests and evaluation runner.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline bool readWavFirstChannel(const std::string& path, int& rate, std::vector<float>& samples)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    auto u32 = [&](size_t at)
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at)
    {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    int channels = 0, format = 0, bits = 0;
    // Each chunk is an 8-byte header (a four-character id, then its size) followed by its body. A
    // data chunk met before any fmt chunk is stepped over, since channels is still 0.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && body + 16 <= bytes.size())
        {
            format = u16(body);
            channels = u16(body + 2);
            rate = static_cast<int>(u32(body + 4));
            bits = u16(body + 14);
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && channels > 0)
        {
            const bool pcm16 = format == 1 && bits == 16;
            if (!pcm16 && !(format == 3 && bits == 32))
                return false;
            // Only the first channel of each frame is read: for 16-bit stereo a frame is 2 × 2 = 4
            // bytes, and sample f starts at body + 4f.
            const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
            // A declared size larger than what is left of the file is clipped, so a truncated file
            // yields the whole frames actually present.
            const size_t frames = std::min<size_t>(size, bytes.size() - body) / frameBytes;
            samples.resize(frames);
            for (size_t f = 0; f < frames; ++f)
            {
                const char* p = bytes.data() + body + f * frameBytes;
                if (pcm16)
                {
                    int16_t v;
                    std::memcpy(&v, p, 2);
                    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
                    samples[f] = static_cast<float>(v) / 32768.0f;
                }
                else
                {
                    std::memcpy(&samples[f], p, 4);
                }
            }
            return true;
        }
        // A chunk of odd size is followed by a pad byte, so a 7-byte chunk advances the walk by 8
        // + 7 + 1 = 16 bytes.
        at = body + size + (size & 1u);
    }
    return false;
}

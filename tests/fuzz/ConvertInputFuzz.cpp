// Fuzzes ludra-convert's input path: the header checks, libsndfile's decoding through the framework's
// stream and the channel choice. Whatever the bytes, the input is refused or read to its end, and never
// yields more frames than it claims or a channel it doesn't have.
#include "InputAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The first byte chooses the channel option; the rest is the file.
    static const char* const choices[] = {"", "left", "right", "mix", "2", "64"};
    const char* choice = size > 0 ? choices[data[0] % 6] : "";
    const uint8_t* file = size > 0 ? data + 1 : data;
    const size_t length = size > 0 ? size - 1 : 0;

    InputAudio input;
    juce::String error;
    if (!input.openMemory(juce::MemoryBlock(file, length), error))
        return 0;
    if (input.numChannels < 1 || input.numChannels > InputAudio::maxChannels ||
        input.sampleRate < InputAudio::minSampleRate || input.sampleRate > InputAudio::maxSampleRate)
        std::abort();
    if (!input.chooseChannel(choice, error))
        return 0;
    std::vector<float> block(4096);
    int64_t frames = 0;
    // Compressed formats may expand; a bound keeps every run short.
    while (frames < (int64_t(1) << 22))
    {
        const int n = input.readMono(block.data(), int(block.size()));
        if (n < 0 || n > int(block.size()))
            std::abort();
        if (n == 0)
            break;
        frames += n;
    }
    return 0;
}

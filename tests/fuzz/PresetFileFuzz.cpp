// Fuzzes the preset file reader: decoding and applying a file's bytes as loadPreset does. The first
// byte chooses between raw file bytes and the rest taken as document text, scrambled first so the
// fuzzer works on XML.
#include "FuzzSupport.h"

#include "presets/PresetFile.h"
#include "presets/PresetManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& processor = fuzzProcessor();
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;
    if ((data[0] & 1) == 0)
    {
        processor.presets().applyFileData(payload, length);
        // Decoding then encoding gives the bytes back, but for dropped zero characters and a ragged tail.
        const auto text = PresetFile::decode(payload, length);
        const auto again = PresetFile::encode(text);
        if (PresetFile::decode(again.getData(), again.getSize()) != text)
            std::abort();
    }
    else
    {
        // The text a document could hold: well-formed UTF-8 (a file's text never holds anything else).
        const auto* bytes = reinterpret_cast<const char*>(payload);
        if (!juce::CharPointer_UTF8::isValidString(bytes, int(length)) ||
            std::memchr(bytes, 0, length) != nullptr)
            return 0;
        const auto text = juce::String::fromUTF8(bytes, int(length));
        const auto file = PresetFile::encode(text);
        processor.presets().applyFileData(file.getData(), file.getSize());
    }
    checkInvariants(processor);
    return 0;
}

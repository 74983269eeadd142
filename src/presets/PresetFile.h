#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

// The preset file format: the settings document's text, each character XOR one byte of a fixed key
// and stored as a 64-bit little-endian integer, eight bytes per character, with no header.
class PresetFile
{
  public:
    static constexpr std::array<juce::uint8, 6> scrambleKey{0x4b, 0xd2, 0x19, 0x7e, 0xa5, 0x63};

    // Larger files are no preset: a document is a few thousand characters, so 1 MiB is far beyond any
    // real preset and keeps a stray huge file from being read into memory.
    static constexpr juce::int64 maxFileBytes = 1 << 20;

    static juce::MemoryBlock encode(const juce::String& text);

    // Bytes past the last whole group of eight are ignored; fewer than eight bytes give no text.
    static juce::String decode(const void* data, size_t size);

    // The text of a preset file; empty when it is missing, not a regular file, unreadable or larger
    // than maxFileBytes.
    static juce::String readText(const juce::File& file);

    // Writes the scrambled text next to the file and renames it over the file only once it is
    // complete, so a failed save leaves the old preset as it was.
    static juce::Result writeText(const juce::File& file, const juce::String& text);
};

#include "presets/PresetFile.h"

#include <cstdio>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/stat.h>
#endif

namespace
{
bool isRegularFile(const juce::File& file)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // A pipe or device with a preset's name would block or never end.
    struct stat info;
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
#else
    return file.existsAsFile();
#endif
}

// Replaces the target in one step, or fails leaving it untouched.
bool moveOver(const juce::File& source, const juce::File& target)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // Plain rename: the framework's own move falls back to deleting the target and copying.
    return std::rename(source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#else
    return source.replaceFileIn(target);
#endif
}
} // namespace

juce::MemoryBlock PresetFile::encode(const juce::String& text)
{
    juce::MemoryOutputStream out;
    size_t i = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++i)
    {
        const auto c = static_cast<juce::uint32>(p.getAndAdvance());
        out.writeInt64(static_cast<juce::int64>(c ^ scrambleKey[i % scrambleKey.size()]));
    }
    return out.getMemoryBlock();
}

juce::String PresetFile::decode(const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*>(data);
    const size_t count = size / 8;
    juce::Array<juce::juce_wchar> chars;
    chars.ensureStorageAllocated(static_cast<int>(count) + 1);
    for (size_t i = 0; i < count; ++i)
    {
        // Only the lowest byte of each little-endian group carries the character.
        const auto c = static_cast<juce::juce_wchar>(bytes[i * 8] ^ scrambleKey[i % scrambleKey.size()]);
        if (c != 0)
            chars.add(c);
    }
    chars.add(0);
    return juce::String(juce::CharPointer_UTF32(chars.getRawDataPointer()));
}

juce::String PresetFile::readText(const juce::File& file)
{
    if (!isRegularFile(file) || file.getSize() > maxFileBytes)
        return {};
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    // Reads one byte more than allowed, so a file that grew since its size was taken is still refused.
    juce::MemoryBlock data;
    const auto read = in.readIntoMemoryBlock(data, maxFileBytes + 1);
    if (read > maxFileBytes)
        return {};
    return decode(data.getData(), data.getSize());
}

juce::Result PresetFile::writeText(const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return juce::Result::fail("Couldn't create the preset folder: " + created.getErrorMessage());
    }
    // A hidden name with another extension, so an interrupted save never shows up as a preset.
    const auto temp = folder.getNonexistentChildFile(
        "." + file.getFileNameWithoutExtension().substring(0, 32) + "-saving", ".tmp", false);
    const auto data = encode(text);
    bool written = false;
    {
        juce::FileOutputStream out(temp);
        if (out.openedOk())
        {
            written = out.write(data.getData(), data.getSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }
    if (!written || temp.getSize() != static_cast<juce::int64>(data.getSize()) || !moveOver(temp, file))
    {
        temp.deleteFile();
        return juce::Result::fail("Couldn't write the preset file " + file.getFullPathName());
    }
    return juce::Result::ok();
}

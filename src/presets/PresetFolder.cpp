#include "presets/PresetFolder.h"

const juce::String PresetFolder::extension{".ludra_kova"};

namespace
{
// With the extension the name must still fit the 255 bytes most file systems allow.
constexpr size_t maxNameBytes = 255 - 11;
} // namespace

juce::File PresetFolder::folder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile("Music")
        .getChildFile("Ludra");
}

juce::Result PresetFolder::checkName(const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail("Please enter a preset name.");
    if (name.startsWithChar('.'))
        return juce::Result::fail("A preset name can't start with a dot.");
    if (name.contains(".."))
        return juce::Result::fail("A preset name can't contain \"..\".");
    if (name.containsAnyOf("/\\:*?\"<>|"))
        return juce::Result::fail("A preset name can't contain any of / \\ : * ? \" < > |");
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f)
            return juce::Result::fail("A preset name can't contain control characters.");
    }
    if (name.endsWithChar(' ') || name.endsWithChar('.'))
        return juce::Result::fail("A preset name can't end with a space or a dot.");
    if (name.getNumBytesAsUTF8() > maxNameBytes)
        return juce::Result::fail("That preset name is too long.");
    return juce::Result::ok();
}

juce::File PresetFolder::fileFor(const juce::String& name)
{
    if (checkName(name).failed())
        return {};
    const auto dir = folder();
    const auto file = dir.getChildFile(name + extension);
    // Belt and braces: whatever the name, the file must lie directly in the folder.
    if (file.getParentDirectory() != dir || file.getFileName() != name + extension)
        return {};
    return file;
}

#include "presets/PresetFolder.h"

const juce::String PresetFolder::extension{".ludra_kova"};

namespace
{
// With the extension the name must still fit the 255 bytes Linux and macOS allow for a file name.
constexpr size_t maxNameBytes = 255 - 11;
} // namespace

juce::File PresetFolder::defaultFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile("Music")
        .getChildFile("Ludra");
}

juce::Result PresetFolder::checkName(const juce::String& name)
{
    if (name.isEmpty())
        return juce::Result::fail("Please enter a preset name.");
    if (name == "." || name == "..")
        return juce::Result::fail("\"" + name + "\" names a folder, not a preset.");
    if (name.containsAnyOf("/\\"))
        return juce::Result::fail("A preset name can't contain / or \\, which separate folders.");
    if (name.startsWithChar('.'))
        return juce::Result::fail("A preset name can't start with a dot: the file would be hidden.");
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f)
            return juce::Result::fail("A preset name can't contain control characters.");
    }
    if (name.getNumBytesAsUTF8() > maxNameBytes)
        return juce::Result::fail("That preset name is too long for a file name.");
    return juce::Result::ok();
}

juce::File PresetFolder::fileFor(const juce::File& folder, const juce::String& name)
{
    if (checkName(name).failed())
        return {};
    const auto file = folder.getChildFile(name + extension);
    // Belt and braces: whatever the name, the file must lie directly in the folder.
    if (file.getParentDirectory() != folder || file.getFileName() != name + extension)
        return {};
    return file;
}

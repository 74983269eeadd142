/*
 * Puts the preset pop-up's operations on top of the processor's preset store: listing without the
 * default preset, the display text, loading, name checks, saving and deleting. Saving under a slot
 * also clears that slot in every other valid preset file in the folder, by rewriting those files
 * on disk. Loading and deleting refuse the default name, and loading also refuses a file that has
 * vanished.
 */
#include "ui/PresetLibrary.h"

#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/RootElementParser.h"
#include "presets/SettingsDocument.h"

std::vector<PresetLibrary::Entry> PresetLibrary::list() const
{
    std::vector<Entry> entries;
    for (const auto& entry : processor.presets().list())
        if (!isDefault(entry.name))
            entries.push_back({entry.name, entry.slot});
    return entries;
}

juce::String PresetLibrary::displayText() const
{
    const int slot = shownSlot();
    // Slot 5 gives "5: Name"; a slot of 0 or less gives just the name.
    return slot >= 1 ? juce::String(slot) + ": " + currentName() : currentName();
}

juce::File PresetLibrary::fileFor(const juce::String& name) const
{
    return PresetFolder::fileFor(processor.presets().getFolder(), name);
}

juce::Result PresetLibrary::browseTo(const juce::String& name)
{
    // Browsing never writes: a listed file that has gone fails instead of being made again.
    if (!isDefault(name))
    {
        const auto file = fileFor(name);
        // An empty File means the name couldn't be mapped to a file in the folder.
        if (file == juce::File() || !file.existsAsFile())
            return juce::Result::fail("The preset \"" + name + "\" no longer exists.");
    }
    return processor.presets().load(name);
}

juce::Result PresetLibrary::checkName(const juce::String& name) const
{
    if (isDefault(name))
        return juce::Result::fail("\"" + name + "\" can't be overwritten.");
    return PresetFolder::checkName(name);
}

bool PresetLibrary::wouldOverwrite(const juce::String& name) const
{
    // Saving under the current preset's own name never asks for confirmation.
    if (name == currentName())
        return false;
    const auto file = fileFor(name);
    return file != juce::File() && file.exists();
}

juce::Result PresetLibrary::saveAs(const juce::String& name, int slot)
{
    const auto check = checkName(name);
    if (check.failed())
        return check;
    // The slot is clamped to 0 to 127, so 200 is saved as 127.
    const auto result = processor.presets().saveAs(name, juce::jlimit(0, 127, slot));
    if (result.wasOk() && currentSlot() >= 1)
        releaseSlot(currentSlot(), name);
    return result;
}

void PresetLibrary::releaseSlot(int slot, const juce::String& keeper)
{
    // Every file, not the list: of two files with one slot the list names only one.
    const auto& folder = processor.presets().getFolder();
    if (!folder.isDirectory())
        return;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*" + PresetFolder::extension))
    {
        const auto name = file.getFileNameWithoutExtension();
        // Skips the file just saved and any name the folder's rules reject.
        if (name == keeper || PresetFolder::checkName(name).failed())
            continue;
        auto xml = RootElementParser::parse(PresetFile::readText(file));
        // Unreadable files, files that aren't settings documents and files on other slots are left
        // untouched.
        if (xml == nullptr || !SettingsDocument::isSettings(*xml) ||
            SettingsDocument::readInteger(*xml, "presetSlot", 0) != slot)
            continue;
        // Sets the slot to 0 and rewrites the whole file.
        xml->setAttribute("presetSlot", 0);
        PresetFile::writeText(file, xml->toString());
    }
}

juce::Result PresetLibrary::deleteCurrent()
{
    const auto name = currentName();
    if (isDefault(name))
        return juce::Result::fail("\"" + name + "\" can't be deleted.");
    // Any failure from the store is reported with this message instead of the store's own.
    if (processor.presets().remove(name).failed())
        return juce::Result::fail("The preset \"" + name + "\" couldn't be deleted.");
    return juce::Result::ok();
}

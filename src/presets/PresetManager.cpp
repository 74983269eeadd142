/*
 * Tracks the current preset's name and the settings document it was loaded or saved as, reading
 * and writing one file per preset in a folder and applying settings through the SettingsHost.
 * Loads and slot changes run under a ProcessingHold so the host pauses processing while settings
 * change wholesale. The default preset has no file of its own: loading it applies the host's
 * defaults and saving only records the document. Slots 1 to 127 live in each file's "presetSlot"
 * attribute; findSlots scans every file, and saveAs clears a slot from other files once a save
 * claims it. hasUnsavedChanges compares the recorded document with the host's captured settings.
 */
#include "presets/PresetManager.h"

#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/RootElementParser.h"
#include "presets/SettingsDocument.h"

#include <algorithm>

const juce::String PresetManager::defaultPresetName{"Kova Defaults"};

namespace
{
// Holds processing for a scope; the host keeps count of nested holds.
struct ProcessingHold
{
    // Borrowed; the hold never owns the host.
    SettingsHost& host;
    explicit ProcessingHold(SettingsHost& h) : host(h) { host.holdProcessing(true); }
    // Releases the hold on every exit from the scope, early returns included.
    ~ProcessingHold() { host.holdProcessing(false); }
    // A copy would release the hold twice.
    ProcessingHold(const ProcessingHold&) = delete;
    ProcessingHold& operator=(const ProcessingHold&) = delete;
};
} // namespace

PresetManager::PresetManager(SettingsHost& settingsHost, juce::File presetFolder)
    : host(settingsHost), folder(std::move(presetFolder))
{
}

juce::Result PresetManager::load(const juce::String& name)
{
    // A refused name returns before anything changes, so currentName stays as it was.
    if (name != defaultPresetName)
    {
        const auto check = PresetFolder::checkName(name);
        if (check.failed())
            return check;
    }
    const ProcessingHold hold(host);
    // Set before loadCurrent, which reads it.
    currentName = name;
    return loadCurrent();
}

juce::Result PresetManager::loadCurrent()
{
    const auto file = PresetFolder::fileFor(folder, currentName);
    // An existing file is applied whatever its content; text that is no settings document only
    // clears the recorded document.
    if (file != juce::File() && file.existsAsFile())
    {
        applyText(PresetFile::readText(file));
        return juce::Result::ok();
    }
    if (currentName == defaultPresetName)
        host.applySettings(host.captureSettings().defaults());
    // Creates the file of a preset that has none (never for the default preset).
    return save();
}

void PresetManager::applyFileData(const void* data, size_t size)
{
    applyText(PresetFile::decode(data, size));
}

void PresetManager::applyText(const juce::String& text)
{
    // currentSettings becomes the parsed document itself, so later comparisons are against the
    // preset as stored, not as applied.
    auto xml = RootElementParser::parse(text);
    if (xml != nullptr && SettingsDocument::isSettings(*xml))
    {
        host.applySettings(SettingsDocument::read(*xml, host.captureSettings()));
        currentSettings = std::move(xml);
    }
    else
    {
        // Without a document, hasUnsavedChanges reports false until the next save.
        currentSettings.reset();
    }
}

juce::Result PresetManager::save()
{
    // Recorded before the default check, so the default preset also gets a document to compare
    // against.
    currentSettings = SettingsDocument::build(host.captureSettings());
    if (currentName == defaultPresetName)
        return juce::Result::ok();
    // currentName may come from restored, which sets it without a check.
    const auto check = PresetFolder::checkName(currentName);
    if (check.failed())
        return check;
    return PresetFile::writeText(PresetFolder::fileFor(folder, currentName), currentSettings->toString());
}

juce::Result PresetManager::browse(const juce::String& name)
{
    // Unlike load, a vanished file is refused here; load would write the current settings under
    // that name.
    if (!isDefault(name))
    {
        const auto file = PresetFolder::fileFor(folder, name);
        if (file == juce::File() || !file.existsAsFile())
            return juce::Result::fail("The preset \"" + name + "\" no longer exists.");
    }
    return load(name);
}

juce::Result PresetManager::checkNewName(const juce::String& name) const
{
    if (isDefault(name))
        return juce::Result::fail("\"" + name + "\" can't be overwritten.");
    return PresetFolder::checkName(name);
}

bool PresetManager::wouldOverwrite(const juce::String& name) const
{
    // Saving under the current name is a plain save, not an overwrite. Any existing entry of that
    // name, folder included, counts.
    if (name == currentName)
        return false;
    const auto file = PresetFolder::fileFor(folder, name);
    return file != juce::File() && file.exists();
}

juce::Result PresetManager::saveAs(const juce::String& name, int slot)
{
    if (isDefault(name))
        return juce::Result::fail("\"" + defaultPresetName + "\" is the built-in preset and is never saved.");
    const auto check = PresetFolder::checkName(name);
    if (check.failed())
        return check;
    // Set before save, which writes the file of currentName.
    currentName = name;
    // Example: slot 200 is clamped to 127 before validSlot sees it.
    host.setPresetSlot(SettingsDocument::validSlot(juce::jlimit(0, 127, slot), 0));
    const auto result = save();
    if (result.wasOk() && currentSlot() >= 1)
        releaseSlot(currentSlot(), name);
    return result;
}

// Files named keeper, with refused names, or that aren't settings documents are left alone; every
// other file holding slot is rewritten with slot 0.
void PresetManager::releaseSlot(int slot, const juce::String& keeper)
{
    // Every file, not the list: of two files with one slot the list names only one.
    if (!folder.isDirectory())
        return;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*" + PresetFolder::extension))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (name == keeper || PresetFolder::checkName(name).failed())
            continue;
        auto xml = RootElementParser::parse(PresetFile::readText(file));
        if (xml == nullptr || !SettingsDocument::isSettings(*xml) ||
            SettingsDocument::readInteger(*xml, "presetSlot", 0) != slot)
            continue;
        xml->setAttribute("presetSlot", 0);
        PresetFile::writeText(file, xml->toString());
    }
}

juce::Result PresetManager::removeCurrent()
{
    // Copied because remove switches currentName to the default preset.
    const auto name = currentName;
    if (isDefault(name))
        return juce::Result::fail("\"" + name + "\" can't be deleted.");
    if (remove(name).failed())
        return juce::Result::fail("The preset \"" + name + "\" couldn't be deleted.");
    return juce::Result::ok();
}

juce::String PresetManager::displayText() const
{
    const int slot = shownSlot();
    // Example: slot 3 and "Bass" give "3: Bass"; slot 0 shows the name alone.
    return slot >= 1 ? juce::String(slot) + ": " + currentName : currentName;
}

juce::Result PresetManager::remove(const juce::String& name)
{
    if (name == defaultPresetName)
        return juce::Result::fail("\"" + defaultPresetName +
                                  "\" is the built-in preset and can't be deleted.");
    const auto file = PresetFolder::fileFor(folder, name);
    // An empty file means the name was refused; checkName supplies the reason.
    if (file == juce::File())
        return PresetFolder::checkName(name);
    // A file already gone counts as deleted.
    const bool deleted = !file.existsAsFile() || file.deleteFile();
    // Removing the current preset falls back to the default with no slot; presetChanged comes only
    // after the hold is released.
    if (name == currentName)
    {
        {
            const ProcessingHold hold(host);
            currentName = defaultPresetName;
            host.setPresetSlot(0);
            loadCurrent();
        }
        host.presetChanged();
    }
    return deleted ? juce::Result::ok() : juce::Result::fail("Couldn't delete " + file.getFullPathName());
}

std::map<int, juce::String> PresetManager::findSlots() const
{
    std::map<int, juce::String> slots;
    if (!folder.isDirectory())
        return slots;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*" + PresetFolder::extension))
    {
        // Hidden files (a save in progress) are no presets.
        const auto name = file.getFileNameWithoutExtension();
        if (PresetFolder::checkName(name).failed())
            continue;
        const auto xml = RootElementParser::parse(PresetFile::readText(file));
        if (xml == nullptr || !SettingsDocument::isSettings(*xml) || !xml->hasAttribute("presetSlot"))
            continue;
        const int slot = SettingsDocument::readInteger(*xml, "presetSlot", 0);
        // When two files claim one slot, the one enumerated last wins it.
        if (slot >= 1 && slot <= 127)
            slots[slot] = name;
    }
    return slots;
}

std::vector<PresetManager::Entry> PresetManager::list() const
{
    std::vector<Entry> entries;
    if (!folder.isDirectory())
        return entries;
    const auto slots = findSlots();
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*" + PresetFolder::extension))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (PresetFolder::checkName(name).failed())
            continue;
        Entry entry{name, 0};
        // A file owning several slots keeps the highest, as the map is walked in ascending order.
        for (const auto& [slot, owner] : slots)
            if (owner == name)
                entry.slot = slot;
        entries.push_back(entry);
    }
    // Example: {"b",0}, {"A",0}, {"x",5}, {"y",2} sort as y, x, A, b: slotted presets by slot
    // first, then the rest by name ignoring case.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              {
                  if ((a.slot > 0) != (b.slot > 0))
                      return a.slot > 0;
                  if (a.slot != b.slot)
                      return a.slot < b.slot;
                  return a.name.compareIgnoreCase(b.name) < 0;
              });
    return entries;
}

std::vector<PresetManager::Entry> PresetManager::listFiles() const
{
    auto entries = list();
    // Drops any entry named like the built-in preset, which has no file of its own.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return isDefault(e.name); }),
        entries.end());
    return entries;
}

bool PresetManager::selectSlot(int slot)
{
    juce::String name;
    // Slot 0 always selects the default preset; slots outside 0 to 127, or without an owner,
    // change nothing and return false.
    if (slot == 0)
    {
        name = defaultPresetName;
    }
    else if (slot >= 1 && slot <= 127)
    {
        const auto slots = findSlots();
        const auto found = slots.find(slot);
        if (found == slots.end())
            return false;
        name = found->second;
    }
    else
    {
        return false;
    }

    {
        // No block runs while the parameters change wholesale.
        const ProcessingHold hold(host);
        currentName = name;
        loadCurrent();
        // The slot is set after loading, so it overrides any slot the loaded file carried.
        host.setPresetSlot(slot);
    }
    host.presetChanged();
    return true;
}

bool PresetManager::hasUnsavedChanges() const
{
    return currentSettings != nullptr && SettingsDocument::differs(*currentSettings, host.captureSettings());
}

void PresetManager::restored(const juce::String& name, std::unique_ptr<juce::XmlElement> document)
{
    currentName = name;
    // Compared with the preset as saved, not with the state itself: a change made before the state
    // was kept is still unsaved after the restart.
    if (name == defaultPresetName)
    {
        // The default preset is compared against the host's defaults, not against the restored
        // state.
        currentSettings = SettingsDocument::build(host.captureSettings().defaults());
        return;
    }
    const auto file = PresetFolder::fileFor(folder, name);
    if (file != juce::File() && file.existsAsFile())
    {
        auto xml = RootElementParser::parse(PresetFile::readText(file));
        if (xml != nullptr && SettingsDocument::isSettings(*xml))
        {
            currentSettings = std::move(xml);
            return;
        }
    }
    // No preset to compare with (its file has gone): the state is all there is.
    currentSettings = std::move(document);
}

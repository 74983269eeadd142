#pragma once

#include "presets/SettingsHost.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

// The named presets of one processor: loading, saving, deleting and finding them in the preset folder,
// the current preset's name and the reference document of the unsaved-changes check. Message thread
// only; what it changes in the processor goes through the SettingsHost.
class PresetManager
{
  public:
    static const juce::String defaultPresetName; // "Kova Defaults", never written

    PresetManager(SettingsHost& host, juce::File folder);

    const juce::File& getFolder() const { return folder; }
    const juce::String& getCurrentName() const { return currentName; }

    // Makes a preset current and loads it with processing held (browsing): its file, the defaults for
    // "Kova Defaults" without a file; a missing file is created from the current settings. A name that
    // can't be a file fails with a message for the user and changes no setting.
    juce::Result load(const juce::String& name);

    // Saves the current settings as the current preset ("Kova Defaults" is never written), making them
    // the reference document.
    juce::Result save();

    // Makes `name` current with `slot` (0: none) and saves it; the old preset's file stays ("YES" in
    // the save pop-up). "Kova Defaults" saves nothing.
    juce::Result saveAs(const juce::String& name, int slot);

    // Deletes a preset's file. Deleting the current preset returns to "Kova Defaults".
    juce::Result remove(const juce::String& name);

    // Slot (1..127) to preset name, from every preset file; of two files with one slot the one listed
    // last wins.
    std::map<int, juce::String> findSlots() const;

    // Every preset file, as the selector lists them: those with a slot by slot, then the others by
    // name (case ignored). Unreadable files are listed without a slot.
    struct Entry
    {
        juce::String name;
        int slot = 0; // 0: none
    };
    std::vector<Entry> list() const;

    // Makes the preset of a slot current (0: "Kova Defaults") with processing held and tells the host;
    // a slot no file owns changes nothing. False when nothing was loaded.
    bool selectSlot(int slot);

    // The document the unsaved-changes check compares with; null after a file that did not parse.
    const juce::XmlElement* getCurrentSettings() const { return currentSettings.get(); }
    // Whether a parameter but the live slot differs from the reference document.
    bool hasUnsavedChanges() const;

    // A restored host state: its preset name; the reference is that preset as saved (the defaults for
    // "Kova Defaults"), or the state's document when the preset's file has gone.
    void restored(const juce::String& name, std::unique_ptr<juce::XmlElement> document);

    // Applies the content of a preset file as a load does; unreadable or foreign data changes nothing
    // but leaves no reference document.
    void applyFileData(const void* data, size_t size);

  private:
    juce::Result loadCurrent();
    void applyText(const juce::String& text);

    SettingsHost& host;
    const juce::File folder;
    juce::String currentName{defaultPresetName};
    std::unique_ptr<juce::XmlElement> currentSettings;
};

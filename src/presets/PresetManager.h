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

    // Loads a listed preset with processing held, reading its file once and never writing one: a file
    // that has gone since the list was built fails and changes nothing.
    juce::Result browse(const juce::String& name);

    // Refuses a name a preset can't be saved under ("Kova Defaults", or one the folder can't hold),
    // with the reason.
    juce::Result checkNewName(const juce::String& name) const;
    // True when another preset file than the current one has this name.
    bool wouldOverwrite(const juce::String& name) const;

    // Makes `name` current with `slot` (clamped to 0..127, 0: none) and saves it; the old preset's file
    // stays ("YES" in the save pop-up). Another preset file holding the slot gives it up, so one slot
    // always names one preset. A refused name changes nothing.
    juce::Result saveAs(const juce::String& name, int slot);

    // Deletes a preset's file. Deleting the current preset returns to "Kova Defaults".
    juce::Result remove(const juce::String& name);
    // Deletes the current preset's file and returns to "Kova Defaults", which is never deleted.
    juce::Result removeCurrent();

    // The current preset's slot, 0 for none.
    int currentSlot() const { return host.presetSlot(); }
    // The slot shown with the current preset: none for a file that did not parse, whichever slot the
    // preset before it had (saving it from the pop-up then claims no slot unasked).
    int shownSlot() const { return currentSettings != nullptr ? currentSlot() : 0; }
    // "3: Lead" for a preset in slot 3, else the bare name.
    juce::String displayText() const;
    static bool isDefault(const juce::String& name) { return name == defaultPresetName; }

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
    // The same without "Kova Defaults", which the selector shows as the entry before the first.
    std::vector<Entry> listFiles() const;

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
    void releaseSlot(int slot, const juce::String& keeper);
    void applyText(const juce::String& text);

    SettingsHost& host;
    const juce::File folder;
    juce::String currentName{defaultPresetName};
    std::unique_ptr<juce::XmlElement> currentSettings;
};

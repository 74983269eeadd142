#pragma once

#include "engine/LudraAudioProcessor.h"

#include <vector>

// The preset operations of the preset selector and its pop-up, in one place:
// listing, browsing (which never writes a file), saving under a checked name
// and slot, deleting.
class PresetLibrary
{
  public:
    explicit PresetLibrary(LudraAudioProcessor& processor) : processor(processor) {}

    struct Entry
    {
        juce::String name;
        int slot = 0; // 0: owns no slot
    };

    // The preset files: those owning a slot first, by slot, then the others by
    // name regardless of case. "Kova Defaults" is not listed: it is always
    // the entry before the first.
    std::vector<Entry> list() const;

    juce::String currentName() const { return processor.presets().getCurrentName(); }
    int currentSlot() const { return processor.getCurrentPresetSlot(); }
    // The slot shown with the current preset: none for a file that did not parse, whichever slot
    // the preset before it had (saving it from the pop-up then claims no slot unasked).
    int shownSlot() const { return processor.presets().getCurrentSettings() != nullptr ? currentSlot() : 0; }
    bool isDefault(const juce::String& name) const
    {
        return name == LudraAudioProcessor::defaultPresetName();
    }
    // Whether the settings differ from the current preset as saved.
    bool hasUnsavedChanges() const { return processor.presets().hasUnsavedChanges(); }
    // "3: Lead" for a preset in slot 3, else the bare name.
    juce::String displayText() const;

    // Loads a listed preset with processing suspended. Reads the file once and
    // never writes one: a file that has gone since the list was built fails
    // and changes nothing.
    juce::Result browseTo(const juce::String& name);

    // Refuses a name the preset folder can't hold, with the reason.
    juce::Result checkName(const juce::String& name) const;
    // True when another preset file than the current one has this name.
    bool wouldOverwrite(const juce::String& name) const;
    // Makes the name and slot (clamped to 0..127) current and writes the
    // preset. Another preset file holding the slot gives it up, so one slot
    // always names one preset. A refused name changes nothing.
    juce::Result saveAs(const juce::String& name, int slot);

    // Deletes the current preset's file and loads "Kova Defaults", with
    // processing suspended; the default preset is never deleted.
    juce::Result deleteCurrent();

  private:
    void releaseSlot(int slot, const juce::String& keeper);
    juce::File fileFor(const juce::String& name) const;

    LudraAudioProcessor& processor;
};

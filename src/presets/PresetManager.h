#pragma once

#include <juce_core/juce_core.h>

#include <map>

class LudraAudioProcessor;

// Loading, saving and finding presets for the processor (message thread only). The processor's
// loadPreset, savePreset, findPresetSlots and selectPresetSlot call these.
class PresetManager
{
  public:
    // Loads the preset of the processor's current name: its file, or the defaults for "Kova Defaults"
    // without a file; a missing file is created from the current settings.
    static juce::Result load(LudraAudioProcessor& processor);

    // Applies the content of a preset file as load() does; unreadable or foreign data changes nothing
    // but leaves no current settings document.
    static void applyFileData(LudraAudioProcessor& processor, const void* data, size_t size);

    // Makes the current settings the current settings document and writes them to the preset file of
    // the current name ("Kova Defaults" is never written).
    static juce::Result save(LudraAudioProcessor& processor);

    // Slot (1..127) to preset name, from every preset file; of two files with one slot the one listed
    // last wins.
    static std::map<int, juce::String> findSlots();

    // Makes the preset of a slot current (0: "Kova Defaults"), with audio processing suspended while
    // it loads; a slot no file owns changes nothing. False when nothing was loaded.
    static bool selectSlot(LudraAudioProcessor& processor, int slot);

  private:
    static void applyText(LudraAudioProcessor& processor, const juce::String& text);
    static void applyDefaults(LudraAudioProcessor& processor);
    static void finishLoad(LudraAudioProcessor& processor);
};

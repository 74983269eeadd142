#pragma once

#include <juce_core/juce_core.h>

// Where presets live: "Music/Ludra" below the home directory, one file per preset, named after it.
class PresetFolder
{
  public:
    static const juce::String extension; // ".ludra_kova"

    static juce::File folder();

    // Preset names become file names: a name that could reach outside the folder, hide the file or
    // that a file system rejects is refused with a message for the user.
    static juce::Result checkName(const juce::String& name);

    // The file of a name that checkName accepts; juce::File() for any other name.
    static juce::File fileFor(const juce::String& name);
};

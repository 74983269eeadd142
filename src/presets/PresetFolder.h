#pragma once

#include <juce_core/juce_core.h>

// Where presets live: one file per preset, named after it, directly in one folder ("Music/Ludra" below
// the home directory unless the owner chooses another).
class PresetFolder
{
  public:
    static const juce::String extension; // ".ludra_kova"

    // "Music/Ludra" below the home directory.
    static juce::File defaultFolder();

    // Preset names become file names. Refused, with a message for the user, is only what is unsafe or
    // impossible as a file name: an empty name, path separators, "." or "..", a leading dot (hidden
    // files; saves in progress use one), control characters, and names too long for the file system.
    static juce::Result checkName(const juce::String& name);

    // The file of a name that checkName accepts, directly in `folder`; juce::File() for any other name.
    static juce::File fileFor(const juce::File& folder, const juce::String& name);
};

#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// What the command line of ludra-convert asks for.
struct ConvertOptions
{
    juce::File input;
    juce::File midiOutput;  // none when not set
    juce::File audioOutput; // none when not set
    bool printEvents = false;
    bool printTrackerEvents = false;
    bool showHelp = false;
    int blockSize = 512;
    // Parameter index and value in its own units, in command-line order.
    std::vector<std::pair<int, float>> settings;
    // Empty: the parameter's own value; "left" or "right" for a stereo input.
    juce::String channel;
    // Preset loaded before the --set values, preset saved after them (and after a calibration).
    juce::String presetName;
    juce::String savePresetName;
    bool calibrate = false;
    // An instrument plug-in (path, identifier or name in the known list) that plays the notes.
    juce::String plugin;
    bool listPlugins = false;

    // Fills `options` from the arguments; false with a one-line `error`.
    static bool parse(const juce::StringArray& args, ConvertOptions& options, juce::String& error);
    static juce::String helpText();
};

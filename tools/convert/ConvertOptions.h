#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// What the command line of ludra-convert asks for.
struct ConvertOptions
{
    enum class Format
    {
        text,
        csv,
        json
    };

    // Input paths as given; "-" is standard input.
    juce::StringArray inputs;
    // Output paths as given, empty when not asked for; "-" is standard output. With several inputs
    // each names a folder (the MIDI files sit beside the inputs when -o is not given).
    juce::String midiOutput;
    juce::String audioOutput;
    juce::String plotOutput;
    bool printNotes = false;
    bool printMessages = false;
    bool printTrackerEvents = false;
    // Transcribes the whole input with look-ahead and plays those notes instead of the live tracker's.
    bool offline = false;
    Format format = Format::text;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
    bool listParameters = false;
    // A low-latency live buffer; the times in the MIDI file do not depend on it.
    int blockSize = 128;
    int jobs = 1;
    // Parameter index and value in its own units, in command-line order.
    std::vector<std::pair<int, float>> settings;
    // Empty: chosen from the file; "left", "right", "mix" or a 1-based channel number.
    juce::String channel;
    // Preset loaded before the --set values, preset saved after them (and after a calibration).
    juce::String presetName;
    juce::String savePresetName;
    bool calibrate = false;
    // An instrument plug-in (path, identifier or name in the known list) that plays the notes.
    juce::String plugin;
    // The hosted instrument's program (from 0); -1 keeps the one it starts with.
    int pluginProgram = -1;
    // A hosted plug-in that makes no progress this long (creating, or playing one block) is given up.
    int pluginTimeoutSeconds = 30;
    bool listPlugins = false;
    bool scanPlugins = false;

    bool isBatch() const { return inputs.size() > 1; }

    // Fills `options` from the arguments; false with a one-line `error`.
    static bool parse(const juce::StringArray& args, ConvertOptions& options, juce::String& error);
    static juce::String helpText();
};

#pragma once

#include "ConvertOptions.h"

#include <iosfwd>

class LudraAudioProcessor;

// Runs the engine over one audio file and writes what it produced.
class Converter
{
  public:
    Converter(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    // Returns the process exit status.
    int run(const ConvertOptions& options);

  private:
    int fail(const juce::String& message);
    int savePresetOnly(const ConvertOptions& options);
    // The named preset, then the --set values and the channel choice, in
    // that order; false with `error` when the preset can't be loaded.
    static bool applySettings(LudraAudioProcessor& processor, const ConvertOptions& options,
                              juce::String& error);
    // Saves the settings in effect as the preset of --save-preset.
    bool savePreset(LudraAudioProcessor& processor, const ConvertOptions& options, juce::String& error);

    std::ostream& out;
    std::ostream& err;
};

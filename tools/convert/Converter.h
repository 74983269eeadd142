#pragma once

#include "ConvertOptions.h"

#include <memory>
#include <string>

class LudraAudioProcessor;

// One input and where its outputs go (paths as given; empty: not written).
struct ConvertJob
{
    juce::String input;
    juce::String midiOutput;
    juce::String audioOutput;
    juce::String plotOutput;
    // Names the input in listings and messages of a batch; empty for a single input.
    juce::String label;
};

// What one conversion printed: the listing for standard output, the lines for standard error.
struct ConvertReport
{
    int status = 0;
    // Long listings grow here; the framework's strings grow by copying.
    std::string listing;
    juce::String messages;
};

// Runs the engine over one audio file and writes what it produced. Instances share nothing, so
// several may run at once on different threads.
class Converter
{
  public:
    explicit Converter(const ConvertOptions& options) : options(options) {}

    // `progress` draws a progress bar on standard error while it runs.
    ConvertReport run(const ConvertJob& job, bool progress);

    // --save-preset without an input.
    ConvertReport savePresetOnly();

    // An engine that opens no MIDI port and creates no file or folder (a missing home folder stays
    // missing): only what an option names is written.
    static std::unique_ptr<LudraAudioProcessor> engine();

  private:
    // The named preset, then the --set values and the channel choice, in that order; false with
    // `error` when the preset can't be loaded.
    bool applySettings(LudraAudioProcessor& processor, juce::String& error) const;

    const ConvertOptions& options;
};

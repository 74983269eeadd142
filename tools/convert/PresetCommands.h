#pragma once

#include "tracker/AutoSetup.h"

#include <juce_core/juce_core.h>

class InputAudio;
class LudraAudioProcessor;

// A calibration's result and, when it failed, why.
struct CalibrationOutcome
{
    AutoSetupResult result;
    juce::String reason;
};

// The preset and calibration steps of ludra-convert.
class PresetCommands
{
  public:
    // Loads the preset of that name from the preset folder ("Kova Defaults": the defaults). False with
    // a one-line error when the name can't be a preset or no readable preset has it.
    static bool load(LudraAudioProcessor& processor, const juce::String& name, juce::String& error);

    // Saves the processor's settings as a preset of that name. False with a one-line error.
    static bool save(LudraAudioProcessor& processor, const juce::String& name, juce::String& error);

    // Runs the calibration through the prepared processor over the first five seconds of the input
    // (silence after its end) and, when it succeeds, sets the trigger delay and level reference as the
    // conversion panel does. The processor is prepared afresh and the input rewound afterwards.
    static CalibrationOutcome calibrate(LudraAudioProcessor& processor, InputAudio& input, int blockSize);
};

#include "PresetCommands.h"

#include "InputAudio.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/SettingsDocument.h"

#include <cmath>

bool PresetCommands::load(LudraAudioProcessor& processor, const juce::String& name, juce::String& error)
{
    const auto check = PresetFolder::checkName(name);
    if (check.failed())
    {
        error = "--preset '" + name + "': " + check.getErrorMessage();
        return false;
    }
    const auto file = PresetFolder::fileFor(name);
    if (name != LudraAudioProcessor::defaultPresetName || file.exists())
    {
        if (!file.existsAsFile())
        {
            error = "no preset named '" + name + "' in " + PresetFolder::folder().getFullPathName();
            return false;
        }
        const auto xml = PresetFile::parseFlatElement(PresetFile::readText(file));
        if (xml == nullptr || !SettingsDocument::isSettings(*xml))
        {
            error = "'" + file.getFullPathName() + "' is not a readable preset";
            return false;
        }
    }
    processor.currentPresetName = name;
    const auto loaded = processor.loadPreset();
    if (loaded.failed())
    {
        error = "--preset '" + name + "': " + loaded.getErrorMessage();
        return false;
    }
    return true;
}

bool PresetCommands::save(LudraAudioProcessor& processor, const juce::String& name, juce::String& error)
{
    if (name == LudraAudioProcessor::defaultPresetName)
    {
        error = "--save-preset: '" + name + "' is the built-in preset and is never written";
        return false;
    }
    // A copy under a new name gets no slot: two files with one slot would leave it to the file system
    // which one a program change recalls.
    if (name != processor.currentPresetName)
        processor.currentPresetSlot.store(0);
    processor.currentPresetName = name;
    const auto saved = processor.savePreset();
    if (saved.failed())
    {
        error = "--save-preset '" + name + "': " + saved.getErrorMessage();
        return false;
    }
    return true;
}

namespace
{
// Why a calibration that ran over `recorded` input samples found no settings.
juce::String failureReason(const AutoSetup& setup, juce::int64 recorded)
{
    float peak = 0.0f;
    for (const float x : setup.recording)
        peak = std::max(peak, std::isfinite(x) ? std::abs(x) : 0.0f);
    const auto peakDb = juce::String(juce::Decibels::gainToDecibels(peak, -120.0f), 1);
    juce::String reason;
    if (peak < 0.001f)
        reason = "the first five seconds are silent (peak " + peakDb + " dBFS)";
    else
    {
        const auto reference = detectNoteOns(setup, AutoSetup::kReferenceDelayMs, AutoSetup::kReferenceGain);
        if (reference.empty())
            reason = "no clear note in the first five seconds: too quiet (peak " + peakDb +
                     " dBFS) or no distinct attacks";
        else
            reason = "no trigger delay and level reference found the " + juce::String(int(reference.size())) +
                     " notes of the first five seconds reliably: play separate, clearly plucked notes";
    }
    if (recorded < juce::int64(setup.samplesToRecord.load()))
        reason << "; the input is shorter than five seconds";
    return reason;
}
} // namespace

CalibrationOutcome PresetCommands::calibrate(LudraAudioProcessor& processor, InputAudio& input, int blockSize)
{
    AutoSetup& setup = *processor.calibration;
    setup.reset(false);
    setup.start();

    juce::AudioBuffer<float> buffer(std::max(1, processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    juce::int64 recorded = 0;
    bool inputEnded = false;
    while (setup.getState() == AutoSetupState::Recording)
    {
        buffer.clear();
        if (!inputEnded)
        {
            const int n = input.readMono(buffer.getWritePointer(0), blockSize);
            recorded += n;
            inputEnded = n < blockSize;
        }
        midi.clear();
        processor.processBlock(buffer, midi);
    }

    CalibrationOutcome outcome{{setup.resultLatency, setup.resultGain, setup.success}, {}};
    if (outcome.result.success)
    {
        processor.setParameterValue(ParameterSet::latency, outcome.result.latency);
        processor.setParameterValue(ParameterSet::gain, outcome.result.gain);
    }
    else
        outcome.reason = failureReason(setup, recorded);
    // A fresh tracker and a Ready calibration, as after the panel's reset.
    processor.prepareToPlay(processor.getSampleRate(), blockSize);
    input.rewind();
    return outcome;
}

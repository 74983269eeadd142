#include "PresetCommands.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/RootElementParser.h"
#include "presets/SettingsDocument.h"

bool PresetCommands::load(LudraAudioProcessor& processor, const juce::String& name, juce::String& error)
{
    const auto check = PresetFolder::checkName(name);
    if (check.failed())
    {
        error = "--preset '" + name + "': " + check.getErrorMessage();
        return false;
    }
    const auto& folder = processor.presets().getFolder();
    const auto file = PresetFolder::fileFor(folder, name);
    if (name != LudraAudioProcessor::defaultPresetName() || file.exists())
    {
        if (!file.existsAsFile())
        {
            error = "no preset named '" + name + "' in " + folder.getFullPathName();
            return false;
        }
        const auto xml = RootElementParser::parse(PresetFile::readText(file));
        if (xml == nullptr || !SettingsDocument::isSettings(*xml))
        {
            error = "'" + file.getFullPathName() + "' is not a readable preset";
            return false;
        }
    }
    const auto loaded = processor.presets().load(name);
    if (loaded.failed())
    {
        error = "--preset '" + name + "': " + loaded.getErrorMessage();
        return false;
    }
    return true;
}

bool PresetCommands::save(LudraAudioProcessor& processor, const juce::String& name, juce::String& error)
{
    if (name == LudraAudioProcessor::defaultPresetName())
    {
        error = "--save-preset: '" + name + "' is the built-in preset and is never written";
        return false;
    }
    // A copy under a new name gets no slot: two files with one slot would leave it to the file system
    // which one a program change recalls.
    auto& presets = processor.presets();
    const int slot = name == presets.getCurrentName() ? processor.getCurrentPresetSlot() : 0;
    const auto saved = presets.saveAs(name, slot);
    if (saved.failed())
    {
        error = "--save-preset '" + name + "': " + saved.getErrorMessage();
        return false;
    }
    return true;
}

AutoSetupResult PresetCommands::calibrate(LudraAudioProcessor& processor, juce::AudioFormatReader& reader,
                                          int blockSize)
{
    processor.resetCalibration(false);
    if (!processor.startCalibration())
        return {};

    const int inputChannels = reader.numChannels >= 2 ? 2 : 1;
    juce::AudioBuffer<float> buffer(std::max(inputChannels, processor.getTotalNumOutputChannels()),
                                    blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    while (processor.getCalibrationState() == AutoSetupState::Recording)
    {
        buffer.clear();
        if (position < reader.lengthInSamples)
        {
            const int n = int(std::min<juce::int64>(blockSize, reader.lengthInSamples - position));
            reader.read(&buffer, 0, n, position, true, inputChannels == 2);
        }
        midi.clear();
        processor.processBlock(buffer, midi);
        position += blockSize;
    }

    const AutoSetupResult result = processor.getCalibrationResult();
    processor.applyCalibrationResult(result);
    // A fresh tracker and a Ready calibration, as after the panel's reset.
    processor.prepareToPlay(reader.sampleRate, blockSize);
    return result;
}

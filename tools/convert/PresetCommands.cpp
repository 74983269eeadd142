/*
 * Carries out ludra-convert's preset and calibration steps on a prepared processor. load() checks
 * the name and the file before handing over to the processor's preset manager, so it can report a
 * clearer error. save() never writes the built-in preset. calibrate() feeds the input through
 * processBlock until the calibration leaves its recording state, then rejects results that contain
 * no pitched note, and finally prepares the processor and rewinds the input so that conversion
 * starts fresh.
 */
#include "PresetCommands.h"

#include "InputAudio.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/RootElementParser.h"
#include "presets/SettingsDocument.h"
#include "tracker/OfflineTranscriber.h"

#include <cmath>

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
    // The default name may have no file, and the processor's own load supplies the defaults then.
    // Otherwise the file must exist and parse as settings before the load is attempted.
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
    // Resaving under the current name keeps the current program-change slot, while any other name
    // is saved with slot 0.
    const int slot = name == presets.getCurrentName() ? processor.getCurrentPresetSlot() : 0;
    const auto saved = presets.saveAs(name, slot);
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
    // Non-finite samples count as zero, so a NaN or infinity can't become the peak.
    float peak = 0.0f;
    for (const float x : setup.recording)
        peak = std::max(peak, std::isfinite(x) ? std::abs(x) : 0.0f);
    const auto peakDb = juce::String(juce::Decibels::gainToDecibels(peak, -120.0f), 1);
    juce::String reason;
    // A peak below 0.001 is below -60 dBFS.
    if (peak < 0.001f)
        reason = "the first five seconds are silent (peak " + peakDb + " dBFS)";
    else
    {
        // Onsets are detected again with the calibration's reference delay and gain, which
        // separates "no notes found" from "notes found but no settings fit them".
        const auto reference = detectNoteOns(setup, AutoSetup::kReferenceDelayMs, AutoSetup::kReferenceGain);
        if (reference.empty())
            reason = "no clear note in the first five seconds: too quiet (peak " + peakDb +
                     " dBFS) or no distinct attacks";
        else
            reason = "no trigger delay and level reference found the " + juce::String(int(reference.size())) +
                     " notes of the first five seconds reliably: play separate, clearly plucked notes";
    }
    // The recording is compared with the target length the calibration itself asked for.
    if (recorded < juce::int64(setup.samplesToRecord.load()))
        reason << "; the input is shorter than five seconds";
    return reason;
}
} // namespace

CalibrationOutcome PresetCommands::calibrate(LudraAudioProcessor& processor, InputAudio& input, int blockSize)
{
    // The calibration is reset before it starts, so no earlier recording is reused.
    processor.resetCalibration(false);
    if (!processor.startCalibration())
        return {{},
                "the sample rate " + juce::String(processor.getSampleRate()) +
                    " Hz is below the tracker's minimum"};

    // At least one channel is needed, because the input is written into channel 0 even when the
    // processor has no outputs.
    juce::AudioBuffer<float> buffer(std::max(1, processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    juce::int64 recorded = 0;
    bool inputEnded = false;
    // The processor decides when recording ends. Once the input runs out, the cleared buffer feeds
    // silence until the target length is reached.
    while (processor.getCalibrationState() == AutoSetupState::Recording)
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

    CalibrationOutcome outcome{processor.getCalibrationResult(), {}};
    // Settings found in noise would be settings for noise.
    const auto& setup = processor.getCalibration();
    // The sample count is capped at the buffer size, so transcription can't read past the
    // recording.
    const auto recordedSamples =
        std::min<size_t>(setup.recording.size(), size_t(setup.samplesRecorded.load()));
    // A result the processor calls a success is still rejected when offline transcription finds no
    // note in the same samples.
    if (outcome.result.success &&
        OfflineTranscriber()
            .transcribe(setup.recording.data(), int64_t(recordedSamples), setup.sampleRate)
            .empty())
    {
        outcome.result.success = false;
        outcome.reason =
            "no pitched note in the first five seconds (noise, or no note played): play separate, "
            "clearly plucked notes";
    }
    if (outcome.result.success)
        processor.applyCalibrationResult(outcome.result);
    else if (outcome.reason.isEmpty())
        outcome.reason = failureReason(processor.getCalibration(), recorded);
    // A fresh tracker and a Ready calibration, as after the panel's reset.
    processor.prepareToPlay(processor.getSampleRate(), blockSize);
    input.rewind();
    return outcome;
}

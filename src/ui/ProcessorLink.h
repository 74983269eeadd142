#pragma once

#include "engine/LudraAudioProcessor.h"
#include "ui/MidiPanelEngine.h"
#include "ui/ParameterUndo.h"

#include <memory>

class CalibrationRelay;

// Everything the editor reads from and writes to the engine, in one place. The editor runs on the
// message thread; the read-outs come from values the audio thread publishes.
class ProcessorLink
{
  public:
    explicit ProcessorLink(LudraAudioProcessor& processor) : processor(processor), edits(processor) {}

    // Every parameter the editor writes goes through this undo history.
    ParameterUndo& undoHistory() { return edits; }

    // The doors of the panels that need more than the read-outs below: the presets (selector and
    // pop-up) and the MIDI panel's, writing through the undo history.
    PresetManager& presets() const { return processor.presets(); }
    MidiPanelEngine midiPanelEngine();

    // The built-in instrument (the synth panel); choosing one goes through the undo history. The
    // device's rate and block size, for a plug-in made to play at them.
    int builtInInstrument() const { return processor.roundedParameter(ParameterSet::synthSound); }
    void chooseBuiltInInstrument(int sound) { edits.write(ParameterSet::synthSound, float(sound)); }
    double sampleRate() const { return processor.getSampleRate(); }
    int blockSize() const { return processor.getBlockSize(); }

    // Live read-outs, for display only.
    float takeInputPeak() const; // the peak since the last call
    float confidence() const;
    float levelDb() const;
    int lastNote() const;       // as sent
    int lastPlayedNote() const; // as played, before transposition and auto tune
    int lastVelocity() const;
    float centsOff() const;  // the tuner: NaN while no pitch is followed
    int triggerMode() const; // 0 idle, 1 armed, 2 fired
    int triggerLastSent() const;

    // The tracker's reference levels, for the level graph.
    float noteOnThresholdDb() const;
    float velocityRangeDb() const;

    // The tracker settings the conversion panel edits: parameters, which the engine reads every block.
    float latencyMs() const;
    float trackerGain() const;
    enum class Switch
    {
        bends,
        legato,
        convFilter,
        bass
    };
    bool switchOn(Switch which) const;
    void setLatencyMs(float ms);
    void setTrackerGain(float gain);
    void setSwitch(Switch which, bool on);

    // The calibration.
    AutoSetupState calibrationState() const;
    float calibrationProgress() const; // as the progress bar shows it, 0..1
    void startCalibration();
    void resetCalibration(bool notify);
    // The relay that delivers this processor's calibration callbacks on the message thread; installed
    // the first time it is asked for, and kept for the processor's life.
    std::shared_ptr<CalibrationRelay> calibrationRelay();

    // Views stored with the state.
    int activeView() const { return processor.getViewIndices().main; }
    void setActiveView(int view);
    int activeConversionView() const { return processor.getViewIndices().conversion; }
    void setActiveConversionView(int page);
    int activeMidiView() const { return processor.getViewIndices().midi; }

    // Preset status: "Save preset" when the settings differ from the current preset's; otherwise the
    // name, or "slot: name".
    juce::String presetStatusText() const;

    juce::ChangeBroadcaster& changes() const { return processor; }
    juce::String versionText() const { return processor.getVersionText(); }
    juce::String buildIdentifier() const { return processor.getBuildIdentifier(); }

  private:
    LudraAudioProcessor& processor;
    ParameterUndo edits;
};

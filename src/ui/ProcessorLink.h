#pragma once

#include "engine/LudraAudioProcessor.h"

#include <memory>

class CalibrationRelay;

// Everything the editor reads from and writes to the engine, in one place. The editor runs on the
// message thread; the read-outs come from values the audio thread publishes.
class ProcessorLink
{
  public:
    explicit ProcessorLink(LudraAudioProcessor& processor) : processor(processor) {}

    LudraAudioProcessor& getProcessor() const { return processor; }

    // Live read-outs, for display only.
    float takeInputPeak() const; // the peak since the last call
    float confidence() const;
    float levelDb() const;
    int lastNote() const;
    int lastVelocity() const;
    int triggerMode() const; // 0 idle, 1 armed, 2 fired
    int triggerLastSent() const;

    // The tracker's reference levels, for the level graph.
    float noteOnThresholdDb() const;
    float velocityRangeDb() const;

    // The tracker settings the conversion panel edits. Each write goes to the parameter first and then
    // to the running tracker, so a tracker rebuilt in between still gets the value.
    float latencyMs() const;
    float trackerGain() const;
    enum class Switch
    {
        bends,
        legato,
        convFilter
    };
    bool switchOn(Switch which) const;
    void setLatencyMs(float ms);
    void setTrackerGain(float gain);
    void setSwitch(Switch which, bool on);

    // The calibration; every call is harmless when the processor has none.
    bool hasCalibration() const;
    AutoSetupState calibrationState() const;
    float calibrationProgress() const; // as the progress bar shows it, 0..1
    void startCalibration();
    void resetCalibration(bool notify);
    // The relay that delivers this processor's calibration callbacks on the message thread; installed
    // into the calibration the first time it is asked for, and kept for the processor's life. nullptr
    // without a calibration.
    std::shared_ptr<CalibrationRelay> calibrationRelay();

    // Views stored with the state.
    int activeView() const { return processor.activeViewIndex; }
    void setActiveView(int view) { processor.activeViewIndex = view; }
    int activeConversionView() const { return processor.activeConversionViewIndex; }
    void setActiveConversionView(int page) { processor.activeConversionViewIndex = page; }
    int activeMidiView() const { return processor.activeMidiViewIndex; }

    // Preset status: "Save preset" when any parameter but the live slot differs from the current preset's
    // settings document by more than 1e-6 (normalised); otherwise the name, or "slot: name".
    juce::String presetStatusText() const;

    juce::ChangeBroadcaster& changes() const { return processor; }
    juce::String versionText() const { return processor.versionText; }
    juce::String buildIdentifier() const { return processor.buildIdentifier; }

  private:
    LudraAudioProcessor& processor;
};

#include "ui/ProcessorLink.h"

#include "ui/CalibrationRelay.h"

namespace
{
int parameterFor(ProcessorLink::Switch which)
{
    switch (which)
    {
    case ProcessorLink::Switch::bends:
        return ParameterSet::bends;
    case ProcessorLink::Switch::legato:
        return ParameterSet::legato;
    case ProcessorLink::Switch::convFilter:
        break;
    }
    return ParameterSet::convFilter;
}

std::atomic<bool>& trackerSwitch(NoteTracker& tracker, ProcessorLink::Switch which)
{
    switch (which)
    {
    case ProcessorLink::Switch::bends:
        return tracker.bends;
    case ProcessorLink::Switch::legato:
        return tracker.legato;
    case ProcessorLink::Switch::convFilter:
        break;
    }
    return tracker.convFilter;
}
} // namespace

float ProcessorLink::takeInputPeak() const
{
    return processor.inputPeak.exchange(0.0f, std::memory_order_relaxed);
}

float ProcessorLink::confidence() const
{
    return processor.getTrackerConfidence();
}

float ProcessorLink::levelDb() const
{
    return processor.getTrackerLevelDb();
}

int ProcessorLink::lastNote() const
{
    return processor.midiBackend->lastNote.load(std::memory_order_relaxed);
}

int ProcessorLink::lastVelocity() const
{
    return processor.midiBackend->lastVelocity.load(std::memory_order_relaxed);
}

int ProcessorLink::triggerMode() const
{
    return processor.triggers->state.load(std::memory_order_relaxed);
}

int ProcessorLink::triggerLastSent() const
{
    return processor.triggers->lastSentNumber.load(std::memory_order_relaxed);
}

float ProcessorLink::noteOnThresholdDb() const
{
    if (const NoteTracker* tracker = processor.getTracker())
        return tracker->noteOnThresholdDb;
    return NoteTracker().noteOnThresholdDb;
}

float ProcessorLink::velocityRangeDb() const
{
    if (const NoteTracker* tracker = processor.getTracker())
        return tracker->velocityRangeDb;
    return NoteTracker().velocityRangeDb;
}

float ProcessorLink::latencyMs() const
{
    return processor.parameterValue(ParameterSet::latency);
}

float ProcessorLink::trackerGain() const
{
    if (const NoteTracker* tracker = processor.getTracker())
        return tracker->gain.load();
    return processor.parameterValue(ParameterSet::gain);
}

bool ProcessorLink::switchOn(Switch which) const
{
    if (NoteTracker* tracker = processor.getTracker())
        return trackerSwitch(*tracker, which).load();
    return processor.parameterOn(parameterFor(which));
}

void ProcessorLink::setLatencyMs(float ms)
{
    if (auto* p = dynamic_cast<juce::AudioParameterFloat*>(&processor.parameter(ParameterSet::latency)))
        *p = ms;
    if (NoteTracker* tracker = processor.getTracker())
        tracker->triggerDelaySamples.store(
            static_cast<int32_t>(static_cast<float>(tracker->sampleRate) * (ms * 0.001f)));
}

void ProcessorLink::setTrackerGain(float gain)
{
    if (auto* p = dynamic_cast<juce::AudioParameterFloat*>(&processor.parameter(ParameterSet::gain)))
        *p = gain;
    if (NoteTracker* tracker = processor.getTracker())
        tracker->gain.store(gain);
}

void ProcessorLink::setSwitch(Switch which, bool on)
{
    if (auto* p = dynamic_cast<juce::AudioParameterBool*>(&processor.parameter(parameterFor(which))))
        *p = on;
    if (NoteTracker* tracker = processor.getTracker())
        trackerSwitch(*tracker, which).store(on);
}

bool ProcessorLink::hasCalibration() const
{
    return processor.calibration != nullptr;
}

AutoSetupState ProcessorLink::calibrationState() const
{
    return hasCalibration() ? processor.calibration->getState() : AutoSetupState::Ready;
}

float ProcessorLink::calibrationProgress() const
{
    if (!hasCalibration())
        return 0.0f;
    const AutoSetup& setup = *processor.calibration;
    switch (setup.getState())
    {
    case AutoSetupState::Recording:
    {
        const auto wanted = setup.samplesToRecord.load();
        return wanted > 0 ? static_cast<float>(setup.samplesRecorded.load()) / static_cast<float>(wanted)
                          : 0.0f;
    }
    case AutoSetupState::Analysing:
        return setup.progress.load();
    case AutoSetupState::Done:
        return 1.0f;
    case AutoSetupState::Ready:
        break;
    }
    return 0.0f;
}

void ProcessorLink::startCalibration()
{
    if (hasCalibration())
        processor.calibration->start();
}

void ProcessorLink::resetCalibration(bool notify)
{
    if (hasCalibration())
        processor.calibration->reset(notify);
}

std::shared_ptr<CalibrationRelay> ProcessorLink::calibrationRelay()
{
    if (!hasCalibration())
        return nullptr;
    AutoSetup& setup = *processor.calibration;
    if (auto existing = CalibrationRelay::installedIn(setup))
        return existing;
    // The audio thread calls the callbacks only while it holds the callback lock (recording and
    // analysis run inside processBlock), so they are installed while it cannot.
    const juce::ScopedLock lock(processor.getCallbackLock());
    return CalibrationRelay::install(setup);
}

juce::String ProcessorLink::presetStatusText() const
{
    if (const juce::XmlElement* settings = processor.currentSettings.get())
    {
        for (const auto* parameter : processor.getParameters())
        {
            const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameter);
            if (withId == nullptr || withId->paramID == "liveActiveSlot")
                continue;
            if (!settings->hasAttribute(withId->paramID))
                continue;
            const auto stored = static_cast<float>(settings->getDoubleAttribute(withId->paramID));
            if (std::abs(parameter->getValue() - stored) > 1e-6f)
                return "Save preset";
        }
    }
    const int slot = processor.currentPresetSlot.load();
    if (slot < 1)
        return processor.currentPresetName;
    return juce::String(slot) + ": " + processor.currentPresetName;
}

/*
 * Gives the editor a single entry point to the processor. Reads are forwarded as they are; every
 * parameter write goes through the ParameterUndo member, so editor changes enter the undo history.
 * View indices are stored as one record, so each setter reads, changes one field and writes the
 * record back. The calibration relay is fetched if present, or installed under the audio callback
 * lock.
 */
#include "ui/ProcessorLink.h"

#include "tracker/NoteTracker.h"
#include "ui/CalibrationRelay.h"

namespace
{
int parameterFor(ProcessorLink::Switch which)
{
    // Maps each switch to its parameter index; convFilter leaves the switch and falls through to
    // the final return.
    switch (which)
    {
    case ProcessorLink::Switch::bends:
        return ParameterSet::bends;
    case ProcessorLink::Switch::legato:
        return ParameterSet::legato;
    case ProcessorLink::Switch::bass:
        return ParameterSet::bass;
    case ProcessorLink::Switch::convFilter:
        break;
    }
    return ParameterSet::convFilter;
}

} // namespace

float ProcessorLink::takeInputPeak() const
{
    return processor.takeInputPeak();
}

float ProcessorLink::confidence() const
{
    return processor.getConfidence();
}

float ProcessorLink::levelDb() const
{
    return processor.getLevelDb();
}

int ProcessorLink::lastNote() const
{
    return processor.getLastNote();
}

int ProcessorLink::lastPlayedNote() const
{
    return processor.getLastPlayedNote();
}

float ProcessorLink::centsOff() const
{
    return processor.getCentsOff();
}

int ProcessorLink::lastVelocity() const
{
    return processor.getLastVelocity();
}

int ProcessorLink::triggerMode() const
{
    return processor.getTriggerMode();
}

int ProcessorLink::triggerLastSent() const
{
    return processor.getLastTriggerNumber();
}

float ProcessorLink::noteOnThresholdDb() const
{
    // Reads a freshly default-constructed Settings on each call, so this is the default threshold,
    // not a value taken from the running tracker.
    return NoteTracker::Settings{}.noteOnThresholdDb;
}

float ProcessorLink::velocityRangeDb() const
{
    return NoteTracker::Settings{}.velocityRangeDb;
}

float ProcessorLink::latencyMs() const
{
    return processor.parameterValue(ParameterSet::latency);
}

float ProcessorLink::trackerGain() const
{
    return processor.parameterValue(ParameterSet::gain);
}

bool ProcessorLink::switchOn(Switch which) const
{
    return processor.parameterOn(parameterFor(which));
}

void ProcessorLink::setLatencyMs(float ms)
{
    // Written through the history so the change can be undone.
    edits.write(ParameterSet::latency, ms);
}

void ProcessorLink::setTrackerGain(float gain)
{
    edits.write(ParameterSet::gain, gain);
}

void ProcessorLink::setSwitch(Switch which, bool on)
{
    // Switches are stored as the parameter values 1 and 0.
    edits.write(parameterFor(which), on ? 1.0f : 0.0f);
}

AutoSetupState ProcessorLink::calibrationState() const
{
    return processor.getCalibrationState();
}

float ProcessorLink::calibrationProgress() const
{
    return processor.getCalibrationProgress();
}

void ProcessorLink::startCalibration()
{
    processor.startCalibration();
}

void ProcessorLink::resetCalibration(bool notify)
{
    processor.resetCalibration(notify);
}

std::shared_ptr<CalibrationRelay> ProcessorLink::calibrationRelay()
{
    // Returns the installed relay when there is one, so repeated calls share a single relay.
    if (auto existing = CalibrationRelay::installedIn(processor.getCalibration()))
        return existing;
    // The audio thread calls the handlers only while it holds the callback lock (recording and
    // analysis run inside processBlock), so they are installed while it cannot.
    const juce::ScopedLock lock(processor.getCallbackLock());
    return CalibrationRelay::install(processor);
}

void ProcessorLink::setActiveView(int view)
{
    // Copies the whole record so the conversion and MIDI indices survive the change.
    auto views = processor.getViewIndices();
    views.main = view;
    processor.setViewIndices(views);
}

void ProcessorLink::setActiveConversionView(int page)
{
    auto views = processor.getViewIndices();
    views.conversion = page;
    processor.setViewIndices(views);
}

juce::String ProcessorLink::presetStatusText() const
{
    // Unsaved changes take precedence, hiding the name until the preset is saved or another is
    // loaded.
    if (processor.presets().hasUnsavedChanges())
        return "Save preset";
    return processor.presets().displayText();
}

MidiPanelEngine ProcessorLink::midiPanelEngine()
{
    MidiPanelEngine engine(processor);
    // The MIDI panel's writes then land in the same undo history as the rest of the editor.
    engine.undo = &edits;
    return engine;
}

#include "ui/MidiPanelEngine.h"

using namespace ParameterSet;

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

bool MidiPanelEngine::writeInteger(int index, int newValue)
{
    if (newValue == integer(index))
        return false;
    processor.setParameterValue(index, float(newValue));
    return true;
}

bool MidiPanelEngine::writeSwitch(int index, bool on)
{
    if (on == isOn(index))
        return false;
    processor.setParameterValue(index, on ? 1.0f : 0.0f);
    return true;
}

bool MidiPanelEngine::writeFloat(int index, float newValue)
{
    if (juce::approximatelyEqual(newValue, value(index)))
        return false;
    processor.setParameterValue(index, newValue);
    return true;
}

void MidiPanelEngine::setPercussionMode(bool on)
{
    auto& percussion = *processor.percussion;
    if (percussion.enabled.load() != on)
    {
        NoteTracker* tracker = processor.getTracker();
        if (on)
        {
            processor.midiBackend->flushRequested.store(true);
            if (tracker != nullptr)
                percussion.silenceTracker(*tracker);
            percussion.enabled.store(true);
        }
        else
        {
            percussion.enabled.store(false);
            if (tracker != nullptr)
                percussion.restoreTracker(*tracker);
        }
    }
    writeSwitch(percEnabled, on);
}

MidiPanelEngine::Pad MidiPanelEngine::storedPad(int pad) const
{
    return {integer(padParameter(pad, 0)), integer(padParameter(pad, 1)), integer(padParameter(pad, 2)),
            integer(padParameter(pad, 3))};
}

void MidiPanelEngine::commitPad(int pad, const Pad& settings)
{
    if (pad < 0 || pad >= numPads)
        return;
    auto& record = processor.percussion->pads[size_t(pad)];
    record.input.store(settings.input, relaxed);
    record.output.store(settings.output, relaxed);
    record.lowestVelocity.store(settings.lowestVelocity, relaxed);
    record.highestVelocity.store(settings.highestVelocity, relaxed);
    writeInteger(padParameter(pad, 0), settings.input);
    writeInteger(padParameter(pad, 1), settings.output);
    writeInteger(padParameter(pad, 2), settings.lowestVelocity);
    writeInteger(padParameter(pad, 3), settings.highestVelocity);
}

bool MidiPanelEngine::padDisabled(int pad) const
{
    return processor.percussion->pads[size_t(pad)].disabled.load(relaxed);
}

void MidiPanelEngine::setPadDisabled(int pad, bool disabled)
{
    processor.percussion->pads[size_t(pad)].disabled.store(disabled, relaxed);
    writeSwitch(padParameter(pad, 4), disabled);
}

bool MidiPanelEngine::padSounding(int pad) const
{
    return processor.percussion->pads[size_t(pad)].sounding.load(relaxed);
}

void MidiPanelEngine::requestPreview(int note)
{
    processor.percussion->previewRequest.exchange(note);
}

bool MidiPanelEngine::triggersEnabled() const
{
    return processor.triggers->enabled.load();
}

void MidiPanelEngine::setTriggersEnabled(bool on)
{
    auto& triggers = *processor.triggers;
    if (on && !triggers.enabled.load())
    {
        processor.midiBackend->flushRequested.store(true);
        triggers.enabled.store(true);
    }
    else if (!on && triggers.enabled.load())
    {
        triggers.enabled.store(false);
        triggers.reset();
    }
    writeSwitch(ccEnabled, on);
}

MidiPanelEngine::Trigger MidiPanelEngine::storedTrigger(int trigger) const
{
    return {integer(triggerParameter(trigger, 0)), integer(triggerParameter(trigger, 1)),
            integer(triggerParameter(trigger, 2)), isOn(triggerParameter(trigger, 3))};
}

void MidiPanelEngine::commitTrigger(int trigger, const Trigger& settings)
{
    if (trigger < 0 || trigger >= numTriggers)
        return;
    auto& record = processor.triggers->triggers[size_t(trigger)];
    record.input.store(settings.input, relaxed);
    record.number.store(settings.number, relaxed);
    record.value.store(settings.value, relaxed);
    record.isProgramChange.store(settings.isProgramChange, relaxed);
    writeInteger(triggerParameter(trigger, 0), settings.input);
    writeInteger(triggerParameter(trigger, 1), settings.number);
    writeInteger(triggerParameter(trigger, 2), settings.value);
    writeSwitch(triggerParameter(trigger, 3), settings.isProgramChange);
}

void MidiPanelEngine::commitTriggerMapNote(int note)
{
    processor.triggers->triggerMapNote.store(note, relaxed);
    writeInteger(ccTrigger, note);
}

void MidiPanelEngine::forgetLearnedPadNote()
{
    processor.percussion->learnedFlag.store(false);
}

std::optional<int> MidiPanelEngine::takeLearnedPadNote()
{
    if (!processor.percussion->learnedFlag.exchange(false))
        return std::nullopt;
    return processor.percussion->learnedNote.load();
}

void MidiPanelEngine::forgetLearnedTriggerNote()
{
    processor.triggers->learnedFlag.store(false);
}

std::optional<int> MidiPanelEngine::takeLearnedTriggerNote()
{
    if (!processor.triggers->learnedFlag.exchange(false))
        return std::nullopt;
    return processor.triggers->learnedNote.load();
}

juce::StringArray MidiPanelEngine::refreshOutputNames()
{
    processor.midiBackend->refreshOutputPorts();
    return processor.midiBackend->outputNames;
}

const juce::StringArray& MidiPanelEngine::outputNames() const
{
    return processor.midiBackend->outputNames;
}

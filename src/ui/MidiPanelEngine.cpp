/*
 * Gives the MIDI panel one typed gateway to processor parameters. Every write goes through the
 * undo recorder when one is set and straight to the processor otherwise. The integer, switch and
 * float helpers first compare with the stored value and return whether they wrote, so repeating a
 * value records and sends nothing. Pads and triggers are read and committed as groups of four
 * parameters, and the view index, learned notes and output port names are passed through to the
 * processor.
 */
#include "ui/MidiPanelEngine.h"

using namespace ParameterSet;

void MidiPanelEngine::write(int index, float newValue)
{
    // With no undo recorder the change is applied directly and cannot be undone from the editor.
    if (undo != nullptr)
        undo->write(index, newValue);
    else
        processor.setParameterValue(index, newValue);
}

bool MidiPanelEngine::writeInteger(int index, int newValue)
{
    // Example: storing 5 over a stored 5 returns false and writes nothing.
    if (newValue == integer(index))
        return false;
    write(index, float(newValue));
    return true;
}

bool MidiPanelEngine::writeSwitch(int index, bool on)
{
    if (on == isOn(index))
        return false;
    write(index, on ? 1.0f : 0.0f);
    return true;
}

bool MidiPanelEngine::writeFloat(int index, float newValue)
{
    // Floats match within approximatelyEqual's tolerance rather than exactly.
    if (juce::approximatelyEqual(newValue, value(index)))
        return false;
    write(index, newValue);
    return true;
}

void MidiPanelEngine::setMidiView(int view)
{
    // Read-modify-write keeps the other pages' view indices.
    auto views = processor.getViewIndices();
    views.midi = view;
    processor.setViewIndices(views);
}

void MidiPanelEngine::setPercussionMode(bool on)
{
    writeSwitch(percEnabled, on);
}

MidiPanelEngine::Pad MidiPanelEngine::storedPad(int pad) const
{
    return {integer(padParameter(pad, padInput)), integer(padParameter(pad, padOutput)),
            integer(padParameter(pad, padVelMin)), integer(padParameter(pad, padVelMax))};
}

void MidiPanelEngine::commitPad(int pad, const Pad& settings)
{
    // Indices outside 0..numPads-1 are ignored; each of the four fields is written only if it
    // differs.
    if (pad < 0 || pad >= numPads)
        return;
    writeInteger(padParameter(pad, padInput), settings.input);
    writeInteger(padParameter(pad, padOutput), settings.output);
    writeInteger(padParameter(pad, padVelMin), settings.lowestVelocity);
    writeInteger(padParameter(pad, padVelMax), settings.highestVelocity);
}

bool MidiPanelEngine::padDisabled(int pad) const
{
    return isOn(padParameter(pad, ParameterSet::padDisabled));
}

void MidiPanelEngine::setPadDisabled(int pad, bool disabled)
{
    writeSwitch(padParameter(pad, ParameterSet::padDisabled), disabled);
}

bool MidiPanelEngine::padSounding(int pad) const
{
    return processor.isPadSounding(pad);
}

void MidiPanelEngine::requestPreview(int note)
{
    processor.requestPreview(note);
}

bool MidiPanelEngine::triggersEnabled() const
{
    return isOn(ccEnabled);
}

void MidiPanelEngine::setTriggersEnabled(bool on)
{
    writeSwitch(ccEnabled, on);
}

MidiPanelEngine::Trigger MidiPanelEngine::storedTrigger(int trigger) const
{
    return {integer(triggerParameter(trigger, triggerInput)),
            integer(triggerParameter(trigger, triggerNumber)),
            integer(triggerParameter(trigger, triggerValue)),
            isOn(triggerParameter(trigger, triggerIsProgramChange))};
}

void MidiPanelEngine::commitTrigger(int trigger, const Trigger& settings)
{
    if (trigger < 0 || trigger >= numTriggers)
        return;
    writeInteger(triggerParameter(trigger, triggerInput), settings.input);
    writeInteger(triggerParameter(trigger, triggerNumber), settings.number);
    writeInteger(triggerParameter(trigger, triggerValue), settings.value);
    writeSwitch(triggerParameter(trigger, triggerIsProgramChange), settings.isProgramChange);
}

void MidiPanelEngine::commitTriggerMapNote(int note)
{
    writeInteger(ccTrigger, note);
}

void MidiPanelEngine::forgetLearnedNote(Learner learner)
{
    // Taking the note with its result unused discards it.
    processor.takeLearnedNote(learner);
}

std::optional<int> MidiPanelEngine::takeLearnedNote(Learner learner)
{
    const auto learned = processor.takeLearnedNote(learner);
    // Only a note the processor marks as new is returned.
    if (!learned.isNew)
        return std::nullopt;
    return learned.note;
}

juce::StringArray MidiPanelEngine::refreshOutputNames()
{
    // Re-scans the devices before reading the names.
    processor.refreshMidiOutputNames();
    return processor.getMidiOutputNames();
}

#include "ui/ParameterUndo.h"

// One parameter moved from one normalised value to another.
class ParameterUndo::Change : public juce::UndoableAction
{
  public:
    Change(LudraAudioProcessor& p, int i, float from, float to)
        : processor(p), index(i), before(from), after(to)
    {
    }

    bool perform() override { return set(after); }
    bool undo() override { return set(before); }
    int getSizeInUnits() override { return 1; }

    juce::UndoableAction* createCoalescedAction(juce::UndoableAction* next) override
    {
        // A drag of one knob is one step, from where it started to where it ended.
        if (auto* change = dynamic_cast<Change*>(next); change != nullptr && change->index == index)
            return new Change(processor, index, before, change->after);
        return nullptr;
    }

  private:
    bool set(float value)
    {
        processor.parameter(index).setValueNotifyingHost(value);
        return true;
    }

    LudraAudioProcessor& processor;
    int index;
    float before, after;
};

void ParameterUndo::write(int index, float value)
{
    auto& parameter = processor.parameter(index);
    const float before = parameter.getValue();
    const float after = parameter.convertTo0to1(value);
    // Turning the MIDI panel's pages switches these: navigation, not an edit.
    if (index == ParameterSet::percEnabled || index == ParameterSet::ccEnabled ||
        index == ParameterSet::liveActiveSlot)
    {
        parameter.setValueNotifyingHost(after);
        return;
    }
    const auto now = juce::Time::getMillisecondCounter();
    if (index != lastIndex || now - lastWrite > stepGapMilliseconds)
        manager.beginNewTransaction();
    lastIndex = index;
    lastWrite = now;
    manager.perform(new Change(processor, index, before, after));
}

bool ParameterUndo::undo()
{
    lastIndex = -1;
    return manager.undo();
}

bool ParameterUndo::redo()
{
    lastIndex = -1;
    return manager.redo();
}

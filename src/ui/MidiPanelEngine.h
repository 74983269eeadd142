#pragma once

#include "engine/LudraAudioProcessor.h"
#include "ui/ParameterUndo.h"

#include <optional>

// Everything the MIDI panel reads from and writes to the engine, in one place:
// parameters by the panel's write rule (the engine reads them every block), the
// learned notes the audio thread publishes, the preview request, the MIDI ports.
class MidiPanelEngine
{
  public:
    explicit MidiPanelEngine(LudraAudioProcessor& processor) : processor(processor) {}

    struct Pad
    {
        int input = -1;
        int output = 60;
        int lowestVelocity = 1;
        int highestVelocity = 127;
    };

    struct Trigger
    {
        int input = -1;
        int number = 64;
        int value = 127;
        bool isProgramChange = false;
    };

    // Parameters as the engine reads them.
    int integer(int index) const { return processor.roundedParameter(index); }
    bool isOn(int index) const { return processor.parameterOn(index); }
    float value(int index) const { return processor.parameterValue(index); }

    // Writes with host notification only when the value really changes: an
    // integer against the rounded current value, a switch against its state,
    // a float when not approximately equal. True when written.
    bool writeInteger(int index, int newValue);
    bool writeSwitch(int index, bool on);
    bool writeFloat(int index, float newValue);

    int midiView() const { return processor.getViewIndices().midi; }
    void setMidiView(int view);

    // Percussion mode: on entering, the next block starts with all notes off
    // and the tracker runs without bends, legato and filter; leaving gives them
    // back. Writes `percEnabled`.
    void setPercussionMode(bool on);
    Pad storedPad(int pad) const;
    void commitPad(int pad, const Pad& settings);
    bool padDisabled(int pad) const;
    void setPadDisabled(int pad, bool disabled);
    bool padSounding(int pad) const;
    void requestPreview(int note);

    bool triggersEnabled() const;
    // On: the next block starts with all notes off. Off: back to idle. Writes `ccEnabled`.
    void setTriggersEnabled(bool on);
    Trigger storedTrigger(int trigger) const;
    void commitTrigger(int trigger, const Trigger& settings);
    void commitTriggerMapNote(int note);

    // The note the audio thread last saw played for the pads (in percussion
    // mode) or the triggers (every note-on), once: empty when none came since
    // the last call (or the clear).
    using Learner = LudraAudioProcessor::Learner;
    void forgetLearnedNote(Learner learner);
    std::optional<int> takeLearnedNote(Learner learner);

    // The MIDI output ports as they are now (read again each call).
    juce::StringArray refreshOutputNames();
    juce::StringArray outputNames() const { return processor.getMidiOutputNames(); }
    juce::String extPortName() const { return processor.getExtPortName(); }
    void setExtPortName(const juce::String& name) { processor.setExtPortName(name); }

    // The editor's undo history the writes go through; without one they go straight to the processor.
    ParameterUndo* undo = nullptr;

  private:
    void write(int index, float newValue);

    LudraAudioProcessor& processor;
};

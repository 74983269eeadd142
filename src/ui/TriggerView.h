#pragma once

#include "ui/MidiPanelEngine.h"
#include "ui/TriggerText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The MIDI panel's "CC Mode" view: the trigger-map note, the switch that turns
// triggers on and fifteen triggers, each a learned input note and the message
// typed into its box. Laid out in the panel's coordinates; clicks outside its
// controls fall through to the panel.
class TriggerView : public juce::Component, private juce::Button::Listener, private juce::ComboBox::Listener
{
  public:
    static constexpr int numTriggers = ParameterSet::numTriggers;
    static constexpr int mapNote = -1; // learning index of the trigger-map note
    static constexpr int none = -2;

    explicit TriggerView(MidiPanelEngine& engine);

    // Copies and controls from the stored parameters, without writing anything.
    void showStored();
    // Entering the view: the toggle from `ccEnabled`, every trigger written from the copies.
    void enter();

    void startTriggerLearning(int index);
    void stopTriggerLearning();
    void clearTriggerInput(int index);
    bool isLearning() const { return triggerLearning; }
    int learningTrigger() const { return learningIndex; }

    // One tick of the panel's timer: takes a learned note.
    void learningStep();
    // Return while learning clears the learned note; true when consumed.
    bool returnPressed();

    void resized() override;

    juce::TextButton mapButton;
    juce::TextButton activeToggle;
    std::array<juce::TextButton, numTriggers> learnButtons;
    std::array<juce::ComboBox, numTriggers> boxes;
    int mapNoteCopy = -1;
    std::array<MidiPanelEngine::Trigger, numTriggers> triggers;

  private:
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void commitTrigger(int j);
    void showTrigger(int j);
    void showButton(int index);
    void showToggle();
    juce::TextButton* buttonFor(int index);

    MidiPanelEngine& engine;
    bool triggerLearning = false;
    int learningIndex = none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TriggerView)
};

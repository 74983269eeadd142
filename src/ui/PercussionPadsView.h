#pragma once

#include "ui/MidiPanelEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The MIDI panel's "Percussion Mode" view: five drum pads, each with an input
// note learned by playing it, an output note, a velocity range and a switch
// that disables it. Laid out in the panel's coordinates; clicks outside its
// controls fall through to the panel.
class PercussionPadsView : public juce::Component,
                           private juce::Button::Listener,
                           private juce::ComboBox::Listener
{
  public:
    static constexpr int numPads = ParameterSet::numPads;

    explicit PercussionPadsView(MidiPanelEngine& engine);
    ~PercussionPadsView() override;

    // Copies and controls from the stored parameters, without writing anything.
    void showStored();
    // Writes every pad from the copies (entering the view).
    void commitAll();

    void startPadLearning(int pad);
    void stopPadLearning();
    void clearPadInput(int pad);
    bool isLearning() const { return padLearning; }
    int learningPad() const { return learningPadIndex; }

    // One tick of the panel's timer: takes a learned note, then lights the pads.
    void learningStep();
    void updatePadColours();
    // Return while learning clears the pad's input; true when consumed.
    bool returnPressed();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::array<juce::TextButton, numPads> padButtons;
    std::array<juce::TextButton, numPads> learnButtons;
    std::array<juce::ComboBox, numPads> outputBoxes;
    std::array<juce::ComboBox, numPads> lowestBoxes;
    std::array<juce::ComboBox, numPads> highestBoxes;
    std::array<MidiPanelEngine::Pad, numPads> pads;

  private:
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void commitPad(int pad);
    void showPad(int pad);
    void showLearnButton(int pad);
    void colourPadButton(int pad, juce::Colour colour, float alpha);

    MidiPanelEngine& engine;
    bool padLearning = false;
    int learningPadIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PercussionPadsView)
};

#pragma once

#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "SAVE PRESET" pop-up: saves the current setting under the shown or an
// edited name and a slot (a new name saves a copy), or deletes the current
// preset after a second click. A name that can't be saved keeps the pop-up
// open with the reason; saving over another existing preset asks first.
// Sends a change message after it changed the current preset.
class PresetPopUp : public juce::Component, public juce::ChangeBroadcaster
{
  public:
    explicit PresetPopUp(PresetManager& presets);

    // Why YES and DELETE do nothing on the built-in preset.
    static const juce::String defaultNotSaved;
    static const juce::String defaultNotDeleted;
    ~PresetPopUp() override;

    // The current name and slot, disarmed, no message (after every load).
    void showCurrent();

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    bool isDeleteArmed() const { return deleteArmed; }
    // The reason a save was refused, or the question before overwriting.
    juce::String message() const { return notice; }

    const juce::Rectangle<int> renameArea{10, 213, 80, 40};
    const juce::Rectangle<int> deleteArea{110, 213, 80, 40};
    const juce::Rectangle<int> noArea{210, 213, 80, 40};
    const juce::Rectangle<int> yesArea{310, 213, 80, 40};

    juce::Label nameLabel;
    juce::ComboBox slotBox;
    juce::Label slotLabel;

  private:
    void save();
    void close();
    void setNotice(const juce::String& text, bool isError);

    PresetManager& presets;
    bool deleteArmed = false;
    juce::String notice;
    bool noticeIsError = false;
    juce::String overwriteConfirmedFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetPopUp)
};

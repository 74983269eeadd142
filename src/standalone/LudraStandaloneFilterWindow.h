#pragma once

#include "standalone/StandaloneWrapper.h"

// The main window: the framework's standalone window with its own "Options"
// menu, whose settings dialog adds the choice of the tracked input channel.
class LudraStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
  public:
    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState
    };

    LudraStandaloneFilterWindow(const juce::String& title, juce::PropertySet* settings);
    ~LudraStandaloneFilterWindow() override;

    // Runs a chosen menu item; 0 (nothing chosen) does nothing. Resetting asks first.
    void runMenuItem(int item);
    // Opens the "Audio/MIDI Settings" dialog, asynchronously.
    void showSettingsDialog();
    static juce::PopupMenu createOptionsMenu();
    // Before "Save Current State...": the chooser offers the last state file, or "Ludra Kova.state" in
    // the folder last used (Documents at first) instead of the folder's own name.
    static void offerStateFileName(juce::PropertySet& settings);
    static const juce::String stateFileName;

    static const juce::Colour windowColour;

    static const juce::String resetQuestion;

  private:
    void buttonClicked(juce::Button*) override;
    void confirmReset();
};

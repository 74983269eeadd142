#pragma once

#include "standalone/LudraStandaloneFilterWindow.h"

// The application object: the main window when there is a display, otherwise
// only the plug-in holder, so the engine still runs on the audio device.
class LudraStandaloneFilterApp : public juce::JUCEApplication, private juce::Timer
{
  public:
    LudraStandaloneFilterApp();

    const juce::String getApplicationName() override { return "Ludra Kova"; }
    const juce::String getApplicationVersion() override { return "1.0.3"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // Where and how the properties are stored: "~/.config/Ludra Kova.settings".
    static juce::PropertiesFile::Options propertiesOptions();
    // A first launch listens to the input at once: the wrapper would start
    // with the input muted. The input only reaches the output when the sound
    // is "Raw Guitar", which the user chooses knowingly.
    static void prepareFirstLaunch(juce::PropertySet& settings);
    // The notice of a missing MIDI system is shown once per machine: true the first time, and
    // remembered in the settings.
    static bool takeMidiNoticeTurn(juce::PropertySet& settings);

  private:
    // A termination signal (a session ending, `kill`) counts as a quit request
    // from the system, so the state is kept as when the window is closed.
    void installTerminationHandler();
    void timerCallback() override;

    juce::StandalonePluginHolder* holder() const;
    void reportMissingMidiSystem();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<LudraStandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};

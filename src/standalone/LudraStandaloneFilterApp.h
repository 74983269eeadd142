#pragma once

#include "engine/BuildInfo.h"
#include "standalone/AudioServerNotice.h"
#include "standalone/AudioServerWatch.h"
#include "standalone/LudraStandaloneFilterWindow.h"
#include "standalone/MidiPortWatch.h"
#include "standalone/WindowPlacementGuard.h"

class LudraAudioProcessor;

// The application object: the main window when there is a display, otherwise
// only the plug-in holder, so the engine still runs on the audio device.
class LudraStandaloneFilterApp : public juce::JUCEApplication, private juce::Timer
{
  public:
    LudraStandaloneFilterApp();

    const juce::String getApplicationName() override { return "Ludra Kova"; }
    const juce::String getApplicationVersion() override { return buildinfo::version; }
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
    // A properties file that could not be read is kept as "<name>.bad" and the defaults are used;
    // returns what to tell the user, empty when the file was fine.
    static juce::String keepDamagedSettings(juce::PropertiesFile& settings);
    // Writes the properties file (through a temporary file, so a failed save leaves the old one as it
    // was); returns what to tell the user when that failed.
    static juce::String saveSettings(juce::PropertiesFile& settings);
    // The notice of a missing MIDI system is shown once per machine: true the first time, and
    // remembered in the settings.
    static bool takeMidiNoticeTurn(juce::PropertySet& settings);

  private:
    // A termination signal (a session ending, `kill`) counts as a quit request
    // from the system, so the state is kept as when the window is closed.
    void installTerminationHandler();
    void timerCallback() override;

    juce::StandalonePluginHolder* holder() const;
    // The engine the framework's holder made through createPluginFilter, which hands back only the
    // framework's type: the one place the application names the concrete one.
    LudraAudioProcessor* engine() const;
    void reportMissingMidiSystem();
    // Says what went wrong on standard error and, with a window, in a message box.
    void tellUser(const juce::String& title, const juce::String& text);
    // Follows the JACK server and the chosen MIDI output port as they come and go.
    void watchDevices();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<WindowPlacementGuard> placementGuard;
    std::unique_ptr<LudraStandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<AudioServerNotice> serverNotice;
    std::unique_ptr<AudioServerWatch> serverWatch;
    std::unique_ptr<MidiPortWatch> midiWatch;
};

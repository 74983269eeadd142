/*
 * Runs the standalone application: initialise reads the user settings, sets a damaged settings
 * file aside, and then builds either the main window (when there is a display) or a bare plug-in
 * holder. Both cases are reached through holder(), which the device watches, the MIDI notice and
 * the quit handling all use to find the engine. A SIGTERM handler only raises an atomic flag, and
 * a 100 ms timer on the message thread turns that flag into systemRequestedQuit, which saves the
 * plug-in state. shutdown releases the watches before the window and holder their callbacks use,
 * and writes the settings last.
 */
#include "standalone/LudraStandaloneFilterApp.h"

#include "engine/LudraAudioProcessor.h"
#include "presets/DamagedFile.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
// The signal handler does nothing but store here; all quit work is left to the timer on the
// message thread.
std::atomic<bool> terminationRequested{false};

// Declared extern "C" so its linkage matches the C handler type that sigaction takes.
extern "C" void onTerminationSignal(int)
{
    terminationRequested.store(true);
}
} // namespace

LudraStandaloneFilterApp::LudraStandaloneFilterApp()
{
    // The storage options must be set before initialise calls getUserSettings, since the user
    // settings are opened with them.
    appProperties.setStorageParameters(propertiesOptions());
}

juce::PropertiesFile::Options LudraStandaloneFilterApp::propertiesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ludra Kova";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // Linux has no Library folder; an empty folder name would give "~/.Ludra Kova/".
    options.folderName = "~/.config";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A change is written 3 s after the last one; shutdown saves explicitly, so changes still
    // pending at exit are kept too.
    options.millisecondsBeforeSaving = 3000;
    return options;
}

void LudraStandaloneFilterApp::prepareFirstLaunch(juce::PropertySet& settings)
{
    // The value is filled only when the key is absent, so a mute the user chose later survives
    // every following launch.
    if (!settings.containsKey("shouldMuteInput"))
        settings.setValue("shouldMuteInput", false);
}

juce::String LudraStandaloneFilterApp::keepDamagedSettings(juce::PropertiesFile& settings)
{
    if (settings.isValidFile())
        return {};
    // Nothing was read from it: what the settings hold now are the defaults.
    return DamagedFile::setAside(settings.getFile(), "The settings file");
}

juce::String LudraStandaloneFilterApp::saveSettings(juce::PropertiesFile& settings)
{
    // An empty string means there is nothing to report, the same convention keepDamagedSettings
    // uses.
    if (settings.save())
        return {};
    return "The settings could not be saved to " + settings.getFile().getFullPathName() +
           " (is the disk full or the folder read-only?); the file there is as it was.";
}

bool LudraStandaloneFilterApp::takeMidiNoticeTurn(juce::PropertySet& settings)
{
    constexpr const char* key = "midiSystemNoticeShown";
    // A missing key reads as false, which is the first time. The flag is set at once, so a second
    // call returns false even before the file is saved.
    if (settings.getBoolValue(key, false))
        return false;
    settings.setValue(key, true);
    return true;
}

void LudraStandaloneFilterApp::initialise(const juce::String&)
{
    auto* settings = appProperties.getUserSettings();
    // The damaged file is set aside before prepareFirstLaunch writes into the settings. Its
    // message is held until the window below exists, so it can appear over that window.
    const auto damaged = keepDamagedSettings(*settings);
    prepareFirstLaunch(*settings);

    // Without a display no window can be made, so the holder alone opens the audio device. Its
    // false argument leaves ownership of the settings with appProperties.
    if (juce::Desktop::getInstance().getDisplays().displays.size() > 0)
    {
        placementGuard = std::make_unique<WindowPlacementGuard>();
        mainWindow = std::make_unique<LudraStandaloneFilterWindow>(getApplicationName(), settings);
        mainWindow->setVisible(true);
    }
    else
    {
        pluginHolder = std::make_unique<juce::StandalonePluginHolder>(settings, false);
    }
    if (damaged.isNotEmpty())
        tellUser("Settings", damaged);
    // These steps come after the holder exists, because each one finds the engine or the device
    // manager through holder().
    reportMissingMidiSystem();
    watchDevices();
    installTerminationHandler();
}

void LudraStandaloneFilterApp::tellUser(const juce::String& title, const juce::String& text)
{
    // Newlines become spaces so each message takes one line on standard error.
    std::fprintf(stderr, "Ludra Kova: %s\n", text.replace("\n", " ").toRawUTF8());
    if (mainWindow != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text, "OK",
                                               mainWindow.get());
}

void LudraStandaloneFilterApp::watchDevices()
{
    auto* h = holder();
    if (h == nullptr)
        return;
    auto toStandardError = [](const juce::String& text)
    { std::fprintf(stderr, "Ludra Kova: %s\n", text.toRawUTF8()); };
    // The notice is made before the watch, whose callback calls it. It gets the window (null when
    // headless) and whether there is one.
    serverNotice = std::make_unique<AudioServerNotice>(mainWindow.get(), mainWindow != nullptr);
    serverWatch = std::make_unique<AudioServerWatch>(
        h->deviceManager,
        [this](AudioServerWatch::Event event, const juce::String& text) { serverNotice->tell(event, text); });

    auto* processor = engine();
    if (processor == nullptr || !processor->hasVirtualOutput())
        return; // no MIDI system: there are no ports to follow
    // list refreshes the names before returning them. open stores the name on the engine and
    // reports whether the external output is open.
    MidiPortWatch::Port port{[processor]
                             {
                                 processor->refreshMidiOutputNames();
                                 return processor->getMidiOutputNames();
                             },
                             [processor] { return processor->getExtPortName(); },
                             [processor](const juce::String& name)
                             {
                                 processor->setExtPortName(name);
                                 return processor->hasExternalOutput();
                             }};
    // Port changes are only written to standard error, never shown in a box.
    midiWatch = std::make_unique<MidiPortWatch>(std::move(port), toStandardError);
}

void LudraStandaloneFilterApp::installTerminationHandler()
{
    // The mask is empty and no flags are set; the handler does nothing but set
    // terminationRequested.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    // The flag is polled every 100 ms, so a quit follows a signal within about that time.
    startTimer(100);
}

void LudraStandaloneFilterApp::timerCallback()
{
    // exchange clears the flag, so one signal leads to one quit request; a later signal sets it
    // again.
    if (terminationRequested.exchange(false))
        systemRequestedQuit();
}

juce::StandalonePluginHolder* LudraStandaloneFilterApp::holder() const
{
    // initialise makes only one of the two: with a window the holder is the window's own,
    // otherwise it is the bare one.
    return mainWindow != nullptr ? mainWindow->pluginHolder.get() : pluginHolder.get();
}

LudraAudioProcessor* LudraStandaloneFilterApp::engine() const
{
    auto* h = holder();
    // dynamic_cast gives null when the processor is of another type; callers treat that as having
    // no engine.
    return h != nullptr ? dynamic_cast<LudraAudioProcessor*>(h->processor.get()) : nullptr;
}

void LudraStandaloneFilterApp::reportMissingMidiSystem()
{
    auto* processor = engine();
    // The absence of the virtual output is taken as the absence of a MIDI system.
    if (processor == nullptr || processor->hasVirtualOutput())
        return;

    const juce::String text = "No MIDI system was found (the ALSA sequencer is missing), so the virtual MIDI "
                              "source \"Ludra\" and the MIDI ports are not available.\n"
                              "Notes are still tracked and played by the built-in instruments.";
    std::fprintf(stderr, "Ludra Kova: %s\n", text.replace("\n", " ").toRawUTF8());
    // The text goes to standard error on every launch, but the box appears only with a window and
    // only the first time.
    if (mainWindow != nullptr && takeMidiNoticeTurn(*appProperties.getUserSettings()))
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "MIDI output", text, "OK",
                                               mainWindow.get());
}

void LudraStandaloneFilterApp::shutdown()
{
    // The timer stops first so no quit request arrives during teardown. The watches go before the
    // window and holder whose device manager and processor their callbacks use.
    stopTimer();
    serverWatch = nullptr;
    serverNotice = nullptr;
    midiWatch = nullptr;
    // An interrupt from the terminal quits without a quit request: keep the
    // state then too, window or not.
    if (auto* h = holder())
        h->savePluginState();
    mainWindow = nullptr;
    pluginHolder = nullptr;
    // The settings are saved last, after the window and holder are gone, so whatever they write
    // into the settings while being destroyed is included.
    if (const auto failed = saveSettings(*appProperties.getUserSettings()); failed.isNotEmpty())
        std::fprintf(stderr, "Ludra Kova: %s\n", failed.toRawUTF8());
}

void LudraStandaloneFilterApp::systemRequestedQuit()
{
    // Without a window the state is kept too: a quit must not lose it.
    if (auto* h = holder())
        h->savePluginState();

    // cancelAllModalComponents returns true when dialogs were open. They close asynchronously, so
    // the quit is retried after 100 ms through the application instance rather than through this
    // pointer.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100,
                                    []
                                    {
                                        if (auto* app = juce::JUCEApplicationBase::getInstance())
                                            app->systemRequestedQuit();
                                    });
    }
    else
    {
        quit();
    }
}

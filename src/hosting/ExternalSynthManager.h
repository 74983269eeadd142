#pragma once

#include "engine/HostedInstrument.h"
#include "hosting/PluginWindow.h"
#include "hosting/ScannerSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class LudraAudioProcessor;

// The installed instrument plug-ins the application knows, their scan, and the one plug-in it hosts
// as a sound source. Scanning and hosting run without any window; rescan() adds the progress window.
class ExternalSynthManager : public HostedInstrument
{
  public:
    // owner's callback lock guards every change of the hosted instance; builtInChoice tells which
    // built-in instrument to come back to when the plug-ins give way (none given: the first).
    explicit ExternalSynthManager(juce::AudioProcessor& owner, std::function<int()> builtInChoice = {});
    // The engine's: the built-in instrument is its `synthSound` parameter.
    explicit ExternalSynthManager(LudraAudioProcessor& owner);
    ~ExternalSynthManager() override;

    juce::KnownPluginList knownPlugins;
    juce::AudioPluginFormatManager formatManager;

    // The known list from "ludra.ext": empty when the file is missing or does not parse; a file that
    // does not parse is kept as "ludra.ext.bad" and damagedListNotice says so.
    void loadKnownPlugins();
    juce::String damagedListNotice;
    void saveKnownPlugins();

    // LudraScanner next to the executable (in a bundle's "Helpers" folder where there are bundles),
    // then in "../lib/ludra-kova/" from the executable's folder (an install moved to another
    // prefix), then, for a plug-in's library in a bundle in a "lv2" or "vst3" folder, in
    // "ludra-kova" beside that folder (the plug-ins of an install), then in the folder configured
    // at build time; a file that does not exist when there is none.
    static juce::File findScanner();
    static juce::File findScanner(const juce::File& executable, const juce::File& configuredFolder);
    // The places findScanner() looks, in its order.
    static juce::Array<juce::File> scannerCandidates();
    static juce::Array<juce::File> scannerCandidates(const juce::File& executable,
                                                     const juce::File& configuredFolder);
    // The empty dead-pedal file a scan starts from, unless one is there (with its folders).
    static void createDeadPedalFile();

    // Both scans first wait while another instance scans (the status says so once) and give up
    // without scanning when asked to stop meanwhile.
    static const juce::String waitingForOtherScan;
    // A scan through the scanner program; the list becomes its last output. Any thread.
    ScannerSession::Outcome scanWithScanner(const juce::File& scanner,
                                            const std::function<void(const juce::String&)>& status,
                                            const std::function<bool()>& shouldStop);
    // The fallback without the scanner: adds to the list, saving it whenever it grows, so a plug-in
    // that takes the application down loses nothing found before it. Stops between plug-ins when asked.
    void scanInProcess(const std::function<void(const juce::String&)>& status,
                       const std::function<bool()>& shouldStop);
    // The whole rescan with its progress window and messages, then finishScan(). Message thread.
    void rescan();
    // After a scan: the list in name order and saved, and what it found ready to be created (a plug-in
    // installed since the start included). Message thread.
    void finishScan();
    // A hang of the scanner is given up on after this long without progress.
    int scanHangMilliseconds = 60000;

    // Hosts the known type at itemId - 3; the creation completes later on the message thread. Only
    // the most recent request may install its instance; until it does, what was hosted plays on, and
    // after a failed creation it stays.
    void instantiateExternalSynth(int itemId, double sampleRate, int blockSize);
    // Creates and hosts at once; fails with the format's message.
    juce::Result hostPlugin(const juce::PluginDescription& description, double sampleRate, int blockSize);
    void unloadExternalSynth();
    // Shows the hosted instrument's window, made now if it has none yet (one hosted again at start).
    void showPluginWindow();
    // The built-in instrument chosen before the plug-ins took over (a synthSound value), which plays
    // again when the user leaves them.
    int builtInChosenBefore() const { return builtInBefore; }
    // A saved built-in choice to fall back to, made audible: "No Sound" or an unknown value give the
    // default instrument.
    static int audibleFallback(int builtIn);

    juce::AudioPluginInstance* getInstance() const { return pluginInstance.get(); }
    // The known type hosted now; empty when none is.
    const juce::PluginDescription& getHostedDescription() const { return hostedDescription; }
    PluginWindow* getPluginWindow() const { return pluginWindow.get(); }

    // Tells of a failed creation; without it a message box "Couldn't create filter" shows the text.
    std::function<void(const juce::String&)> onCreationFailed;
    // Tells, once for each, of a saved instrument that is not hosted again; without it a message box
    // shows the text.
    std::function<void(const juce::String&)> onRestoreNotice;
    // Called after an instrument was hosted (message thread).
    std::function<void()> onInstrumentHosted;
    // Called after a creation ended, hosted or failed, so a view shows what is hosted (message thread).
    std::function<void()> onHostingChanged;
    // Off where there is no screen to show the plug-in's editor on.
    bool showWindows = true;

    // The synth panel's item id of the hosted instrument in the known list as it is now (its
    // position + 3); "None" when nothing is hosted or the list no longer has it (after a rescan).
    int hostedItemId() const;

    void prepareHosted(double sampleRate, int blockSize) override;
    void renderHosted(juce::AudioBuffer<float>& output, int numOutputs, const juce::MidiBuffer& midi,
                      int n) override;

    // The hosted plug-in's description from the known list and the built-in instrument chosen before
    // it, as an element without attributes when none is hosted.
    std::unique_ptr<juce::XmlElement> saveChoice() const override;
    // Hosts the saved plug-in again when it is still in the known list (an instance of it already
    // hosted stays). Its creation is marked in a file until it completes, so one that took the
    // application down is skipped at the next start; that, a plug-in no longer known and a failed
    // creation are told once through onRestoreNotice.
    int restoreChoice(const juce::XmlElement& saved, double sampleRate, int blockSize) override;

  private:
    void completeCreation(std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                          int request, const juce::PluginDescription& description);
    void install(std::unique_ptr<juce::AudioPluginInstance> instance,
                 const juce::PluginDescription& description, bool showWindow);
    // Prepares an instance that plays nothing yet, or the hosted one while no block runs.
    void prepareInstance(juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& scratch);
    void tellRestoreNotice(const juce::String& text);
    juce::Result createAndInstall(const juce::PluginDescription& description, double sampleRate,
                                  int blockSize, bool showWindow);

    // Lets the formats create what their folders hold now.
    void refreshFormats();

    juce::AudioProcessor& owner;
    const std::function<int()> builtInChoice;
    std::unique_ptr<juce::AudioPluginInstance> pluginInstance;
    std::unique_ptr<PluginWindow> pluginWindow;
    double hostSampleRate = 44100.0;
    int hostBlockSize = 512;
    // Allocated and cleared before the instance that uses them is published.
    juce::AudioBuffer<float> hostedBuffer;
    juce::MidiBuffer hostedMidi;
    int creationRequest = 0;
    // What is hosted, and the synthSound value when it was chosen.
    juce::PluginDescription hostedDescription;
    int builtInBefore = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ExternalSynthManager)
    JUCE_DECLARE_NON_COPYABLE(ExternalSynthManager)
};

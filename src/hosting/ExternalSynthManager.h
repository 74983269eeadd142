#pragma once

#include "engine/HostedInstrument.h"
#include "hosting/PluginWindow.h"
#include "hosting/ScannerSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

// The installed instrument plug-ins the application knows, their scan, and the one plug-in it hosts
// as a sound source. Scanning and hosting run without any window; rescan() adds the progress window.
class ExternalSynthManager : public HostedInstrument
{
  public:
    // owner's callback lock guards every change of the hosted instance.
    explicit ExternalSynthManager(juce::AudioProcessor& owner);
    ~ExternalSynthManager() override;

    juce::KnownPluginList knownPlugins;
    juce::AudioPluginFormatManager formatManager;

    // The known list from "ludra.ext": empty when the file is missing or does not parse; a file that
    // does not parse is kept as "ludra.ext.bad" and damagedListNotice says so.
    void loadKnownPlugins();
    juce::String damagedListNotice;
    void saveKnownPlugins();

    // LudraScanner next to the executable (in a bundle's "Helpers" folder where there are bundles),
    // then in the install folder; a file that does not exist when there is none.
    static juce::File findScanner();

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
    // The whole rescan with its progress window and messages, then saves the list. Message thread.
    void rescan();
    // A hang of the scanner is given up on after this long without progress.
    int scanHangMilliseconds = 60000;

    // Hosts the known type at itemId - 3; the creation completes later on the message thread. Only
    // the most recent request may install its instance.
    void instantiateExternalSynth(int itemId, double sampleRate, int blockSize);
    // Creates and hosts at once; fails with the format's message.
    juce::Result hostPlugin(const juce::PluginDescription& description, double sampleRate, int blockSize);
    void unloadExternalSynth();
    // Makes the window visible again while an instrument is hosted.
    void showPluginWindow();

    juce::AudioPluginInstance* getInstance() const { return pluginInstance.get(); }
    PluginWindow* getPluginWindow() const { return pluginWindow.get(); }

    // Tells of a failed creation; without it a message box "Couldn't create filter" shows the text.
    std::function<void(const juce::String&)> onCreationFailed;
    // Called after an instrument was hosted (message thread).
    std::function<void()> onInstrumentHosted;
    // Off where there is no screen to show the plug-in's editor on.
    bool showWindows = true;

    void prepareHosted(double sampleRate, int blockSize) override;
    void renderHosted(juce::AudioBuffer<float>& output, int numOutputs, const juce::MidiBuffer& midi,
                      int n) override;

  private:
    void completeCreation(std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                          int request);
    void install(std::unique_ptr<juce::AudioPluginInstance> instance);

    juce::AudioProcessor& owner;
    std::unique_ptr<juce::AudioPluginInstance> pluginInstance;
    std::unique_ptr<PluginWindow> pluginWindow;
    double hostSampleRate = 44100.0;
    int hostBlockSize = 512;
    // Allocated and cleared before the instance that uses them is published.
    juce::AudioBuffer<float> hostedBuffer;
    juce::MidiBuffer hostedMidi;
    int creationRequest = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ExternalSynthManager)
    JUCE_DECLARE_NON_COPYABLE(ExternalSynthManager)
};

#include "hosting/ExternalSynthManager.h"

#include "hosting/PluginListFiles.h"
#include "hosting/ScanLock.h"
#include "hosting/ScanProgressWindow.h"
#include "presets/DamagedFile.h"

#include <cstdio>
#include <unistd.h>

ExternalSynthManager::ExternalSynthManager(juce::AudioProcessor& ownerProcessor) : owner(ownerProcessor)
{
    loadKnownPlugins();
    formatManager.addDefaultFormats();
    hostedMidi.ensureSize(8192);
}

ExternalSynthManager::~ExternalSynthManager()
{
    unloadExternalSynth();
}

void ExternalSynthManager::loadKnownPlugins()
{
    const auto file = PluginListFiles::knownListFile();
    if (!PluginListFiles::readList(knownPlugins, file) && file.existsAsFile())
    {
        damagedListNotice = DamagedFile::setAside(file, "The list of known plug-ins");
        std::fprintf(stderr, "Ludra Kova: %s\n", damagedListNotice.toRawUTF8());
    }
}

void ExternalSynthManager::saveKnownPlugins()
{
    PluginListFiles::writeList(knownPlugins, PluginListFiles::knownListFile());
}

juce::File ExternalSynthManager::findScanner()
{
    const auto executable = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    juce::Array<juce::File> candidates;
#if JUCE_MAC
    candidates.add(executable.getParentDirectory().getParentDirectory().getChildFile("Helpers").getChildFile(
        "LudraScanner"));
#endif
    candidates.add(executable.getSiblingFile("LudraScanner"));
    candidates.add(juce::File(LUDRA_SCANNER_INSTALL_DIR).getChildFile("LudraScanner"));
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

namespace
{
// Waits, polling, until no other instance scans; false when asked to stop first.
bool waitForOtherScans(ScanLock& lock, const std::function<void(const juce::String&)>& status,
                       const std::function<bool()>& shouldStop)
{
    for (bool told = false; !lock.tryAcquire(); told = true)
    {
        if (shouldStop && shouldStop())
            return false;
        if (!told && status)
            status(ExternalSynthManager::waitingForOtherScan);
        juce::Thread::sleep(100);
    }
    return true;
}
} // namespace

const juce::String ExternalSynthManager::waitingForOtherScan = "Waiting for another scan to finish";

ScannerSession::Outcome
ExternalSynthManager::scanWithScanner(const juce::File& scanner,
                                      const std::function<void(const juce::String&)>& status,
                                      const std::function<bool()>& shouldStop)
{
    ScanLock lock(PluginListFiles::scanLockFile());
    if (!waitForOtherScans(lock, status, shouldStop))
        return ScannerSession::Outcome::cancelled;
    const int processId = int(getpid());
    ScannerSession session({scanner, PluginListFiles::scanOutputFile(processId),
                            PluginListFiles::scanProgressFile(processId), PluginListFiles::deadPedalFile()});
    session.hangMilliseconds = scanHangMilliseconds;
    return session.run(knownPlugins, status, shouldStop);
}

void ExternalSynthManager::scanInProcess(const std::function<void(const juce::String&)>& status,
                                         const std::function<bool()>& shouldStop)
{
    ScanLock lock(PluginListFiles::scanLockFile());
    if (!waitForOtherScans(lock, status, shouldStop))
        return;
    const auto deadPedal = PluginListFiles::deadPedalFile();
    int savedTypes = knownPlugins.getNumTypes();
    for (auto* format : formatManager.getFormats())
    {
        juce::PluginDirectoryScanner scanner(knownPlugins, *format, format->getDefaultLocationsToSearch(),
                                             true, deadPedal, false);
        for (bool more = true; more;)
        {
            if (shouldStop && shouldStop())
                return;
            juce::String name;
            more = scanner.scanNextFile(true, name);
            if (name.isNotEmpty() && status)
                status(name);
            if (knownPlugins.getNumTypes() > savedTypes)
            {
                saveKnownPlugins();
                savedTypes = knownPlugins.getNumTypes();
            }
        }
    }
}

void ExternalSynthManager::rescan()
{
    const auto deadPedal = PluginListFiles::deadPedalFile();
    if (!deadPedal.existsAsFile())
    {
        deadPedal.getParentDirectory().createDirectory();
        deadPedal.create();
    }

    const auto scanner = findScanner();
    ScanProgressWindow::Scan scan;
    if (scanner.existsAsFile())
    {
        scan = [this, scanner](const auto& status, const auto& shouldStop)
        { scanWithScanner(scanner, status, shouldStop); };
    }
    else
    {
        juce::AlertWindow::showMessageBox(
            juce::MessageBoxIconType::NoIcon, "Scanning plugins",
            "Depending on the number of software instruments you have, this might take a while. If Ludra "
            "crashes due to a bad plugin, simply restart Ludra until all plugins passes. Press OK to start "
            "the scan.",
            "OK");
        scan = [this](const auto& status, const auto& shouldStop) { scanInProcess(status, shouldStop); };
    }
    ScanProgressWindow(std::move(scan)).runThread();
    saveKnownPlugins();
}

void ExternalSynthManager::instantiateExternalSynth(int itemId, double sampleRate, int blockSize)
{
    unloadExternalSynth();
    juce::PluginDescription description;
    const auto types = knownPlugins.getTypes();
    if (itemId - 3 >= 0 && itemId - 3 < types.size())
        description = types.getReference(itemId - 3);
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;

    const int request = ++creationRequest;
    juce::WeakReference<ExternalSynthManager> self(this);
    formatManager.createPluginInstanceAsync(
        description, sampleRate, blockSize,
        [self, request](std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
        {
            if (auto* manager = self.get())
                manager->completeCreation(std::move(instance), error, request);
        });
}

void ExternalSynthManager::completeCreation(std::unique_ptr<juce::AudioPluginInstance> instance,
                                            const juce::String& error, int request)
{
    // A later choice ("None" or another plug-in) supersedes this one.
    if (request != creationRequest)
        return;
    if (instance == nullptr)
    {
        if (onCreationFailed)
            onCreationFailed(error);
        else
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   "Couldn't create filter", error, "OK");
        return;
    }
    instance->prepareToPlay(hostSampleRate, hostBlockSize);
    install(std::move(instance));
}

juce::Result ExternalSynthManager::hostPlugin(const juce::PluginDescription& description, double sampleRate,
                                              int blockSize)
{
    unloadExternalSynth();
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    juce::String error;
    auto instance = formatManager.createPluginInstance(description, sampleRate, blockSize, error);
    if (instance == nullptr)
        return juce::Result::fail(error.isNotEmpty() ? error : "Couldn't create filter");
    instance->prepareToPlay(sampleRate, blockSize);
    install(std::move(instance));
    return juce::Result::ok();
}

void ExternalSynthManager::install(std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // Everything the audio thread will use is made before the lock is taken.
    juce::AudioBuffer<float> buffer(
        std::max({2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()}),
        std::max(hostBlockSize, 1));
    // One block of note-offs, while no one else plays the instance yet: the host's MIDI event list
    // grows to its working size here instead of on the audio thread at the first note.
    juce::MidiBuffer priming;
    for (int note = 0; note < 128; ++note)
        priming.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    instance->processBlock(buffer, priming);
    buffer.clear();
    {
        const juce::ScopedLock lock(owner.getCallbackLock());
        std::swap(pluginInstance, instance);
        std::swap(hostedBuffer, buffer);
    }
    // The previous instrument goes after the lock is released, its editor first.
    pluginWindow.reset();
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();

    if (showWindows)
    {
        pluginWindow = std::make_unique<PluginWindow>(*pluginInstance);
        pluginWindow->setVisible(true);
    }
    if (onInstrumentHosted)
        onInstrumentHosted();
}

void ExternalSynthManager::unloadExternalSynth()
{
    ++creationRequest;
    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock lock(owner.getCallbackLock());
        std::swap(pluginInstance, old);
    }
    if (pluginWindow != nullptr)
        pluginWindow->closeButtonPressed();
    pluginWindow.reset();
    if (old != nullptr)
        old->releaseResources();
}

void ExternalSynthManager::showPluginWindow()
{
    if (pluginInstance != nullptr && pluginWindow != nullptr)
        pluginWindow->setVisible(true);
}

void ExternalSynthManager::prepareHosted(double sampleRate, int blockSize)
{
    const juce::ScopedLock lock(owner.getCallbackLock());
    if (pluginInstance == nullptr)
        return;
    pluginInstance->prepareToPlay(sampleRate, blockSize);
    hostedBuffer.setSize(hostedBuffer.getNumChannels(), std::max(blockSize, 1));
    hostedBuffer.clear();
}

void ExternalSynthManager::renderHosted(juce::AudioBuffer<float>& output, int numOutputs,
                                        const juce::MidiBuffer& midi, int n)
{
    auto* instance = pluginInstance.get();
    if (instance == nullptr)
        return;
    const int capacity = hostedBuffer.getNumSamples();
    const int channels = hostedBuffer.getNumChannels();
    const int copied = std::min({numOutputs, output.getNumChannels(), 2});
    // Blocks longer than the prepared size are played in pieces of it.
    for (int start = 0; start < n; start += capacity)
    {
        const int length = std::min(capacity, n - start);
        juce::AudioBuffer<float> view(hostedBuffer.getArrayOfWritePointers(), channels, length);
        // Cleared: a plug-in with inputs must not hear its own previous block.
        view.clear();
        // The plug-in gets a copy: the VST3 host empties the buffer it is given, and the processor's
        // MIDI output must keep the messages.
        hostedMidi.clear();
        hostedMidi.addEvents(midi, start, length, -start);
        instance->processBlock(view, hostedMidi);
        for (int ch = 0; ch < copied; ++ch)
            output.copyFrom(ch, start, view, ch, 0, length);
    }
}

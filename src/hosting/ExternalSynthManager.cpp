#include "hosting/ExternalSynthManager.h"

#include "engine/LudraAudioProcessor.h"
#include "hosting/PluginListFiles.h"
#include "hosting/PluginSearchPath.h"
#include "hosting/ScanLock.h"
#include "hosting/ScanProgressWindow.h"
#include "hosting/SynthPanelItems.h"
#include "presets/DamagedFile.h"

#include <cstdio>
#include <unistd.h>
#if JUCE_LINUX
#include <dlfcn.h>
#include <link.h>
#endif

ExternalSynthManager::ExternalSynthManager(LudraAudioProcessor& ownerProcessor)
    : ExternalSynthManager(ownerProcessor, [&ownerProcessor]
                           { return ownerProcessor.roundedParameter(ParameterSet::synthSound); })
{
}

ExternalSynthManager::ExternalSynthManager(juce::AudioProcessor& ownerProcessor, std::function<int()> builtIn)
    : owner(ownerProcessor), builtInChoice(std::move(builtIn))
{
    loadKnownPlugins();
    formatManager.addDefaultFormats();
    // The LV2 host read its default folders when it was made; those of LV2_PATH are added here.
    if (juce::SystemStats::getEnvironmentVariable("LV2_PATH", {}).isNotEmpty())
        refreshFormats();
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

void ExternalSynthManager::refreshFormats()
{
    for (auto* format : formatManager.getFormats())
        PluginSearchPath::refresh(*format);
}

void ExternalSynthManager::saveKnownPlugins()
{
    PluginListFiles::writeList(knownPlugins, PluginListFiles::knownListFile());
}

juce::Array<juce::File> ExternalSynthManager::scannerCandidates(const juce::File& executable,
                                                                const juce::File& configuredFolder)
{
    juce::Array<juce::File> candidates;
#if JUCE_MAC
    candidates.add(executable.getParentDirectory().getParentDirectory().getChildFile("Helpers").getChildFile(
        "LudraScanner"));
#endif
    candidates.add(executable.getSiblingFile("LudraScanner"));
    candidates.add(executable.getParentDirectory()
                       .getSiblingFile("lib")
                       .getChildFile("ludra-kova")
                       .getChildFile("LudraScanner"));
    for (auto folder = executable.getParentDirectory(); folder != folder.getParentDirectory();
         folder = folder.getParentDirectory())
    {
        const auto holder = folder.getParentDirectory();
        if (folder.hasFileExtension(".lv2;.vst3") &&
            (holder.getFileName() == "lv2" || holder.getFileName() == "vst3"))
        {
            candidates.add(holder.getSiblingFile("ludra-kova").getChildFile("LudraScanner"));
            break;
        }
    }
    candidates.add(configuredFolder.getChildFile("LudraScanner"));
    return candidates;
}

juce::File ExternalSynthManager::findScanner(const juce::File& executable, const juce::File& configuredFolder)
{
    for (const auto& candidate : scannerCandidates(executable, configuredFolder))
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

namespace
{
// The program, or in a host the plug-in's library. JUCE names a program by its argv[0] taken from
// the current folder, which misplaces one started through PATH; the kernel knows where it is.
juce::File runningFile()
{
#if JUCE_LINUX
    Dl_info info{};
    link_map* object = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&runningFile), &info, reinterpret_cast<void**>(&object),
                RTLD_DL_LINKMAP) != 0 &&
        object != nullptr && object->l_name[0] == '\0')
        return juce::File("/proc/self/exe").getLinkedTarget();
#endif
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}
} // namespace

juce::File ExternalSynthManager::findScanner()
{
    return findScanner(runningFile(), juce::File(LUDRA_SCANNER_INSTALL_DIR));
}

juce::Array<juce::File> ExternalSynthManager::scannerCandidates()
{
    return scannerCandidates(runningFile(), juce::File(LUDRA_SCANNER_INSTALL_DIR));
}

void ExternalSynthManager::createDeadPedalFile()
{
    const auto deadPedal = PluginListFiles::deadPedalFile();
    if (!deadPedal.existsAsFile())
    {
        deadPedal.getParentDirectory().createDirectory();
        deadPedal.create();
    }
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
        juce::PluginDirectoryScanner scanner(knownPlugins, *format, PluginSearchPath::forFormat(*format),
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
    createDeadPedalFile();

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
    finishScan();
}

void ExternalSynthManager::finishScan()
{
    PluginListFiles::sortByName(knownPlugins);
    saveKnownPlugins();
    refreshFormats();
}

void ExternalSynthManager::instantiateExternalSynth(int itemId, double sampleRate, int blockSize)
{
    // What plays now keeps playing until the new instrument can take over: a creation that fails
    // leaves the sound (and the boxes) as they were.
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
        [self, request, description](std::unique_ptr<juce::AudioPluginInstance> instance,
                                     const juce::String& error)
        {
            if (auto* manager = self.get())
                manager->completeCreation(std::move(instance), error, request, description);
        });
}

void ExternalSynthManager::completeCreation(std::unique_ptr<juce::AudioPluginInstance> instance,
                                            const juce::String& error, int request,
                                            const juce::PluginDescription& description)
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
        if (onHostingChanged)
            onHostingChanged();
        return;
    }
    install(std::move(instance), description, showWindows);
}

juce::Result ExternalSynthManager::hostPlugin(const juce::PluginDescription& description, double sampleRate,
                                              int blockSize)
{
    return createAndInstall(description, sampleRate, blockSize, showWindows);
}

juce::Result ExternalSynthManager::createAndInstall(const juce::PluginDescription& description,
                                                    double sampleRate, int blockSize, bool showWindow)
{
    // Supersedes a creation under way; what plays now plays on if this one fails.
    ++creationRequest;
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    juce::String error;
    auto instance = formatManager.createPluginInstance(description, sampleRate, blockSize, error);
    if (instance == nullptr)
        return juce::Result::fail(error.isNotEmpty() ? error : "Couldn't create filter");
    install(std::move(instance), description, showWindow);
    return juce::Result::ok();
}

void ExternalSynthManager::prepareInstance(juce::AudioPluginInstance& instance,
                                           juce::AudioBuffer<float>& scratch)
{
    // A new buffer holds whatever the memory held: an instance with inputs (an effect) would keep it in
    // its delay lines and play it.
    scratch.clear();
    instance.prepareToPlay(hostSampleRate, hostBlockSize);
    // An LV2 instance is built anew for every rate, and some (the mda synths among them) work out
    // what depends on the rate, their tuning included, only when a parameter changes: they would
    // play at 44100 Hz pitches. Moving the first parameter and back, with a short silent block
    // after each, has them do it now.
    const auto parameters = instance.getParameters();
    if (instance.getPluginDescription().pluginFormatName == "LV2" && !parameters.isEmpty())
    {
        juce::AudioBuffer<float> view(scratch.getArrayOfWritePointers(), scratch.getNumChannels(),
                                      std::min(scratch.getNumSamples(), 32));
        juce::MidiBuffer none;
        auto* first = parameters[0];
        const float value = first->getValue();
        first->setValue(value < 0.5f ? value + 0.25f : value - 0.25f);
        instance.processBlock(view, none);
        first->setValue(value);
        instance.processBlock(view, none);
    }
    scratch.clear();
}

void ExternalSynthManager::install(std::unique_ptr<juce::AudioPluginInstance> instance,
                                   const juce::PluginDescription& description, bool showWindow)
{
    // Everything the audio thread will use is made before the lock is taken.
    juce::AudioBuffer<float> buffer(
        std::max({2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()}),
        std::max(hostBlockSize, 1));
    // Prepared at the rate and block size of the latest preparation, before its first block.
    prepareInstance(*instance, buffer);
    // One block of note-offs, while no one else plays the instance yet: the host's MIDI event list
    // grows to its working size here instead of on the audio thread at the first note.
    juce::MidiBuffer priming;
    for (int note = 0; note < 128; ++note)
        priming.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    instance->processBlock(buffer, priming);
    buffer.clear();
    // The built-in instrument to come back to is the one chosen before the first plug-in of a row:
    // one plug-in replacing another leaves the built-in one silent already.
    if (pluginInstance == nullptr)
        if (builtInChoice)
            builtInBefore = builtInChoice();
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

    hostedDescription = description;
    if (showWindow)
        showPluginWindow();
    if (onInstrumentHosted)
        onInstrumentHosted();
    if (onHostingChanged)
        onHostingChanged();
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
    hostedDescription = {};
}

void ExternalSynthManager::showPluginWindow()
{
    if (pluginInstance == nullptr || !showWindows)
        return;
    // An instrument hosted again at start has had no window yet.
    if (pluginWindow == nullptr)
        pluginWindow = std::make_unique<PluginWindow>(*pluginInstance);
    pluginWindow->setVisible(true);
    pluginWindow->toFront(true);
}

int ExternalSynthManager::audibleFallback(int builtIn)
{
    // "No Sound" would leave nothing to hear at all: the built-in default plays then.
    if (builtIn > 0 && builtIn <= 5)
        return builtIn;
    return juce::roundToInt(ParameterSet::definitions()[size_t(ParameterSet::synthSound)].defaultValue);
}

int ExternalSynthManager::hostedItemId() const
{
    if (pluginInstance == nullptr)
        return SynthPanelItems::noneId;
    const auto types = knownPlugins.getTypes();
    for (int i = 0; i < types.size(); ++i)
        if (types.getReference(i).isDuplicateOf(hostedDescription))
            return SynthPanelItems::firstPluginId + i;
    return SynthPanelItems::noneId;
}

void ExternalSynthManager::prepareHosted(double sampleRate, int blockSize)
{
    const juce::ScopedLock lock(owner.getCallbackLock());
    // A creation still under way is prepared for these too.
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    if (pluginInstance == nullptr)
        return;
    hostedBuffer.setSize(hostedBuffer.getNumChannels(), std::max(blockSize, 1));
    prepareInstance(*pluginInstance, hostedBuffer);
}

namespace
{
const juce::String builtInAttribute{"builtInSound"};
} // namespace

std::unique_ptr<juce::XmlElement> ExternalSynthManager::saveChoice() const
{
    auto xml = std::make_unique<juce::XmlElement>(SettingsSnapshot::hostedInstrumentTag);
    if (pluginInstance == nullptr)
        return xml;
    if (const auto description = hostedDescription.createXml())
        for (int i = 0; i < description->getNumAttributes(); ++i)
            xml->setAttribute(description->getAttributeName(i), description->getAttributeValue(i));
    xml->setAttribute(builtInAttribute, builtInBefore);
    return xml;
}

void ExternalSynthManager::tellRestoreNotice(const juce::String& text)
{
    if (onRestoreNotice)
        onRestoreNotice(text);
    else if (showWindows && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Instrument plug-in",
                                               text, "OK");
    else
        juce::Logger::writeToLog(text);
}

int ExternalSynthManager::restoreChoice(const juce::XmlElement& saved, double sampleRate, int blockSize)
{
    if (!saved.hasAttribute("name"))
    {
        unloadExternalSynth();
        return -1;
    }
    const int chosenBefore = juce::jlimit(0, 5, saved.getIntAttribute(builtInAttribute, 0));
    const int builtIn = audibleFallback(chosenBefore);
    // The description's own reader wants its element name.
    juce::XmlElement asDescription(saved);
    asDescription.setTagName("PLUGIN");
    juce::PluginDescription wanted;
    if (!wanted.loadFromXml(asDescription))
    {
        unloadExternalSynth();
        return -1;
    }
    if (pluginInstance != nullptr && hostedDescription.isDuplicateOf(wanted))
    {
        builtInBefore = chosenBefore;
        return -1;
    }

    unloadExternalSynth();
    const juce::PluginDescription* known = nullptr;
    const auto types = knownPlugins.getTypes();
    for (const auto& type : types)
        if (type.isDuplicateOf(wanted))
            known = &type;
    juce::String fallingBack = " The built-in instrument plays instead.";
    for (const auto& item : SynthPanelItems::internal())
        if (item.id == SynthPanelItems::internalId(builtIn))
            fallingBack = " The built-in " + item.text + " plays instead.";
    if (known == nullptr)
    {
        tellRestoreNotice(wanted.name + " is no longer among the known plug-ins." + fallingBack);
        return builtIn;
    }

    const auto mark = PluginListFiles::restoreMarkFile();
    const auto identifier = known->createIdentifierString();
    if (mark.existsAsFile() && mark.loadFileAsString().trim() == identifier)
    {
        mark.deleteFile();
        tellRestoreNotice(known->name +
                          " closed the application while it was loading last time, so it was not "
                          "loaded again." +
                          fallingBack);
        return builtIn;
    }
    mark.getParentDirectory().createDirectory();
    mark.replaceWithText(identifier);
    // Its window stays closed: "Show" opens it.
    const auto hosted = createAndInstall(*known, sampleRate, blockSize, false);
    mark.deleteFile();
    if (hosted.failed())
    {
        tellRestoreNotice(known->name + " could not be loaded: " + hosted.getErrorMessage() + "." +
                          fallingBack);
        return builtIn;
    }
    builtInBefore = chosenBefore;
    return -1;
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

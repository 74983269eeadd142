#include "PluginCommands.h"

#include "LibraryMessages.h"
#include "StallWatch.h"

#include "engine/LudraAudioProcessor.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

#include <iostream>
#include <ostream>

namespace
{
// Types found in a file or identifier by any format that takes it.
juce::OwnedArray<juce::PluginDescription> typesAt(juce::AudioPluginFormatManager& formats,
                                                  const juce::String& where)
{
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : formats.getFormats())
        if (format->fileMightContainThisPluginType(where))
            format->findAllTypesForFile(found, where);
    return found;
}

juce::String describe(const juce::PluginDescription& type)
{
    return type.name + " | " + type.pluginFormatName + (type.isInstrument ? "" : " (effect)") + "  " +
           type.fileOrIdentifier;
}
} // namespace

namespace PluginCommands
{
int list(std::ostream& out, std::ostream& err)
{
    juce::KnownPluginList known;
    const auto file = PluginListFiles::knownListFile();
    const auto advice = "; ludra-convert --scan-plugins finds the installed ones";
    if (!PluginListFiles::readList(known, file) && file.existsAsFile())
    {
        err << "ludra-convert: the list of known plug-ins " << file.getFullPathName()
            << " can't be read (damaged)" << advice << " and writes it anew" << std::endl;
        return 1;
    }
    if (known.getNumTypes() == 0)
        err << "ludra-convert: no plug-ins are known (" << file.getFullPathName()
            << (file.existsAsFile() ? " lists none)" : " does not exist)") << advice << std::endl;
    for (const auto& type : known.getTypes())
        out << describe(type) << "\n";
    out.flush();
    return 0;
}

int scan(std::ostream& out, std::ostream& err)
{
    const auto scanner = ExternalSynthManager::findScanner();
    if (!scanner.existsAsFile())
    {
        err << "ludra-convert: LudraScanner not found; looked for";
        for (const auto& place : ExternalSynthManager::scannerCandidates())
            err << "\n  " << place.getFullPathName();
        err << std::endl;
        return 1;
    }
    err << "ludra-convert: scanning with " << scanner.getFullPathName() << std::endl;

    ExternalSynthManager::createDeadPedalFile();
    juce::AudioProcessorGraph owner; // any processor: nothing is hosted
    ExternalSynthManager manager(owner);
    manager.showWindows = false;
    const auto outcome = manager.scanWithScanner(
        scanner, [&](const juce::String& status) { err << "  " << status << std::endl; }, {});
    if (outcome != ScannerSession::Outcome::finished && outcome != ScannerSession::Outcome::gaveUp)
    {
        err << "ludra-convert: the scan failed: LudraScanner could not be run" << std::endl;
        return 1;
    }
    manager.saveKnownPlugins();
    for (const auto& type : manager.knownPlugins.getTypes())
        if (type.isInstrument)
            out << type.name << " | " << type.pluginFormatName << "\n";
    out.flush();
    return 0;
}

namespace
{
// Finds, creates and hosts the instrument; message thread.
bool hostHere(LudraAudioProcessor& processor, const HostRequest& request, Hosted& hosted, juce::String& error)
{
    const auto& pathOrName = request.pathOrName;
    auto manager = std::make_unique<ExternalSynthManager>(processor);
    manager->showWindows = false;

    juce::PluginDescription chosen;
    const auto asFile = juce::File::getCurrentWorkingDirectory().getChildFile(pathOrName);
    auto found = typesAt(manager->formatManager, asFile.exists() ? asFile.getFullPathName() : pathOrName);
    for (const auto& type : manager->knownPlugins.getTypes())
        if (type.name.equalsIgnoreCase(pathOrName) || type.descriptiveName.equalsIgnoreCase(pathOrName) ||
            (type.name + " | " + type.pluginFormatName).equalsIgnoreCase(pathOrName))
            found.add(new juce::PluginDescription(type));
    // The first instrument, else whatever was found.
    for (auto* type : found)
        if (type->isInstrument)
        {
            chosen = *type;
            break;
        }
    if (chosen.name.isEmpty() && !found.isEmpty())
        chosen = *found[0];
    if (chosen.name.isEmpty())
    {
        error =
            "no plug-in '" + pathOrName + "': not a plug-in file and not in the known list (--list-plugins)";
        return false;
    }
    // An effect has no notes to play: its inputs would be all it hears.
    if (!chosen.isInstrument)
    {
        error = "'" + chosen.name +
                "' is an effect, not an instrument: --plugin plays the notes through an " +
                "instrument plug-in (--list-plugins marks the effects)";
        return false;
    }
    hosted.name = chosen.name;

    const auto result = manager->hostPlugin(chosen, processor.getSampleRate(), processor.getBlockSize());
    if (result.failed())
    {
        error = "couldn't create plug-in '" + chosen.name + "': " + result.getErrorMessage();
        return false;
    }
    if (auto* instance = manager->getInstance(); instance != nullptr && request.program >= 0)
    {
        const int programs = instance->getNumPrograms();
        if (request.program >= programs)
        {
            error = "--plugin-program " + juce::String(request.program) + ": '" + chosen.name + "' " +
                    (programs <= 1 ? juce::String("has no programs to choose from")
                                   : "has the programs 0 .. " + juce::String(programs - 1));
            return false;
        }
        instance->setCurrentProgram(request.program);
        hosted.programName = instance->getProgramName(request.program);
    }
    processor.setHostedInstrument(std::move(manager));
    return true;
}

// What a plug-in and its loader print while it is made ("Host does not support ...", lilv's "Error
// saving plugin state") is theirs, not the user's: the converter says what went wrong in its own words.
bool hostQuietly(LudraAudioProcessor& processor, const HostRequest& request, Hosted& hosted,
                 juce::String& error)
{
    LibraryMessages::Capture quiet;
    const bool ok = hostHere(processor, request, hosted, error);
    // The hosting code's own notices (a damaged list of plug-ins) still reach the user.
    for (const auto& line : quiet.takeLines())
        if (line.startsWith("Ludra Kova: "))
            std::cerr << "ludra-convert: " << line.substring(12) << std::endl;
    return ok;
}
} // namespace

bool host(LudraAudioProcessor& processor, const HostRequest& request, StallWatch::Slot& watch, Hosted& hosted,
          juce::String& error)
{
    // The framework creates (and the VST3 host destroys) instances on the message thread; a plug-in file
    // is examined by loading it. A worker hands it all over and waits.
    const StallWatch::Busy busy(watch, "the plug-in '" + request.pathOrName + "'", request.timeoutSeconds,
                                "see --plugin-timeout");
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return hostQuietly(processor, request, hosted, error);
    // The watch ends the process if this never completes, so the references stay valid.
    bool ok = false;
    juce::WaitableEvent finished;
    juce::MessageManager::callAsync(
        [&]
        {
            ok = hostQuietly(processor, request, hosted, error);
            finished.signal();
        });
    finished.wait();
    return ok;
}
} // namespace PluginCommands

#include "PluginCommands.h"

#include "engine/LudraAudioProcessor.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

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
int list(std::ostream& out)
{
    juce::KnownPluginList known;
    PluginListFiles::readList(known, PluginListFiles::knownListFile());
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

bool host(LudraAudioProcessor& processor, const juce::String& pathOrName, juce::String& error)
{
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

    const auto hosted = manager->hostPlugin(chosen, processor.getSampleRate(), processor.getBlockSize());
    if (hosted.failed())
    {
        error = "couldn't create plug-in '" + chosen.name + "': " + hosted.getErrorMessage();
        return false;
    }
    processor.setHostedInstrument(std::move(manager));
    return true;
}
} // namespace PluginCommands

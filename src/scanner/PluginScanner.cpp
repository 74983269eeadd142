#include "PluginScanner.h"

#include "hosting/PluginListFiles.h"
#include "hosting/PluginSearchPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Saves the list once it has more types or more blacklist entries than at the last save: the
// blacklist must reach the file too, or a restarted run loses the crashers it was told about.
struct OutputWriter
{
    juce::KnownPluginList& list;
    juce::File file;
    int savedTypes = 0;
    int savedBlacklist = 0;

    void saveIfGrown()
    {
        const int types = list.getNumTypes();
        const int blacklisted = list.getBlacklistedFiles().size();
        if (types > savedTypes || blacklisted > savedBlacklist)
            save();
    }

    void save()
    {
        PluginListFiles::writeList(list, file);
        savedTypes = list.getNumTypes();
        savedBlacklist = list.getBlacklistedFiles().size();
    }
};
} // namespace

int runPluginScan(const ScannerArguments& arguments)
{
    if (!arguments.complete())
    {
        std::cerr << ScannerArguments::usage() << std::endl;
        return 1;
    }

    const auto outputFile = fileFromArgument(arguments.output);
    const auto progressFile = fileFromArgument(arguments.progress);
    const auto deadPedalFile = fileFromArgument(arguments.deadPedal);
    if (!deadPedalFile.existsAsFile())
        deadPedalFile.create();

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::KnownPluginList list;
    PluginListFiles::readList(list, outputFile);

    OutputWriter writer{list, outputFile, list.getNumTypes(), list.getBlacklistedFiles().size()};

    for (auto* format : formats.getFormats())
    {
        if (!arguments.wantsFormat(format->getName()))
            continue;

        juce::PluginDirectoryScanner scanner(list, *format, PluginSearchPath::forFormat(*format), true,
                                             deadPedalFile, false);
        // The scanner has just blacklisted the dead-pedal entries.
        writer.saveIfGrown();

        for (;;)
        {
            // Named before the examination, so a crash leaves the culprit's name behind.
            const auto next = scanner.getNextPluginFileThatWillBeScanned();
            if (next.isNotEmpty())
                PluginListFiles::writeProgress(progressFile, PluginListFiles::scanningPrefix + next);
            juce::String examined;
            const bool more = scanner.scanNextFile(true, examined);
            writer.saveIfGrown();
            if (!more)
                break;
        }
    }

    writer.save();
    PluginListFiles::writeProgress(progressFile, PluginListFiles::doneLine);
    return 0;
}

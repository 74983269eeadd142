/*
 * Builds the folder lists in which plug-in formats look for plug-ins: for LV2 the folders of
 * LV2_PATH come first, then the format's own defaults, with duplicates dropped. refresh rereads
 * those folders for the LV2 format only and leaves other formats alone.
 */
#include "hosting/PluginSearchPath.h"

namespace PluginSearchPath
{
namespace
{
bool isLv2(const juce::AudioPluginFormat& format)
{
    return format.getName() == "LV2";
}
} // namespace

juce::FileSearchPath fromEnvironmentList(const juce::String& list)
{
    juce::FileSearchPath path;
    // Split on ":" with no quote characters: "~/lv2:/usr/lib/lv2::" gives the home folder's lv2
    // and /usr/lib/lv2, the empty entries skipped.
    for (auto folder : juce::StringArray::fromTokens(list, ":", ""))
    {
        folder = folder.trim();
        if (folder.isEmpty())
            continue;
        if (folder.startsWith("~"))
            folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName() +
                     folder.substring(1);
        // Entries still relative after the "~" expansion are dropped.
        if (juce::File::isAbsolutePath(folder))
            path.addIfNotAlreadyThere(juce::File(folder));
    }
    return path;
}

juce::FileSearchPath forFormat(juce::AudioPluginFormat& format)
{
    juce::FileSearchPath path;
    if (isLv2(format))
        path = fromEnvironmentList(juce::SystemStats::getEnvironmentVariable("LV2_PATH", {}));
    const auto own = format.getDefaultLocationsToSearch();
    // Folders already taken from LV2_PATH keep their earlier place.
    for (int i = 0; i < own.getNumPaths(); ++i)
        path.addIfNotAlreadyThere(own[i]);
    return path;
}

void refresh(juce::AudioPluginFormat& format)
{
    // Loading the folders again adds the bundles that are new; those already known stay as they are.
    if (isLv2(format))
        format.searchPathsForPlugins(forFormat(format), true, false);
}
} // namespace PluginSearchPath

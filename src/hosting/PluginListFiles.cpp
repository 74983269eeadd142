/*
 * Builds the paths of the files shared with the scanner, all in PresetFolder::defaultFolder(), and
 * reads and writes the known list and the one-line progress file. readList checks the whole file
 * before it clears anything, so a damaged file leaves the list as it was, and it passes what it
 * loaded through sortByName, so a list always comes out in one order. Progress lines are written
 * whole, and the reader takes only the first line.
 */
#include "hosting/PluginListFiles.h"

#include "presets/PresetFolder.h"

#include <algorithm>
#include <tuple>

namespace PluginListFiles
{
const juce::String scanningPrefix{"SCANNING: "};
const juce::String doneLine{"DONE"};

juce::File knownListFile()
{
    return PresetFolder::defaultFolder().getChildFile("ludra.ext");
}

juce::File deadPedalFile()
{
    return PresetFolder::defaultFolder().getChildFile("ludra.dead");
}

juce::File scanLockFile()
{
    return PresetFolder::defaultFolder().getChildFile("ludra.lock");
}

juce::File restoreMarkFile()
{
    return PresetFolder::defaultFolder().getChildFile("ludra.restoring");
}

// The process id in the name keeps each instance's scan files apart: process 4211 gets
// "ludra_scan_output_4211.xml".
juce::File scanOutputFile(int processId)
{
    return PresetFolder::defaultFolder().getChildFile("ludra_scan_output_" + juce::String(processId) +
                                                      ".xml");
}

juce::File scanProgressFile(int processId)
{
    return PresetFolder::defaultFolder().getChildFile("ludra_scan_progress_" + juce::String(processId) +
                                                      ".txt");
}

bool writeList(const juce::KnownPluginList& list, const juce::File& file)
{
    // createDirectory also succeeds for a folder that already exists, so only a folder that cannot
    // be made stops the write.
    if (!file.getParentDirectory().createDirectory())
        return false;
    const auto xml = list.createXml();
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    // When createXml gives nothing, the file is not touched and the result is false.
    return xml != nullptr && xml->writeTo(file, format);
}

bool readList(juce::KnownPluginList& list, const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    // The parser forgives a file cut off inside its first tag, so a list must also end as a tag does.
    const auto text = file.loadFileAsString();
    juce::XmlDocument document(text);
    const auto xml = document.getDocumentElement();
    // All four checks pass before the list is cleared, so a failed read leaves both its types and
    // its blacklist as they were.
    if (xml == nullptr || document.getLastParseError().isNotEmpty() || !xml->hasTagName("KNOWNPLUGINS") ||
        !text.trimEnd().endsWithChar('>'))
        return false;
    list.clear();
    // The blacklist is cleared too, so the file's blacklist replaces the old one rather than
    // adding to it.
    list.clearBlacklistedFiles();
    list.recreateFromXml(*xml);
    sortByName(list);
    return true;
}

void sortByName(juce::KnownPluginList& list)
{
    auto types = list.getTypes();
    std::sort(types.begin(), types.end(),
              [](const juce::PluginDescription& a, const juce::PluginDescription& b)
              {
                  // Lowercase name first ignores case; the exact name then orders "Arp" before
                  // "arp" (uppercase compares lower), then format, file and id decide among the
                  // rest, so names "bass", "arp", "Arp" end as Arp, arp, bass.
                  const auto key = [](const juce::PluginDescription& d) {
                      return std::make_tuple(d.name.toLowerCase(), d.name, d.pluginFormatName,
                                             d.fileOrIdentifier, d.uniqueId);
                  };
                  return key(a) < key(b);
              });
    // For sorted types A, B, C the loop below adds C, then B, then A, which leaves A first.
    list.clear();
    // The list puts each type it is given first.
    for (int i = types.size(); --i >= 0;)
        list.addType(types.getReference(i));
}

bool writeProgress(const juce::File& file, const juce::String& line)
{
    // Written without a byte-order mark, replacing the whole file, so a reader sees one line or
    // the next, never a mix.
    return file.replaceWithText(line + "\r\n", false, false, "\r\n");
}

juce::String readProgress(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    // Cutting at "\n" and trimming also drops the "\r": "SCANNING: Foo\r\n" gives "SCANNING: Foo";
    // text without any line end is returned whole, trimmed.
    return file.loadFileAsString().upToFirstOccurrenceOf("\n", false, false).trimEnd();
}
} // namespace PluginListFiles

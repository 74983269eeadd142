/*
 * Moves an unreadable file to its ".bad" sibling, deleting an older one first, and returns the
 * user's message, which names the kept copy only when the move succeeded.
 */
#include "presets/DamagedFile.h"

namespace DamagedFile
{
juce::File keptAs(const juce::File& file)
{
    return file.getSiblingFile(file.getFileName() + ".bad");
}

juce::String setAside(const juce::File& file, const juce::String& what)
{
    const auto bad = keptAs(file);
    bad.deleteFile();
    if (!file.moveFileTo(bad))
        return what + " " + file.getFullPathName() + " could not be read; the defaults are used.";
    return what + " " + file.getFullPathName() + " could not be read; the defaults are used. It is kept as " +
           bad.getFullPathName() + ".";
}
} // namespace DamagedFile

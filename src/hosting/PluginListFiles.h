#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The files the application and LudraScanner share in the folder "Music/Ludra": the known list, the
// dead-pedal file and the scanner's output and progress files.
namespace PluginListFiles
{
juce::File knownListFile(); // "ludra.ext"
juce::File deadPedalFile(); // "ludra.dead"
juce::File scanLockFile();  // "ludra.lock", held by the instance that is scanning
// "ludra.restoring": the plug-in whose creation for a saved choice is under way; left behind when it
// took the application down.
juce::File restoreMarkFile();

// Each running application scans into files of its own, so two instances rescanning at once
// never delete each other's files.
juce::File scanOutputFile(int processId);
juce::File scanProgressFile(int processId);

// Writes the list in its XML form (declaration, CR LF, lines wrapped at 60), replacing the file as
// a whole; missing folders are created.
bool writeList(const juce::KnownPluginList& list, const juce::File& file);

// Replaces the list's types and blacklist with the file's, the types in sortByName's order; false, and
// the list untouched, when the file is missing, does not parse or holds no plug-in list.
bool readList(juce::KnownPluginList& list, const juce::File& file);

// Orders the types by name (case ignored), then format and identifier: the same list always in the
// same order, whatever order a scan found them in.
void sortByName(juce::KnownPluginList& list);

// One line, replaced as a whole: "SCANNING: name" or "DONE", ending in CR LF.
bool writeProgress(const juce::File& file, const juce::String& line);
// The line without its line end; empty when the file is missing.
juce::String readProgress(const juce::File& file);

extern const juce::String scanningPrefix; // "SCANNING: "
extern const juce::String doneLine;       // "DONE"
} // namespace PluginListFiles

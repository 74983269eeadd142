#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

class LudraAudioProcessor;

// ludra-convert's plug-in options: the known list and an instrument plug-in as the sound source.
namespace PluginCommands
{
// Prints the known plug-in types, one a line; returns the exit status.
int list(std::ostream& out);

// Rescans the installed plug-ins through LudraScanner into the known list and prints its instruments
// ("name | format"), one a line; the scanner's whereabouts and progress go to `err`. Returns the exit
// status: 1 when no scanner is found or the scan fails.
int scan(std::ostream& out, std::ostream& err);

// Hosts the plug-in at a path or identifier, or of that name in the known list, in the prepared
// processor; false with `error` when none is found or it can't be created.
bool host(LudraAudioProcessor& processor, const juce::String& pathOrName, juce::String& error);
} // namespace PluginCommands

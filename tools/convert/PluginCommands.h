#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

class LudraAudioProcessor;
namespace StallWatch
{
class Slot;
}

// ludra-convert's plug-in options: the known list and an instrument plug-in as the sound source.
namespace PluginCommands
{
// Prints the known plug-in types, one a line; returns the exit status. A missing or empty list is said
// on `err` (status 0), a damaged one too (status 1), each with the advice to --scan-plugins.
int list(std::ostream& out, std::ostream& err);

// Rescans the installed plug-ins through LudraScanner into the known list and prints its instruments
// ("name | format"), one a line; the scanner's whereabouts and progress go to `err`. Returns the exit
// status: 1 when no scanner is found or the scan fails.
int scan(std::ostream& out, std::ostream& err);

// What --plugin asks for.
struct HostRequest
{
    juce::String pathOrName;
    // -1: the program the instrument starts with.
    int program = -1;
    // Creating the instance (on the message thread) must complete within this; the process ends
    // otherwise.
    int timeoutSeconds = 30;
};

// What was hosted, for the messages.
struct Hosted
{
    juce::String name;
    juce::String programName;
};

// Hosts the instrument plug-in at a path or identifier, or of that name in the known list, in the
// prepared processor; false with `error` when none is found, it is an effect, it can't be created or
// has no such program. Any thread: the instance is created on the message thread, which must be
// dispatching messages when this is called from another; `watch` bounds the wait.
bool host(LudraAudioProcessor& processor, const HostRequest& request, StallWatch::Slot& watch, Hosted& hosted,
          juce::String& error);
} // namespace PluginCommands

/*
 * Initialises the framework, then scans with the arguments after the program name, decoded as
 * UTF-8.
 */
#include "PluginScanner.h"

#include <juce_events/juce_events.h>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    return runPluginScan(ScannerArguments::parse(args));
}

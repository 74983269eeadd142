#include "ConvertOptions.h"
#include "Converter.h"
#include "PluginCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    ConvertOptions options;
    juce::String error;
    if (!ConvertOptions::parse(args, options, error))
    {
        std::cerr << "ludra-convert: " << error << std::endl;
        return 1;
    }
    if (options.showHelp)
    {
        std::cout << ConvertOptions::helpText();
        return 0;
    }
    if (options.listPlugins)
        return PluginCommands::list(std::cout);
    return Converter(std::cout, std::cerr).run(options);
}

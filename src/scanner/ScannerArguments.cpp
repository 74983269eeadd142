/*
 * Turns the scanner's argument list into option values and says which plug-in formats a run
 * examines.
 */
#include "ScannerArguments.h"

ScannerArguments ScannerArguments::parse(const juce::StringArray& args)
{
    ScannerArguments parsed;
    // A recognised option takes the next argument and skips it; an unknown one moves on by one. So
    // in "--x --output a" the output is "a", and a last option without a value is dropped.
    for (int i = 0; i + 1 < args.size(); ++i)
    {
        const auto& option = args[i];
        const auto& value = args[i + 1];
        if (option == "--output")
            parsed.output = value;
        else if (option == "--progress")
            parsed.progress = value;
        else if (option == "--deadpedal")
            parsed.deadPedal = value;
        else if (option == "--format")
            parsed.formats.add(value);
        else
            continue;
        ++i;
    }
    return parsed;
}

const char* ScannerArguments::usage()
{
    return "Usage: LudraScanner --output <xml> --progress <txt> --deadpedal <dead> --format VST3 [--format "
           "AU]";
}

bool ScannerArguments::wantsFormat(const juce::String& formatName) const
{
    if (formats.isEmpty())
        return true;
    return formats.contains(formatName, true);
}

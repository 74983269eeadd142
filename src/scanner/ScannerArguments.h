#pragma once

#include <juce_core/juce_core.h>

// LudraScanner's command line: "--output", "--progress" and "--deadpedal" take a file each (the last
// one given wins), "--format" may be repeated. Anything else is skipped.
struct ScannerArguments
{
    juce::String output;
    juce::String progress;
    juce::String deadPedal;
    juce::StringArray formats;

    static ScannerArguments parse(const juce::StringArray& args);
    static const char* usage();

    bool complete() const { return output.isNotEmpty() && progress.isNotEmpty() && deadPedal.isNotEmpty(); }
    // No "--format" means every format; names compare ignoring case.
    bool wantsFormat(const juce::String& formatName) const;
};

#pragma once

#include <juce_core/juce_core.h>

// A settings file that cannot be read is moved aside as "<name>.bad" (replacing an older one)
// before the defaults used instead are saved over it, so the user can still look at it or
// send it in.
namespace DamagedFile
{
juce::File keptAs(const juce::File& file);

// Moves the file aside and returns what to tell the user; `what` names the file for them
// ("The settings file").
juce::String setAside(const juce::File& file, const juce::String& what);
} // namespace DamagedFile

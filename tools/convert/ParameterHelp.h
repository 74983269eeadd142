#pragma once

#include <juce_core/juce_core.h>

// What each engine parameter means on the command line: its description, the values that do something
// (narrower than what the state stores for some), and names people use for them.
namespace ParameterHelp
{
// One line on what the parameter does.
juce::String meaning(int index);

// The values --set accepts.
void acceptedRange(int index, double& minimum, double& maximum);

// The value a name stands for: key=D, mode=dorian, synthSound=cello, key=off. False for no such name.
bool valueForName(int index, const juce::String& name, double& value);

// The names a parameter takes, for messages ("" for none).
juce::String namesOf(int index);

// The --list-params table: every parameter with its range, default and meaning.
juce::String listing();
} // namespace ParameterHelp

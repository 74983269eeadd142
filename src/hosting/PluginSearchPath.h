#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Where the plug-ins of a format are looked for, by the scanner and by the application that creates
// them: the folders of LV2_PATH (for LV2) before the format's own.
namespace PluginSearchPath
{
juce::FileSearchPath forFormat(juce::AudioPluginFormat& format);

// The folders of a colon-separated list such as LV2_PATH ("~" is the home folder), empty ones left out.
juce::FileSearchPath fromEnvironmentList(const juce::String& list);

// Makes the format see what is installed now in its folders: the LV2 host reads its plug-ins' bundles
// once, when it is made, and could create none installed after that, even once a scan listed it.
void refresh(juce::AudioPluginFormat& format);
} // namespace PluginSearchPath

#pragma once

// The framework's standalone wrapper, used as a library: its classes are
// header-only and create the processor through createPluginFilter().
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

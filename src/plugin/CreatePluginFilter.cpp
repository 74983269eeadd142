#include "plugin/LudraPluginProcessor.h"

// The plug-in client creates the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LudraPluginProcessor();
}

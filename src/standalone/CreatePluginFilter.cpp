#include "engine/LudraAudioProcessor.h"

// The standalone wrapper creates the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LudraAudioProcessor();
}

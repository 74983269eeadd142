#include "engine/LudraAudioProcessor.h"
#include "hosting/ExternalSynthManager.h"

// The standalone wrapper creates the processor through this function. Only the application hosts
// instrument plug-ins, so the manager joins the processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<LudraAudioProcessor>();
    auto manager = std::make_unique<ExternalSynthManager>(*processor);
    processor->setHostedInstrument(std::move(manager));
    return processor.release();
}

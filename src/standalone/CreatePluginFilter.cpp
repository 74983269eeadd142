#include "engine/LudraAudioProcessor.h"
#include "hosting/ExternalSynthManager.h"
#include "ui/LudraAudioProcessorEditor.h"

// The standalone wrapper creates the processor through this function. Only the application hosts
// instrument plug-ins, so the manager joins the processor here, and the editor offers them.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<LudraAudioProcessor>();
    auto manager = std::make_unique<ExternalSynthManager>(*processor);
    processor->setEditorFactory([instruments = manager.get()](LudraAudioProcessor& p)
                                { return new LudraAudioProcessorEditor(p, instruments); });
    processor->setHostedInstrument(std::move(manager));
    return processor.release();
}

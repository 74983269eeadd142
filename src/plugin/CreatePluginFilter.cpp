#include "plugin/LudraPluginProcessor.h"
#include "ui/LudraAudioProcessorEditor.h"

// The plug-in client creates the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new LudraPluginProcessor();
    processor->setEditorFactory([](LudraAudioProcessor& p) { return new LudraAudioProcessorEditor(p); });
    return processor;
}

// Compiled into every program that links the user interface library, so the processor's
// createEditor makes this editor there and the framework's generic one elsewhere.
#include "ui/LudraAudioProcessorEditor.h"

namespace
{
juce::AudioProcessorEditor* makeEditor(LudraAudioProcessor& processor)
{
    return new LudraAudioProcessorEditor(processor);
}

const bool registered = (LudraAudioProcessor::editorFactory = &makeEditor, true);
} // namespace

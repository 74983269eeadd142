#include "hosting/PluginWindow.h"

PluginWindow::PluginWindow(juce::AudioPluginInstance& instance)
    : DocumentWindow(instance.getName(), juce::Colours::black,
                     juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    // The application's title bars draw no text; the system's shows the plug-in's name.
    setUsingNativeTitleBar(true);
    juce::AudioProcessorEditor* editor = instance.createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor(instance);
    setContentOwned(editor, true);
}

void PluginWindow::closeButtonPressed()
{
    setVisible(false);
}

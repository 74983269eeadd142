#include "ui/LudraAudioProcessorEditor.h"

LudraAudioProcessorEditor::LudraAudioProcessorEditor(LudraAudioProcessor& processor)
    : AudioProcessorEditor(processor), lookAndFeel(ludra_lookandfeel::shared()), link(processor)
{
    mainWindow = std::make_unique<MainWindow>(link);
    addAndMakeVisible(*mainWindow);
    mainWindow->setTransform(juce::AffineTransform::scale(scale));
    setSize(787, 487);
}

LudraAudioProcessorEditor::~LudraAudioProcessorEditor()
{
    mainWindow.reset();
}

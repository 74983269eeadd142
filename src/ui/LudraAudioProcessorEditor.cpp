/*
 * Hosts the main window as one child drawn through a scale transform, so the window keeps its
 * layout size and the editor's width sets how large it looks. resized recomputes the scale from
 * the width.
 */
#include "ui/LudraAudioProcessorEditor.h"

#include <cmath>

LudraAudioProcessorEditor::LudraAudioProcessorEditor(LudraAudioProcessor& processor,
                                                     ExternalSynthManager* instruments)
    : AudioProcessorEditor(processor), lookAndFeel(ludra_lookandfeel::shared()), link(processor)
{
    mainWindow = std::make_unique<MainWindow>(link, instruments);
    addAndMakeVisible(*mainWindow);
    mainWindow->setTransform(juce::AffineTransform::scale(scale));
    setResizable(true, false);
    setResizeLimits(504, 312, 1575, 975);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(630.0 / 390.0);
    setSize(defaultWidth, defaultHeight);
}

float LudraAudioProcessorEditor::scaleForWidth(int width)
{
    // The default width of 787 gives round(199.87) / 160 = 200 / 160 = 1.25.
    return static_cast<float>(std::round(static_cast<double>(width) / 630.0 * 160.0) / 160.0);
}

void LudraAudioProcessorEditor::resized()
{
    if (mainWindow != nullptr)
        mainWindow->setTransform(juce::AffineTransform::scale(scaleForWidth(getWidth())));
}

LudraAudioProcessorEditor::~LudraAudioProcessorEditor()
{
    mainWindow.reset();
}

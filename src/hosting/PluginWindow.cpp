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

    // Beside the application's window, not at the screen's corner over its menu.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* other = juce::TopLevelWindow::getTopLevelWindow(i);
        if (other == nullptr || other == this || !other->isOnDesktop() || !other->isVisible())
            continue;
        const auto main = other->getScreenBounds();
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(main))
            setBounds(placeBeside(main, getBounds(), display->userArea));
        break;
    }
}

juce::Rectangle<int> PluginWindow::placeBeside(juce::Rectangle<int> mainWindow, juce::Rectangle<int> window,
                                               juce::Rectangle<int> screen)
{
    constexpr int gap = 8;
    auto placed = window.withPosition(mainWindow.getRight() + gap, mainWindow.getY());
    if (placed.getRight() > screen.getRight())
    {
        placed.setX(mainWindow.getX() - gap - window.getWidth());
        if (placed.getX() < screen.getX())
            placed.setX(screen.getRight() - window.getWidth());
    }
    return placed.constrainedWithin(screen);
}

void PluginWindow::closeButtonPressed()
{
    setVisible(false);
}

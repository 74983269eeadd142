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
    quit = []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };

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
    const juce::Rectangle<int> candidates[] = {
        window.withPosition(mainWindow.getRight() + gap, mainWindow.getY()),                  // right
        window.withPosition(mainWindow.getX() - gap - window.getWidth(), mainWindow.getY()),  // left
        window.withPosition(mainWindow.getX(), mainWindow.getBottom() + gap),                 // below
        window.withPosition(mainWindow.getX(), mainWindow.getY() - gap - window.getHeight()), // above
    };
    // The first side where it hides nothing of the main window (moved onto the screen as needed);
    // where none has room, the place that hides the least of it (the earlier side on a tie).
    juce::Rectangle<int> best;
    long long leastHidden = -1;
    for (const auto& candidate : candidates)
    {
        const auto placed = candidate.constrainedWithin(screen);
        const auto hidden = placed.getIntersection(mainWindow);
        const long long area = (long long)hidden.getWidth() * hidden.getHeight();
        if (area == 0)
            return placed;
        if (leastHidden < 0 || area < leastHidden)
        {
            best = placed;
            leastHidden = area;
        }
    }
    return best;
}

bool PluginWindow::keyPressed(const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() && !key.getModifiers().isShiftDown() &&
        juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode())) == 'q')
    {
        if (quit)
            quit();
        return true;
    }
    return DocumentWindow::keyPressed(key);
}

void PluginWindow::closeButtonPressed()
{
    setVisible(false);
}

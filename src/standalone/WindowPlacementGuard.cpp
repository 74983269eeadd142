/*
 * Each tick repaints one pixel of every shown window that has a native peer, keeping its drawing
 * buffer.
 */
#include "standalone/WindowPlacementGuard.h"

void WindowPlacementGuard::timerCallback()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow(i))
            if (window->isShowing() && window->getPeer() != nullptr)
                window->repaint(0, 0, 1, 1);
}

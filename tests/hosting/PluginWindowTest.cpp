#include "hosting/PluginWindow.h"

#include <gtest/gtest.h>

TEST(PluginWindow, OpensBesideTheMainWindowWithinTheScreen)
{
    const juce::Rectangle<int> screen{0, 0, 1920, 1080};
    const juce::Rectangle<int> plugin{0, 0, 500, 300};
    const struct
    {
        juce::Rectangle<int> main;
        juce::Point<int> expected;
    } cases[] = {
        {{100, 100, 787, 487}, {895, 100}},  // room on the right
        {{1000, 200, 787, 487}, {492, 200}}, // none on the right: left of it
        {{300, 50, 1500, 487}, {1420, 50}},  // room on neither side: over its right edge
        {{100, 900, 787, 487}, {895, 780}},  // kept on the screen
        {{-2000, 0, 787, 487}, {0, 0}},      // a main window off the screen
    };
    for (const auto& c : cases)
    {
        const auto placed = PluginWindow::placeBeside(c.main, plugin, screen);
        EXPECT_EQ(placed.getPosition(), c.expected) << c.main.toString();
        EXPECT_EQ(placed.getWidth(), 500);
        EXPECT_TRUE(screen.contains(placed)) << c.main.toString();
    }
}

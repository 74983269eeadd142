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
        {{300, 50, 1500, 487}, {300, 545}},  // room on neither side: below
        {{300, 593, 1500, 487}, {300, 285}}, // nor below: above
        {{100, 900, 787, 487}, {895, 780}},  // kept on the screen
        {{-2000, 0, 787, 487}, {0, 0}},      // a main window off the screen
        {{0, 0, 1920, 1080}, {1420, 0}},     // covering the screen: at its right edge
    };
    for (const auto& c : cases)
    {
        const auto placed = PluginWindow::placeBeside(c.main, plugin, screen);
        EXPECT_EQ(placed.getPosition(), c.expected) << c.main.toString();
        EXPECT_EQ(placed.getWidth(), 500);
        EXPECT_TRUE(screen.contains(placed)) << c.main.toString();
    }
}

// The main window centred on a 1280 x 1024 screen leaves room on neither side of it for a plug-in's
// editor: it opens below instead of over the preset strip and the tuner.
TEST(PluginWindow, OnASmallScreenOpensWhereItHidesNothing)
{
    const juce::Rectangle<int> screen{0, 0, 1280, 1024};
    const juce::Rectangle<int> main{246, 268, 787, 487};
    for (const auto& editor : {juce::Rectangle<int>{0, 0, 460, 240}, juce::Rectangle<int>{0, 0, 500, 260}})
    {
        const auto placed = PluginWindow::placeBeside(main, editor, screen);
        EXPECT_TRUE(screen.contains(placed)) << placed.toString();
        EXPECT_FALSE(placed.intersects(main)) << placed.toString();
    }
    // Too tall for below or above as well: it hides as little as it can.
    const auto tall = PluginWindow::placeBeside(main, {0, 0, 460, 700}, screen);
    EXPECT_TRUE(screen.contains(tall));
    EXPECT_LE(tall.getIntersection(main).getWidth(), 460 - 238 + 8);
}

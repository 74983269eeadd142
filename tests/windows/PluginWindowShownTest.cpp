// The hosted instrument's window: "Show" opens it also for an instrument brought back at start
// (which opens no window by itself), and Ctrl+Q quits from it as from the main window.
#include "engine/LudraAudioProcessor.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/PluginListFiles.h"

#include "TestPlugins.h"

#include <gtest/gtest.h>

namespace
{
struct Session
{
    LudraAudioProcessor processor{LudraAudioProcessor::DevicePorts::none};
    ExternalSynthManager* manager = nullptr;

    Session()
    {
        auto owned = std::make_unique<ExternalSynthManager>(processor);
        owned->onRestoreNotice = [](const juce::String&) {};
        manager = owned.get();
        processor.setHostedInstrument(std::move(owned));
        processor.setRateAndBufferSizeDetails(44100, 512);
        processor.prepareToPlay(44100, 512);
    }
};
} // namespace

TEST(PluginWindowShown, ShowOpensTheWindowOfAnInstrumentBroughtBackAtStart)
{
    testplugins::clearHome();
    const auto sine =
        testplugins::describe(testplugins::install(testplugins::userVst3Folder(), "LudraTestSine"));
    juce::KnownPluginList known;
    known.addType(sine);
    PluginListFiles::writeList(known, PluginListFiles::knownListFile());

    juce::MemoryBlock state;
    {
        Session first;
        ASSERT_TRUE(first.manager->hostPlugin(sine, 44100, 512).wasOk());
        ASSERT_NE(first.manager->getPluginWindow(), nullptr);
        first.processor.getStateInformation(state);
    }
    Session restarted;
    restarted.processor.setStateInformation(state.getData(), int(state.getSize()));
    ASSERT_NE(restarted.manager->getInstance(), nullptr);
    EXPECT_EQ(restarted.manager->getPluginWindow(), nullptr) << "a restored instrument opens no window";

    restarted.manager->showPluginWindow();
    auto* window = restarted.manager->getPluginWindow();
    ASSERT_NE(window, nullptr) << "Show did nothing";
    EXPECT_TRUE(window->isShowing());

    // Closed, it is only hidden; Show brings the same window back.
    window->closeButtonPressed();
    EXPECT_FALSE(window->isShowing());
    restarted.manager->showPluginWindow();
    EXPECT_EQ(restarted.manager->getPluginWindow(), window);
    EXPECT_TRUE(window->isShowing());

    // Ctrl+Q, pressed while the plug-in's editor has the focus, quits.
    int quits = 0;
    window->quit = [&] { ++quits; };
    auto* editor = window->getContentComponent();
    ASSERT_NE(editor, nullptr);
    const juce::KeyPress ctrlQ('q', juce::ModifierKeys::commandModifier, 0);
    // The editor does not take the key: it goes up to the window, as the framework passes it on.
    for (auto* c = static_cast<juce::Component*>(editor); c != nullptr && quits == 0;
         c = c->getParentComponent())
        if (c->keyPressed(ctrlQ))
            break;
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window->keyPressed(juce::KeyPress('z', juce::ModifierKeys::noModifiers, 0)));
}

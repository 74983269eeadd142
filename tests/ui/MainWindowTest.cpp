#include "ui/ludra_lookandfeel.h"

#include "EditorFixture.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"

#include <limits>

using MainView = EditorFixture;

TEST_F(MainView, CreateEditorMakesTheEditorDrawnAtOneAndAQuarterItsLayout)
{
    EXPECT_EQ(editor->getWidth(), 787);
    EXPECT_EQ(editor->getHeight(), 487);
    EXPECT_EQ(main().getWidth(), 630);
    EXPECT_EQ(main().getHeight(), 390);
    const auto viewer =
        editor->getLocalArea(&main().getNoteViewer(), main().getNoteViewer().getLocalBounds().toFloat());
    EXPECT_FLOAT_EQ(viewer.getWidth(), 210.0f);
    EXPECT_FLOAT_EQ(viewer.getHeight(), 248.75f);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(),
              dynamic_cast<ludra_lookandfeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()));
}

TEST_F(MainView, ClickingAMenuItemShowsOnlyItsPanelAndHighlightsOnlyIt)
{
    ASSERT_EQ(processor().getViewIndices().main, 0);
    EXPECT_TRUE(conversion().isVisible());

    struct Click
    {
        float x, y; // layout coordinates
        int view;
    } clicks[] = {{380, 30, 3}, {380, 30, 3}, {60, 40, 0}, {290, 30, 2}, {190, 50, 1}, {80, 20, 0}};
    for (const auto& c : clicks)
    {
        auto* target = clickEditorAt(EditorFixture::editorPoint(c.x, c.y));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(processor().getViewIndices().main, c.view) << c.x;
        for (int v = 0; v < MainWindow::numViews; ++v)
        {
            EXPECT_EQ(main().getMenuItem(v).isSelected(), v == c.view) << c.x << " item " << v;
            if (auto* panel = main().getViewPanel(v))
            {
                EXPECT_EQ(panel->isVisible(), v == c.view) << c.x << " panel " << v;
            }
        }
    }
}

TEST_F(MainView, AStoredViewOutsideTheMenuShowsNothingUntilAnItemIsClicked)
{
    close();
    processor().setViewIndices({5, -1, 0});
    open();
    for (int v = 0; v < MainWindow::numViews; ++v)
    {
        EXPECT_FALSE(main().getMenuItem(v).isSelected());
        if (auto* panel = main().getViewPanel(v))
        {
            EXPECT_FALSE(panel->isVisible());
        }
    }
    EXPECT_EQ(conversion().getPage(), ConversionPanel::optionsPage);
    clickEditorAt(EditorFixture::editorPoint(190, 40));
    EXPECT_EQ(processor().getViewIndices().main, 1);
    EXPECT_TRUE(main().getMenuItem(MainWindow::midiView).isSelected());
}

TEST_F(MainView, ANewEditorReopensTheStoredViewAndPage)
{
    main().setActiveView(MainWindow::aboutView);
    conversion().setPage(ConversionPanel::setupPage);
    close();
    open();
    EXPECT_TRUE(main().getAboutPanel().isVisible());
    EXPECT_FALSE(conversion().isVisible());
    EXPECT_EQ(conversion().getPage(), ConversionPanel::setupPage);
}

TEST_F(MainView, SelectedMenuItemIsAnOrangeBoxAndTheOthersOnlyText)
{
    const auto image = snapshot();
    // Inside the selected "CONVERSION" box, below its caption, and between captions of the others.
    EXPECT_TRUE(near(image.getPixelAt(juce::roundToInt(30 * 1.25f), juce::roundToInt(74 * 1.25f)),
                     ludra_lookandfeel::accent));
    EXPECT_TRUE(
        near(image.getPixelAt(juce::roundToInt(156 * 1.25f), juce::roundToInt(74 * 1.25f)), 0xff000000));
    clickEditorAt(EditorFixture::editorPoint(190, 40));
    const auto after = snapshot();
    EXPECT_TRUE(
        near(after.getPixelAt(juce::roundToInt(30 * 1.25f), juce::roundToInt(74 * 1.25f)), 0xff000000));
    EXPECT_TRUE(near(after.getPixelAt(juce::roundToInt(156 * 1.25f), juce::roundToInt(74 * 1.25f)),
                     ludra_lookandfeel::accent));
}

TEST_F(MainView, OneOverloadTickInAWindowDoesNotWarnTwoDoAtTheWindowsEnd)
{
    auto warning = [this]() -> PopUpBox& { return main().getPeakWarning(); };
    struct Case
    {
        std::vector<int> overloadTicks; // ticks (1-based within the window) on which the input peaks
        std::vector<float> peaks;       // the peak on each of those ticks
        bool warns;
    } cases[] = {{{}, {}, false},
                 {{10}, {1.0f}, false},
                 {{1, 2, 3}, {0.999f, std::numeric_limits<float>::quiet_NaN(), 1.0f}, false},
                 {{10, 134}, {1.0f, 1.5f}, true},
                 {{1, 2}, {1.0f, std::numeric_limits<float>::infinity()}, true}};
    for (const auto& c : cases)
    {
        close();
        open();
        for (int t = 1; t <= MainWindow::overloadWindowTicks; ++t)
        {
            for (size_t k = 0; k < c.overloadTicks.size(); ++k)
                if (c.overloadTicks[k] == t)
                    ProcessorTestAccess::inputPeak(processor()).store(c.peaks[k]);
            tick();
            EXPECT_EQ(ProcessorTestAccess::inputPeak(processor()).load(), 0.0f) << "the timer takes the peak";
            if (t < MainWindow::overloadWindowTicks)
            {
                ASSERT_FALSE(warning().isVisible()) << "tick " << t;
            }
        }
        EXPECT_EQ(warning().isVisible(), c.warns) << c.overloadTicks.size();
    }

    // A click anywhere on the warning closes it; later overloads in the same window don't reopen it.
    ASSERT_TRUE(warning().isVisible());
    clickEditorAt(EditorFixture::editorPoint(130, 100));
    EXPECT_FALSE(warning().isVisible());
    ProcessorTestAccess::inputPeak(processor()).store(2.0f);
    tick(10);
    EXPECT_FALSE(warning().isVisible());
}

TEST_F(MainView, MovingAParameterShowsSavePresetAndMovingItBackShowsTheName)
{
    const auto& defaults = ParameterSet::definitions();
    auto checkAfterOneSecond = [&](const char* expected, const juce::String& what)
    {
        tick(MainWindow::presetCheckTicks - 1);
        // Nothing is decided before the 21st tick.
        const auto before = main().getPresetText();
        tick();
        EXPECT_EQ(main().getPresetText(), expected) << what << " (before: " << before << ")";
    };
    checkAfterOneSecond("Kova Defaults", "fresh");

    struct Case
    {
        const char* id;
        float delta; // normalised
        bool counts;
    } cases[] = {{"gain", 2e-6f, true}, {"gain", 5e-7f, false},          {"transpose", 0.1f, true},
                 {"bends", 1.0f, true}, {"liveActiveSlot", 0.5f, false}, {"ccValue14", 0.2f, true}};
    for (const auto& c : cases)
    {
        const int index = LudraAudioProcessor::parameterIndex(c.id);
        ASSERT_GE(index, 0) << c.id;
        auto& parameter = processor().parameter(index);
        const float original = parameter.getValue();
        const float moved = original + c.delta <= 1.0f ? original + c.delta : original - c.delta;
        parameter.setValueNotifyingHost(moved);
        checkAfterOneSecond(c.counts ? "Save preset" : "Kova Defaults", c.id);
        parameter.setValueNotifyingHost(original);
        checkAfterOneSecond("Kova Defaults", juce::String(c.id) + " back");
    }
    ASSERT_FALSE(defaults.empty());

    ProcessorTestAccess::setCurrentPresetSlot(processor(), 3);
    processor().presets().restored(
        "Verse", std::make_unique<juce::XmlElement>(*processor().presets().getCurrentSettings()));
    checkAfterOneSecond("3: Verse", "slot and name");

    // Without a settings document (a preset file that did not parse) nothing counts as changed,
    // and the slot of the preset before it is not shown as its own.
    processor().presets().restored("Verse", nullptr);
    processor().parameter(0).setValueNotifyingHost(0.9f);
    checkAfterOneSecond("Verse", "no document");
}

TEST_F(MainView, ALoadedStateReloadsTheControlsAndViews)
{
    processor().setParameterValue(ParameterSet::latency, 14.0f);
    processor().setParameterValue(ParameterSet::gain, 0.3f);
    processor().setViewIndices({MainWindow::aboutView, ConversionPanel::graphsPage, 0});
    processor().sendChangeMessage();
    pump();
    EXPECT_EQ(conversion().getLatencyKnob().getValue(), 14.0);
    EXPECT_NEAR(conversion().getGainKnob().getValue(), 0.7, 1e-6);
    EXPECT_TRUE(main().getAboutPanel().isVisible());
    EXPECT_EQ(conversion().getPage(), ConversionPanel::graphsPage);
}

TEST_F(MainView, TimerFeedsTheGraphsAndTheNoteViewer)
{
    // Whole blocks only: the tone still sounds when the timer looks.
    const auto notes = signals::tone(57, (86 * 512 + 0.5) / 44100.0, 44100, 0.5f);
    runner.prepare();
    juce::MidiBuffer midi;
    runner.runBlock({&notes, &notes}, 0, 512, midi);
    for (size_t pos = 512; pos < notes.size(); pos += 512)
    {
        midi.clear();
        runner.runBlock({&notes, &notes}, pos, 512, midi);
    }
    tick();
    EXPECT_EQ(conversion().getConfidenceGraph().valueAt(0), processor().getConfidence());
    EXPECT_EQ(conversion().getLevelGraph().valueAt(0), processor().getLevelDb());
    EXPECT_EQ(main().getNoteViewer().getNoteText(), "A");
}

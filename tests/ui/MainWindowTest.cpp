/*
 * Tests of the main view, opened through `EditorFixture` the way the application's window opens
 * it. Clicks are delivered at layout points scaled into editor coordinates. The view's timer is
 * run with `tick()` instead of real time, and change messages reach the editor only through
 * `pump()`. Audio is fed block by block through the fixture's `ProcessorRunner`, so the timer
 * finds the tracker's results ready. The views, pages and parameters live in the processor, so
 * closing and reopening the editor, loading a state or browsing presets must show them again in
 * every panel.
 */
#include "presets/PresetFile.h"
#include "ui/SteppedKnob.h"
#include "ui/ludra_lookandfeel.h"

#include "EditorFixture.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"
#include "UiEvents.h"

#include <limits>

using MainView = EditorFixture;

TEST_F(MainView, CreateEditorMakesTheEditorDrawnAtOneAndAQuarterItsLayout)
{
    // The 630 × 390 layout at 1.25 is 787.5 × 487.5, truncated to 787 × 487.
    EXPECT_EQ(editor->getWidth(), 787);
    EXPECT_EQ(editor->getHeight(), 487);
    EXPECT_EQ(main().getWidth(), 630);
    EXPECT_EQ(main().getHeight(), 390);
    const auto viewer =
        editor->getLocalArea(&main().getNoteViewer(), main().getNoteViewer().getLocalBounds().toFloat());
    // 210 / 1.25 = 168 and 248.75 / 1.25 = 199: the note viewer's layout size, scaled.
    EXPECT_FLOAT_EQ(viewer.getWidth(), 210.0f);
    EXPECT_FLOAT_EQ(viewer.getHeight(), 248.75f);
    // The editor holds the shared look and feel, so it is the default while the editor is open.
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
            // Some views have no panel, and those are skipped.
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
    // Main view 5 has no menu item, and page -1 is no conversion page.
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
    // The conversion panel falls back to its options page for the invalid stored page.
    EXPECT_EQ(conversion().getPage(), ConversionPanel::optionsPage);
    clickEditorAt(EditorFixture::editorPoint(190, 40));
    EXPECT_EQ(processor().getViewIndices().main, 1);
    EXPECT_TRUE(main().getMenuItem(MainWindow::midiView).isSelected());
}

TEST_F(MainView, ANewEditorReopensTheStoredViewAndPage)
{
    // These calls store the view and page in the processor, which a new editor reads back.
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
    // A lambda, so each case reads the warning of the editor opened for it.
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
        // Reopening starts a fresh window with no overloads counted.
        close();
        open();
        for (int t = 1; t <= MainWindow::overloadWindowTicks; ++t)
        {
            for (size_t k = 0; k < c.overloadTicks.size(); ++k)
                if (c.overloadTicks[k] == t)
                    ProcessorTestAccess::inputPeak(processor()).store(c.peaks[k]);
            tick();
            // Each tick takes the stored peak and leaves 0, so a peak is counted on one tick only.
            EXPECT_EQ(ProcessorTestAccess::inputPeak(processor()).load(), 0.0f) << "the timer takes the peak";
            // The warning is decided only at the window's last tick.
            if (t < MainWindow::overloadWindowTicks)
            {
                ASSERT_FALSE(warning().isVisible()) << "tick " << t;
            }
        }
        EXPECT_EQ(warning().isVisible(), c.warns) << c.overloadTicks.size();
    }

    // A click anywhere on the warning closes it; later overloads in the same window don't reopen it.
    ASSERT_TRUE(warning().isVisible());
    // Layout point (130, 100) lies on the open warning.
    clickEditorAt(EditorFixture::editorPoint(130, 100));
    EXPECT_FALSE(warning().isVisible());
    ProcessorTestAccess::inputPeak(processor()).store(2.0f);
    // Ten more ticks are part of the next window: one counted peak there is not enough to warn
    // again.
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
    // A fresh processor shows the defaults preset's name.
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
        // Moves up unless that passes 1, else down: "bends" at 1.0 with a delta of 1.0 moves to
        // 0.0.
        const float moved = original + c.delta <= 1.0f ? original + c.delta : original - c.delta;
        parameter.setValueNotifyingHost(moved);
        checkAfterOneSecond(c.counts ? "Save preset" : "Kova Defaults", c.id);
        parameter.setValueNotifyingHost(original);
        // Moving a parameter back to its value restores the preset's name, not "Save preset".
        checkAfterOneSecond("Kova Defaults", juce::String(c.id) + " back");
    }
    ASSERT_FALSE(defaults.empty());

    // With a slot number and a settings document equal to the current settings, the text is "slot:
    // name".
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

// Browsing presets keeps the page being looked at: a preset brings its settings, not another page.
TEST_F(MainView, BrowsingPresetsKeepsThePageShown)
{
    main().setActiveView(MainWindow::conversionView);
    // Saved while the conversion view is shown, so a preset that stored its view would bring that
    // view back when browsed.
    ASSERT_TRUE(processor().presets().saveAs("Saved On Conversion", 0).wasOk());
    main().getPresetSelector().refreshPresetList();
    main().setActiveView(MainWindow::midiView);
    auto& selector = main().getPresetSelector();
    for (const bool right : {true, false})
    {
        // Clicks near the selector's right edge (next preset) and then its left edge (previous),
        // at a height of 25 px.
        ui::click(selector, {right ? float(selector.getWidth()) - 5.0f : 5.0f, 25.0f});
        pump();
        EXPECT_EQ(processor().presets().getCurrentName(), right ? "Kova Defaults" : "Saved On Conversion");
        EXPECT_EQ(processor().getViewIndices().main, MainWindow::midiView);
        EXPECT_TRUE(main().getMidiPanel().isVisible());
    }
}

TEST_F(MainView, ALoadedStateReloadsTheControlsAndViews)
{
    // Written to the processor directly; the controls follow only once the change message has been
    // delivered by `pump()`.
    processor().setParameterValue(ParameterSet::latency, 14.0f);
    processor().setParameterValue(ParameterSet::gain, 0.3f);
    processor().setViewIndices({MainWindow::aboutView, ConversionPanel::graphsPage, 0});
    processor().sendChangeMessage();
    pump();
    EXPECT_EQ(conversion().getLatencyKnob().getValue(), 14.0);
    // The gain knob shows 1 minus the parameter: 1 - 0.3 = 0.7.
    EXPECT_NEAR(conversion().getGainKnob().getValue(), 0.7, 1e-6);
    EXPECT_TRUE(main().getAboutPanel().isVisible());
    EXPECT_EQ(conversion().getPage(), ConversionPanel::graphsPage);
}

namespace
{
// What the three settings views show of latency, transposition and the built-in instrument.
struct Shown
{
    double latency;
    double transpose;
    int instrumentId;
};

// Reads the latency knob on the conversion panel, the transpose knob on the MIDI panel and the
// instrument selector on the synth panel.
Shown shownBy(MainWindow& main)
{
    return {main.getConversionPanel().getLatencyKnob().getValue(),
            main.getMidiPanel().transposeKnob.getValue(),
            main.getSynthPanel().getInternalSelector().getSelectedId()};
}
} // namespace

TEST_F(MainView, ARestoredStateAndTheLoadAfterADeleteReachEveryView)
{
    // "Load a Saved State...": the state another session saved.
    juce::MemoryBlock state;
    {
        // A second processor with no device ports, sharing this one's preset folder.
        LudraAudioProcessor other(LudraAudioProcessor::DevicePorts::none, processor().presets().getFolder());
        other.setParameterValue(ParameterSet::latency, 14.0f);
        other.setParameterValue(ParameterSet::transpose, 5.0f);
        other.setParameterValue(ParameterSet::synthSound, 4.0f);
        other.getStateInformation(state);
    }
    processor().setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pump();
    auto shown = shownBy(main());
    EXPECT_EQ(shown.latency, 14.0);
    EXPECT_EQ(shown.transpose, 5.0);
    // Selector ids are the sound number plus one: sound 4 shows id 5.
    EXPECT_EQ(shown.instrumentId, 5);

    // DELETE of the current preset loads the defaults.
    ASSERT_TRUE(processor().presets().saveAs("Verse", 0).wasOk());
    ASSERT_TRUE(processor().presets().removeCurrent().wasOk());
    pump();
    shown = shownBy(main());
    // The latency shown after the delete is the processor's value, which is not the 14 of the
    // loaded state.
    EXPECT_EQ(shown.latency, double(processor().parameterValue(ParameterSet::latency)));
    EXPECT_NE(shown.latency, 14.0);
    EXPECT_EQ(shown.transpose, 0.0);
    // Id 3, that is sound 2.
    EXPECT_EQ(shown.instrumentId, 3);
    EXPECT_EQ(main().getPresetText(), "Kova Defaults");
}

TEST_F(MainView, TimerFeedsTheGraphsAndTheNoteViewer)
{
    // Whole blocks only: the tone still sounds when the timer looks.
    const auto notes = signals::tone(57, (86 * 512 + 0.5) / 44100.0, 44100, 0.5f);
    runner.prepare();
    juce::MidiBuffer midi;
    // The first block is run before the loop, which starts at the second.
    runner.runBlock({&notes, &notes}, 0, 512, midi);
    for (size_t pos = 512; pos < notes.size(); pos += 512)
    {
        midi.clear();
        runner.runBlock({&notes, &notes}, pos, 512, midi);
    }
    tick();
    // One tick pushes the processor's current confidence and level as the graphs' newest values.
    EXPECT_EQ(conversion().getConfidenceGraph().valueAt(0), processor().getConfidence());
    EXPECT_EQ(conversion().getLevelGraph().valueAt(0), processor().getLevelDb());
    // Note 57 is A3 with C4 at 60.
    EXPECT_EQ(main().getNoteViewer().getNoteText(), "A3");
}

TEST_F(MainView, TheNoteViewerTunesTheSoundingNote)
{
    runner.prepare();
    // Within the tuner's half semitone either way, away from its edge.
    for (const double cents : {0.0, 20.0, -35.0, 35.0})
    {
        for (const int note : {40, 45, 64})
        {
            // A plucked-string-like tone held for 0.6 s, off its note by `cents`.
            const double hz = 440.0 * std::pow(2.0, (note - 69 + cents / 100.0) / 12.0);
            std::vector<float> signal(size_t(0.6 * 44100));
            for (size_t i = 0; i < signal.size(); ++i)
            {
                const double phase = 6.283185307179586 * hz * double(i) / 44100.0;
                // A fundamental with two weaker harmonics at halves of each other; the sum stays
                // under 0.525 in magnitude.
                signal[i] =
                    float(0.3 * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
            }
            signal.resize(signal.size() + size_t(44100 / 2), 0.0f); // then silence, which ends the note
            juce::MidiBuffer midi;
            bool measured = false;
            // Only whole blocks run: 26460 + 22050 = 48510 samples give 94 blocks, and the
            // remainder is dropped.
            for (size_t pos = 0; pos + 512 <= signal.size(); pos += 512)
            {
                midi.clear();
                runner.runBlock({&signal, &signal}, pos, 512, midi);
                tick();
                // Block 40 starts at sample 20480, about 0.46 s in; the tick after each block
                // updates the viewer.
                if (pos == 512 * 40) // 0.46 s into the tone
                {
                    measured = true;
                    EXPECT_NEAR(processor().getCentsOff(), cents, 4.0) << note << " " << cents;
                    EXPECT_EQ(main().getNoteViewer().getNoteText(), NoteViewer::noteNameWithOctave(note));
                    EXPECT_EQ(main().getNoteViewer().getCentsText(),
                              NoteViewer::centsText(processor().getCentsOff()));
                }
            }
            EXPECT_TRUE(measured);
            // After the silence, the tracker has no pitch, so the cents are NaN and the viewer
            // shows no cents.
            EXPECT_TRUE(std::isnan(processor().getCentsOff())) << "no pitch in silence";
            EXPECT_EQ(main().getNoteViewer().getCentsText(), "");
        }
    }
}

// With a transposition the tuner still names the note played, its cents against that note, and the
// note sent beside it; the name stays after the note ended.
TEST_F(MainView, TheTunerNamesThePlayedNoteWhateverIsSent)
{
    runner.prepare();
    // Transposing by 2 semitones makes the played A2 (45) sound as B2 (47).
    processor().setParameterValue(ParameterSet::transpose, 2.0f);
    // 110 Hz is A2; 0.3 semitone above it is 30 cents sharp.
    const double hz = 110.0 * std::pow(2.0, 0.3 / 12.0); // A2, 30 cents sharp
    std::vector<float> signal(size_t(0.6 * 44100));
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double phase = 6.283185307179586 * hz * double(i) / 44100.0;
        signal[i] = float(0.3 * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
    }
    // One second of silence after the tone.
    signal.resize(signal.size() + size_t(44100), 0.0f);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos + 512 <= signal.size(); pos += 512)
    {
        midi.clear();
        runner.runBlock({&signal, &signal}, pos, 512, midi);
        tick();
        if (pos == 512 * 40)
        {
            EXPECT_EQ(main().getNoteViewer().getNoteText(), "A2");
            EXPECT_EQ(main().getNoteViewer().getCentsText(),
                      NoteViewer::centsText(processor().getCentsOff()));
            EXPECT_NEAR(processor().getCentsOff(), 30.0, 4.0);
            EXPECT_EQ(main().getNoteViewer().getSentText(), "sent B2");
        }
    }
    EXPECT_EQ(main().getNoteViewer().getNoteText(), "A2") << "the last note stays after it ended";
    EXPECT_EQ(main().getNoteViewer().getCentsText(), "");
}

TEST_F(MainView, EveryKnobStepsOneUnitPerWheelNotchAndDragsAtOneRate)
{
    auto& midi = main().getMidiPanel();
    // The harmony knobs only take part once a key is chosen.
    ui::choose(midi.keyBox, 2); // a key: the harmony knobs take part
    const struct
    {
        juce::Slider* knob;
        int parameter;
        double step;
    } knobs[] = {{&midi.transposeKnob, ParameterSet::transpose, 1.0},
                 {&midi.harmonyKnobs[0], ParameterSet::chord0, 1.0},
                 {&midi.velocityLimitKnob, ParameterSet::velocityLimit, 1.0},
                 {&midi.bendRangeKnob, ParameterSet::pitchBendRange, 1.0},
                 {&conversion().getLatencyKnob(), ParameterSet::latency, 0.5},
                 {&conversion().getGainKnob(), ParameterSet::gain, 0.01}};
    for (const auto& k : knobs)
    {
        auto& knob = *k.knob;
        // Starts 10 steps above the minimum, so one step down stays inside the range.
        knob.setValue(knob.getMinimum() + 10 * k.step, juce::sendNotificationSync);
        const double before = knob.getValue();
        // One notch moves exactly one step, in either direction.
        ui::wheel(knob, knob, SteppedKnob::notch);
        EXPECT_NEAR(knob.getValue(), before + k.step, 1e-6) << knob.getName();
        ui::wheel(knob, knob, -SteppedKnob::notch);
        ui::wheel(knob, knob, -SteppedKnob::notch);
        EXPECT_NEAR(knob.getValue(), before - k.step, 1e-6) << knob.getName();
        // A touchpad's small deltas add up to one step per notch.
        for (int i = 0; i < 4; ++i)
            ui::wheel(knob, knob, SteppedKnob::notch / 4);
        EXPECT_NEAR(knob.getValue(), before, 1e-6) << knob.getName();
        const double written = processor().parameterValue(k.parameter);
        // The gain parameter is written as 1 minus the knob value.
        EXPECT_NEAR(k.parameter == ParameterSet::gain ? 1.0 - written : written, before, 1e-6)
            << knob.getName();

        // Drag sensitivity is the number of steps across the range times
        // `SteppedKnob::pixelsPerStep`, limited to 100 to 600 px, so every knob drags at the same
        // pixels per step.
        const double steps = (knob.getMaximum() - knob.getMinimum()) / k.step;
        EXPECT_EQ(knob.getMouseDragSensitivity(),
                  juce::jlimit(100, 600, juce::roundToInt(steps) * SteppedKnob::pixelsPerStep))
            << knob.getName();
        EXPECT_FALSE(knob.getVelocityBasedMode());
    }
}

namespace
{
// The command modifier, which JUCE maps to Ctrl or, on macOS, Cmd.
const juce::ModifierKeys ctrl{juce::ModifierKeys::commandModifier};
const juce::ModifierKeys ctrlShift{juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier};
} // namespace

TEST_F(MainView, CtrlZUndoesTheEditorsChangesStepByStepAndCtrlShiftZRedoesThem)
{
    auto press = [this](int code, juce::ModifierKeys mods)
    { return main().keyPressed(juce::KeyPress(code, mods, 0)); };
    auto& midi = main().getMidiPanel();
    auto& bass = conversion().getSwitch(ProcessorLink::Switch::bass);
    auto& instrument = main().getSynthPanel().getInternalSelector();
    struct State
    {
        int transpose;
        bool bass;
        int sound;
    };
    auto expectShown = [&](State s, const char* when)
    {
        EXPECT_EQ(processor().roundedParameter(ParameterSet::transpose), s.transpose) << when;
        EXPECT_EQ(processor().parameterOn(ParameterSet::bass), s.bass) << when;
        EXPECT_EQ(processor().roundedParameter(ParameterSet::synthSound), s.sound) << when;
        EXPECT_EQ(midi.transposeKnob.getValue(), s.transpose) << when;
        EXPECT_EQ(bass.getToggleState(), s.bass) << when;
        EXPECT_EQ(instrument.getSelectedId(), s.sound + 1) << when;
    };

    // Three synchronous value changes in a row, expected to undo as one step.
    for (double v : {1.0, 2.0, 3.0}) // a drag: one step
        midi.transposeKnob.setValue(v, juce::sendNotificationSync);
    bass.setToggleState(true, juce::sendNotificationSync);
    // Id 5 selects sound 4.
    instrument.setSelectedId(5, juce::sendNotificationSync);
    expectShown({3, true, 4}, "edited");

    // Undo runs in reverse order: first the instrument (back to sound 2), then the switch, then
    // the transpose. An upper-case 'Z' with Ctrl undoes as well.
    EXPECT_TRUE(press('z', ctrl));
    expectShown({3, true, 2}, "one undo");
    press('Z', ctrl);
    expectShown({3, false, 2}, "two undos");
    press('z', ctrl);
    expectShown({0, false, 2}, "three undos");
    press('z', ctrl);
    expectShown({0, false, 2}, "nothing left to undo");
    // Ctrl+Shift+Z and Ctrl+Y both redo; two redos bring back the transpose and the switch but not
    // the instrument.
    press('z', ctrlShift);
    expectShown({3, false, 2}, "one redo");
    press('y', ctrl);
    expectShown({3, true, 2}, "two redos");

    // A loaded preset or state starts a new history.
    processor().sendChangeMessage();
    pump();
    press('z', ctrl);
    expectShown({3, true, 2}, "after a load");
    // Without a modifier, 'z' is not handled.
    EXPECT_FALSE(press('z', juce::ModifierKeys()));
}

TEST_F(MainView, CtrlSSavesTheCurrentPresetAndCtrlQQuits)
{
    auto press = [this](int code) { return main().keyPressed(juce::KeyPress(code, ctrl, 0)); };
    // The defaults are never overwritten: SAVE PRESET asks for a name.
    processor().setParameterValue(ParameterSet::transpose, 4.0f);
    EXPECT_TRUE(press('s'));
    EXPECT_TRUE(main().getPresetPopUp().isVisible());
    main().getPresetPopUp().setVisible(false);

    // A preset with slot 7 is now current, so Ctrl+S writes it without asking for a name.
    ASSERT_TRUE(processor().presets().saveAs("Chorus", 7).wasOk());
    processor().setParameterValue(ParameterSet::transpose, -5.0f);
    EXPECT_TRUE(press('s'));
    EXPECT_FALSE(main().getPresetPopUp().isVisible());
    EXPECT_FALSE(processor().presets().hasUnsavedChanges());
    const auto saved = processor().presets().getFolder().getChildFile("Chorus.ludra_kova");
    // The saved file records the slot.
    EXPECT_TRUE(PresetFile::readText(saved).contains("presetSlot=\"7\"")) << PresetFile::readText(saved);
    processor().setParameterValue(ParameterSet::transpose, 0.0f);
    // Browsing back to the file restores the transpose saved with it.
    ASSERT_TRUE(processor().presets().browse("Chorus").wasOk());
    EXPECT_EQ(processor().roundedParameter(ParameterSet::transpose), -5);
    ASSERT_TRUE(processor().presets().removeCurrent().wasOk());

    int quits = 0;
    // `quit` is a replaceable callback; Ctrl+Q calls it exactly once.
    main().quit = [&quits] { ++quits; };
    EXPECT_TRUE(press('q'));
    EXPECT_EQ(quits, 1);
}

TEST_F(MainView, TheEditorResizesAtTheLayoutsAspectRatioAndTheViewScalesWithIt)
{
    EXPECT_TRUE(editor->isResizable());
    ASSERT_NE(editor->getConstrainer(), nullptr);
    // Resizing keeps the layout's 630 : 390 ratio.
    EXPECT_DOUBLE_EQ(editor->getConstrainer()->getFixedAspectRatio(), 630.0 / 390.0);
    const struct
    {
        int width, height;
        float scale;
    } sizes[] = {{787, 487, 1.25f}, {1260, 780, 2.0f}, {630, 390, 1.0f}, {945, 585, 1.5f}};
    for (const auto& s : sizes)
    {
        editor->setSize(s.width, s.height);
        EXPECT_FLOAT_EQ(LudraAudioProcessorEditor::scaleForWidth(s.width), s.scale);
        const auto shown = editor->getLocalArea(&main(), main().getLocalBounds().toFloat());
        EXPECT_NEAR(shown.getWidth(), 630.0f * s.scale, 1e-3f) << s.width;
        // The scaled view may pass the editor's edge by at most half a pixel: at 787 px wide it is
        // 787.5.
        EXPECT_LE(shown.getRight(), float(s.width) + 0.5f + 0.001f) << "the view fits";
        EXPECT_LE(shown.getBottom(), float(s.height) + 0.5f + 0.001f);
    }
}

// The overload warning's text is a static member, so it is checked without an editor.
TEST(PeakWarning, PointsToTheInputLevelNotToTheTrackersGainKnob)
{
    // GAIN is the tracker's sensitivity: turning it down leaves the input clipping.
    EXPECT_FALSE(MainWindow::peakWarningMessage.containsIgnoreCase("gain"));
    EXPECT_TRUE(MainWindow::peakWarningMessage.contains("input level on your audio interface"));
}

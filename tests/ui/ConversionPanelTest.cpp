/*
 * Tests the editor's conversion panel through EditorFixture: clicks on its page arrows, knobs and
 * switches that write processor parameters, and the calibration run started from its setup page. A
 * parameter reaches the tracker only when the processor runs a block, so trackerAfterABlock
 * processes one silent block before it reads the tracker's settings. The calibration tests feed
 * signals to the runner block by block and call pump() between steps before they check the panel's
 * page, text and start button.
 */
#include "ui/CalibrationRelay.h"
#include "ui/ludra_lookandfeel.h"

#include "EditorFixture.h"
#include "ProcessorTestAccess.h"
#include "Signals.h"

using Conversion = EditorFixture;

// Clicks at (360, 20) go forward and wrap, 0 to 1 to 2 to 0. Clicks at (210, 20) go back and wrap,
// 0 to 2. Points such as (300, 20) or y of 51 or -1 leave the page as it was. (385.4, 49.6) still
// turns the page, while (199.4, 0) and (236, 10) do not.
TEST_F(Conversion, ArrowsTurnThePagesAndOtherClicksDoNothing)
{
    struct Click
    {
        float x, y;
        // The page set before the press and the page expected after it.
        int from, to;
    } clicks[] = {{360, 20, 0, 1}, {360, 20, 1, 2},       {360, 20, 2, 0},   {210, 20, 0, 2},
                  {210, 20, 2, 1}, {210, 20, 1, 0},       {300, 20, 0, 0},   {360, 51, 0, 0},
                  {360, -1, 0, 0}, {385.4f, 49.6f, 0, 1}, {199.4f, 0, 1, 1}, {236, 10, 1, 1}};
    for (const auto& c : clicks)
    {
        conversion().setPage(c.from);
        EditorFixture::press(conversion(), {c.x, c.y});
        EXPECT_EQ(conversion().getPage(), c.to) << c.x << "," << c.y << " from " << c.from;
        // The page is also kept in the processor's view indices, so both must agree after every
        // click.
        EXPECT_EQ(processor().getViewIndices().conversion, c.to);
    }

    // The same through the editor, at 1.25 times the panel's position in the main view.
    conversion().setPage(0);
    // The panel sits at (24, 96) in the main view, and editorPoint scales by 1.25. From page 0 the
    // forward arrow should open the graphs page, which shows the confidence graph and hides the
    // switches.
    clickEditorAt(EditorFixture::editorPoint(24 + 360, 96 + 20));
    EXPECT_EQ(conversion().getPage(), ConversionPanel::graphsPage);
    EXPECT_TRUE(conversion().getConfidenceGraph().isVisible());
    EXPECT_FALSE(conversion().getSwitch(ProcessorLink::Switch::bends).isVisible());
}

namespace
{
// One block of silence, after which the tracker holds the parameters' values.
const NoteTracker& trackerAfterABlock(LudraAudioProcessor& processor)
{
    // The channel count is the larger of inputs and outputs, so the block fits both sides of
    // processBlock.
    juce::AudioBuffer<float> buffer(
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    // The reference points into the processor, so it is valid only while that processor lives.
    return *ProcessorTestAccess::tracker(processor);
}
} // namespace

TEST_F(Conversion, KnobsWriteTheParametersWhichTheTrackerGetsAtTheNextBlock)
{
    processor().setRateAndBufferSizeDetails(48000, 512);
    processor().prepareToPlay(48000, 512);
    // 12.5 ms at 48000 Hz is 0.0125 x 48000 = 600 trigger delay samples.
    conversion().getLatencyKnob().setValue(12.5, juce::sendNotificationSync);
    EXPECT_EQ(processor().parameterValue(ParameterSet::latency), 12.5f);
    EXPECT_EQ(trackerAfterABlock(processor()).settings().triggerDelaySamples, 600);

    conversion().getGainKnob().setValue(0.8, juce::sendNotificationSync);
    // The gain parameter stores one minus the knob: a knob at 0.8 gives 0.2, and the tracker takes
    // that 0.2.
    EXPECT_NEAR(processor().parameterValue(ParameterSet::gain), 0.2f, 1e-6f);
    EXPECT_NEAR(trackerAfterABlock(processor()).settings().gain, 0.2f, 1e-6f);

    // A tracker rebuilt from the parameters keeps what the knobs set.
    processor().prepareToPlay(48000, 512);
    // prepareToPlay rebuilds the tracker, so these values can only come from the stored
    // parameters.
    EXPECT_EQ(trackerAfterABlock(processor()).settings().triggerDelaySamples, 600);
    EXPECT_NEAR(trackerAfterABlock(processor()).settings().gain, 0.2f, 1e-6f);
}

TEST_F(Conversion, SwitchesWriteTheParametersWhichTheTrackerGetsAtTheNextBlock)
{
    struct Case
    {
        ProcessorLink::Switch which;
        int parameter;
        // A pointer to member lets one loop compare each switch with its own Settings field.
        bool NoteTracker::Settings::*field;
    } cases[] = {
        {ProcessorLink::Switch::bends, ParameterSet::bends, &NoteTracker::Settings::bends},
        {ProcessorLink::Switch::legato, ParameterSet::legato, &NoteTracker::Settings::legato},
        {ProcessorLink::Switch::convFilter, ParameterSet::convFilter, &NoteTracker::Settings::filter},
        {ProcessorLink::Switch::bass, ParameterSet::bass, &NoteTracker::Settings::bass}};
    runner.prepare();
    for (const auto& c : cases)
    {
        auto& toggle = conversion().getSwitch(c.which);
        // The on, off, on sequence checks both directions and that a switch turned back on reaches
        // the tracker again.
        for (bool on : {true, false, true})
        {
            toggle.setToggleState(on, juce::sendNotificationSync);
            EXPECT_EQ(processor().parameterOn(c.parameter), on) << toggle.getName();
            EXPECT_EQ(trackerAfterABlock(processor()).settings().*c.field, on) << toggle.getName();
        }
        EXPECT_TRUE(toggle.isVisible()) << "on the Options page";
        EXPECT_TRUE(conversion().getLocalBounds().contains(toggle.getBounds())) << toggle.getName();
    }
    // BASS and FILTER must share one row on the options page.
    EXPECT_EQ(conversion().getSwitch(ProcessorLink::Switch::bass).getY(),
              conversion().getSwitch(ProcessorLink::Switch::convFilter).getY())
        << "BASS beside FILTER";
}

TEST_F(Conversion, ShowingAValueNeverWritesItBack)
{
    // 8.3 ms is not on the knob's 0.5 ms steps: showing it must not change the setting.
    processor().setParameterValue(ParameterSet::latency, 8.3f);
    // The change message makes the panel refresh its controls from the parameters.
    processor().sendChangeMessage();
    pump();
    EXPECT_FLOAT_EQ(processor().parameterValue(ParameterSet::latency), 8.3f);
    // The knob shows the nearest 0.5 ms step, 8.5, while the parameter keeps 8.3.
    EXPECT_EQ(conversion().getLatencyKnob().getValue(), 8.5);
}

TEST_F(Conversion, PercussionModeDisablesTheSwitchesAndSaysSoOnTheOptionsPage)
{
    // Counts pixels within 20 of the accent colour in the 185 by 12 strip at (200, 263).
    auto accentPixels = [this]
    {
        // The text's rows, below the level graph's bottom edge.
        const auto image = conversion().createComponentSnapshot({200, 263, 185, 12}, true, 1.0f);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += near(image.getPixelAt(x, y), ludra_lookandfeel::accent, 20) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(accentPixels(), 0);

    conversion().setPercussionMode(true);
    for (auto which :
         {ProcessorLink::Switch::bends, ProcessorLink::Switch::legato, ProcessorLink::Switch::convFilter})
    {
        EXPECT_FALSE(conversion().getSwitch(which).isEnabled());
        EXPECT_FLOAT_EQ(conversion().getSwitch(which).getAlpha(), 0.4f);
    }
    // In percussion mode the options page shows accent text there, but the graphs page shows none.
    EXPECT_GT(accentPixels(), 20);
    conversion().setPage(ConversionPanel::graphsPage);
    EXPECT_EQ(accentPixels(), 0);
    conversion().setPage(ConversionPanel::optionsPage);

    // Leaving percussion mode shows the tracker's switches again.
    processor().setParameterValue(ParameterSet::bends, 1.0f);
    conversion().setPercussionMode(false);
    EXPECT_TRUE(conversion().getSwitch(ProcessorLink::Switch::bends).isEnabled());
    EXPECT_FLOAT_EQ(conversion().getSwitch(ProcessorLink::Switch::bends).getAlpha(), 1.0f);
    EXPECT_TRUE(conversion().getSwitch(ProcessorLink::Switch::bends).getToggleState());
}

namespace
{
// Runs the signal through the processor until the calibration leaves the state it is in.
size_t runWhile(ProcessorRunner& runner, const std::vector<float>& signal, size_t pos, AutoSetupState state)
{
    juce::MidiBuffer midi;
    // Stops as soon as the state changes or the signal runs out. The returned position lets a
    // caller continue from there.
    while (runner.processor.getCalibrationState() == state && pos < signal.size())
    {
        midi.clear();
        runner.runBlock({&signal, &signal}, pos, 512, midi);
        pos += 512;
    }
    return pos;
}
} // namespace

TEST_F(Conversion, SuccessfulCalibrationSetsTheKnobsAndSaysWhatItSet)
{
    runner.prepare();
    conversion().setPage(ConversionPanel::setupPage);
    ASSERT_TRUE(conversion().getStartButton().isVisible());
    conversion().getStartButton().triggerClick();
    pump();
    EXPECT_EQ(processor().getCalibrationState(), AutoSetupState::Recording);
    EXPECT_EQ(conversion().getCalibrationText(), ConversionPanel::recordingText);
    EXPECT_FALSE(conversion().getStartButton().isVisible());

    const auto notes = signals::clearNotes(44100);
    juce::MidiBuffer midi;
    size_t pos = 0;
    // Blocks of 490 reach 110250 exactly after 225 blocks, so progress reads exactly half of
    // 220500.
    while (ProcessorTestAccess::calibration(processor()).samplesRecorded.load() < 110250)
    {
        midi.clear();
        runner.runBlock({&notes, &notes}, pos, 490, midi);
        pos += 490;
    }
    ProcessorLink link(processor());
    EXPECT_FLOAT_EQ(link.calibrationProgress(), 0.5f) << "110250 of 220500 samples";

    // Goes on from pos in 512-sample blocks until recording ends.
    runWhile(runner, notes, pos, AutoSetupState::Recording);
    ASSERT_EQ(processor().getCalibrationState(), AutoSetupState::Done);
    const float latency = processor().getCalibrationResult().latency;
    const float gain = processor().getCalibrationResult().gain;
    // The knobs are read before pump(), so they still hold the values from before calibration, and
    // the summary needs those.
    const double latencyBefore = conversion().getLatencyKnob().getValue();
    const double gainBefore = conversion().getGainKnob().getValue();
    pump();
    pump();
    EXPECT_EQ(conversion().getPage(), ConversionPanel::setupPage);
    EXPECT_EQ(processor().getCalibrationState(), AutoSetupState::Ready);
    EXPECT_TRUE(conversion().getStartButton().isVisible()) << "ready for another run";
    EXPECT_EQ(
        conversion().getCalibrationText(),
        ConversionPanel::doneText + " " +
            ConversionPanel::summary(latencyBefore, latency, gainBefore, 1.0 - static_cast<double>(gain)));
    EXPECT_FLOAT_EQ(static_cast<float>(conversion().getLatencyKnob().getValue()), latency);
    EXPECT_NEAR(processor().parameterValue(ParameterSet::latency), latency, 1e-6f);
    EXPECT_NEAR(processor().parameterValue(ParameterSet::gain), gain, 1e-6f);
}

TEST(ConversionSummary, SaysEachKnobsValueBeforeAndAfter)
{
    const struct
    {
        double latencyBefore, latencyAfter, gainBefore, gainAfter;
        const char* expected;
    } cases[] = {
        {8.0, 2.0, 0.77, 0.85, "Trigger delay 8 to 2 ms, gain 0.77 to 0.85"},
        {8.0, 12.5, 0.5, 0.5, "Trigger delay 8 to 12.5 ms, gain 0.50 to 0.50"},
        {2.25, 2.5000001, 0.123, 0.99, "Trigger delay 2.5 to 2.5 ms, gain 0.12 to 0.99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversionPanel::summary(c.latencyBefore, c.latencyAfter, c.gainBefore, c.gainAfter),
                  juce::String(juce::CharPointer_UTF8(c.expected)));
}

TEST_F(Conversion, FailedCalibrationStaysOnSetupWithTheFailureAndStart)
{
    runner.prepare();
    conversion().setPage(ConversionPanel::setupPage);
    const float latencyBefore = processor().parameterValue(ParameterSet::latency);
    conversion().getStartButton().triggerClick();
    pump();
    // Six seconds of silence at 44100 Hz, fed until recording stops.
    const auto silence = std::vector<float>(size_t(6 * 44100), 0.0f);
    runWhile(runner, silence, 0, AutoSetupState::Recording);
    pump();
    pump();
    EXPECT_EQ(conversion().getPage(), ConversionPanel::setupPage);
    EXPECT_EQ(conversion().getCalibrationText(), ConversionPanel::failedText);
    EXPECT_TRUE(conversion().getStartButton().isVisible());
    EXPECT_EQ(processor().getCalibrationState(), AutoSetupState::Ready);
    // A failed run must leave the latency parameter exactly as it was.
    EXPECT_EQ(processor().parameterValue(ParameterSet::latency), latencyBefore);
}

TEST_F(Conversion, CalibrationNewsForAClosedPanelIsDropped)
{
    runner.prepare();
    conversion().setPage(ConversionPanel::setupPage);
    conversion().getStartButton().triggerClick();
    pump();
    // News posted while the editor is open, delivered after it closed.
    processor().resetCalibration(true);
    close();
    pump();
    open();
    EXPECT_EQ(conversion().getCalibrationText(), ConversionPanel::readyText);
    // The relay installed in the processor's calibration must be the same one ProcessorLink
    // reports.
    EXPECT_EQ(CalibrationRelay::installedIn(processor().getCalibration()),
              ProcessorLink(processor()).calibrationRelay())
        << "installed once, shared by every panel";
}

// The MIDI panel's frame and normal view, driven by simulated input, checked
// through the parameters and the processor's output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MidiPanelFixture.h"
#include "ProcessorTestAccess.h"
#include "UiEvents.h"

using namespace ParameterSet;

namespace
{
class MidiPanelTest : public MidiPanelFixture
{
};

void clickArrow(MidiPanel& panel, bool right)
{
    ui::click(panel, {right ? 288.0f : 112.0f, 15.0f});
}
} // namespace

TEST_F(MidiPanelTest, FreshPanelShowsTheStoredValuesAndTheirTexts)
{
    EXPECT_EQ(panel->view, 0);
    EXPECT_EQ(panel->getWidth(), 400);
    EXPECT_EQ(panel->keyBox.getText(), "C");
    EXPECT_EQ(panel->keyBox.getSelectedId(), 2);
    EXPECT_EQ(panel->scaleBox.getText(), "Chromatic");
    EXPECT_EQ(panel->channelBox.getText(), "Ch. 1");
    EXPECT_EQ(panel->portBox.getText(), "No Output");
    EXPECT_EQ(panel->velocityLimitKnob.getValue(), 127.0);
    EXPECT_EQ(panel->bendRangeKnob.getValue(), 2.0);
    EXPECT_EQ(panel->keyBox.getItemText(12), "B");
    EXPECT_EQ(panel->keyBox.getItemId(12), 13);
    EXPECT_EQ(panel->scaleBox.getItemText(7), "Locrian");
    EXPECT_EQ(panel->channelBox.getItemText(15), "Ch. 16");
    EXPECT_TRUE(panel->harmonyKnobs[0].isEnabled());
    EXPECT_FALSE(panel->isTimerRunning());
}

// Stored values no control can show leave the control showing nothing (or the
// nearest it can), and showing them writes nothing: not now, not later.
TEST_F(MidiPanelTest, RefreshWithOutOfRangeStoredValuesChangesNoParameter)
{
    auto& p = runner.processor;
    p.setParameterValue(key, 0);
    p.setParameterValue(mode, 20);
    p.setParameterValue(port, 40);
    p.setParameterValue(velocityLimit, 0);
    p.setParameterValue(pitchBendRange, 2.5f);
    p.setParameterValue(padParameter(0, 2), 5);   // no velocity item
    p.setParameterValue(padParameter(1, 1), 100); // no output item
    p.setExtPortName("Gone Port");
    std::vector<float> before;
    for (int i = 0; i < numParameters; ++i)
        before.push_back(p.parameter(i).getValue());

    ui::ParameterWrites writes(p);
    panel->refreshFromProcessor();
    MidiPanel fresh{MidiPanelEngine(p)};
    ui::pump();

    EXPECT_EQ(writes.count, 0);
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ(p.parameter(i).getValue(), before[size_t(i)]) << p.parameter(i).paramID;
    EXPECT_EQ(panel->keyBox.getSelectedId(), 0);
    EXPECT_EQ(panel->scaleBox.getSelectedId(), 0);
    EXPECT_EQ(panel->channelBox.getSelectedId(), 0);
    EXPECT_EQ(panel->portBox.getText(), "Gone Port (N/A)");
    EXPECT_EQ(panel->padsView.lowestBoxes[0].getSelectedId(), 0);
    EXPECT_EQ(panel->padsView.outputBoxes[1].getText(), "100");
    EXPECT_EQ(p.getExtPortName(), "Gone Port");
}

TEST_F(MidiPanelTest, ArrowsStepThroughTheViewsAndPercussionModeGivesTheSwitchesBack)
{
    runner.set("bends", 1);
    runner.set("legato", 1);
    // The tracker takes the parameters at the next block.
    auto trackerAfterABlock = [this]
    {
        runABlock();
        return ProcessorTestAccess::tracker(runner.processor);
    };

    clickArrow(*panel, true);
    EXPECT_EQ(panel->view, 1);
    EXPECT_EQ(runner.processor.getViewIndices().midi, 1);
    EXPECT_TRUE(panel->padsView.isVisible());
    EXPECT_FALSE(panel->keyBox.isVisible());
    EXPECT_TRUE(panel->isTimerRunning());
    EXPECT_EQ(stored("percEnabled"), 1);
    const NoteTracker* tracker = trackerAfterABlock();
    EXPECT_FALSE(tracker->settings().bends);
    EXPECT_FALSE(tracker->settings().legato);

    clickArrow(*panel, true);
    EXPECT_EQ(panel->view, 2);
    EXPECT_TRUE(panel->triggerView.isVisible());
    EXPECT_EQ(stored("percEnabled"), 0);
    tracker = trackerAfterABlock();
    EXPECT_TRUE(tracker->settings().bends);
    EXPECT_TRUE(tracker->settings().legato);

    clickArrow(*panel, true);
    EXPECT_EQ(panel->view, 0);
    EXPECT_FALSE(panel->isTimerRunning());

    clickArrow(*panel, false);
    EXPECT_EQ(panel->view, 2);
    ui::click(*panel, {200.0f, 15.0f}); // the title: no arrow
    ui::click(*panel, {288.0f, 60.0f}); // below the header
    EXPECT_EQ(panel->view, 2);
}

TEST_F(MidiPanelTest, RestoredViewOpensWithThePollRunning)
{
    runner.processor.setViewIndices({0, 0, 2});
    MidiPanel restored{MidiPanelEngine(runner.processor)};
    EXPECT_EQ(restored.view, 2);
    EXPECT_TRUE(restored.triggerView.isVisible());
    EXPECT_TRUE(restored.isTimerRunning());
}

// Each knob reaches the output; a knob moved to the value already stored writes nothing.
TEST_F(MidiPanelTest, KnobsWriteOnlyRealChangesAndShapeTheOutput)
{
    ui::ParameterWrites writes(runner.processor);
    panel->transposeKnob.setValue(0, juce::sendNotificationSync);
    panel->bendRangeKnob.setValue(2, juce::sendNotificationSync);
    panel->velocityLimitKnob.setValue(127, juce::sendNotificationSync);
    EXPECT_EQ(writes.count, 0);

    panel->transposeKnob.setValue(12, juce::sendNotificationSync);
    panel->velocityLimitKnob.setValue(40, juce::sendNotificationSync);
    EXPECT_EQ(writes.count, 2);
    EXPECT_EQ(stored("transpose"), 12);

    const auto events = runner.run(signals::phrase({45}, 0.4, 0.2, runner.sampleRate, 0.5f));
    std::vector<std::vector<juce::uint8>> noteOns;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0)
            noteOns.push_back(e.bytes);
    ASSERT_EQ(noteOns.size(), 1u);
    EXPECT_EQ(noteOns[0][1], 57);
    EXPECT_LE(noteOns[0][2], 40);
}

TEST_F(MidiPanelTest, RootKeyScaleChannelAndHarmony)
{
    ui::choose(panel->keyBox, 1);
    EXPECT_EQ(stored("key"), 1);
    for (auto& knob : panel->harmonyKnobs)
        EXPECT_FALSE(knob.isEnabled());

    ui::choose(panel->keyBox, 2); // C
    EXPECT_TRUE(panel->harmonyKnobs[4].isEnabled());
    ui::choose(panel->scaleBox, 2); // Major
    EXPECT_EQ(stored("mode"), 2);
    panel->harmonyKnobs[0].setValue(3, juce::sendNotificationSync);
    EXPECT_EQ(stored("chord0"), 3);
    ui::choose(panel->channelBox, 3);
    EXPECT_EQ(stored("port"), 3);

    // 46 (A#) is pulled up onto B of C major, and the third above in the scale
    // (D) is added; the external port gets them on channel 3.
    struct Port : MIDI_Backend::Destination
    {
        void send(const juce::MidiMessage& m) override
        {
            if (m.isNoteOn())
                channels.push_back(m.getChannel());
        }
        std::vector<int> channels;
    };
    auto port = std::make_unique<Port>();
    auto& external = *port;
    ProcessorTestAccess::midiBackend(runner.processor).setExternalDestination(std::move(port));
    const auto events = runner.run(signals::phrase({46}, 0.4, 0.2, runner.sampleRate, 0.5f));
    EXPECT_THAT(ProcessorRunner::noteOns(events), ::testing::ElementsAre(47, 50));
    // The device ports are written by the sender thread.
    ProcessorTestAccess::midiBackend(runner.processor).waitUntilSent();
    EXPECT_THAT(external.channels, ::testing::ElementsAre(3, 3));
}

TEST_F(MidiPanelTest, PortBoxWorksWithoutDevicesAndFollowsTheList)
{
    // No MIDI devices: only "No Output", and choosing it closes the port.
    EXPECT_EQ(panel->portBox.getNumItems(), 1);
    runner.processor.setExtPortName("Synth");
    panel->refreshPortList();
    EXPECT_EQ(panel->portBox.getText(), "Synth (N/A)");
    ui::choose(panel->portBox, 1);
    EXPECT_EQ(runner.processor.getExtPortName(), "");

    // The list is read again when the box opens: ports that appeared are offered.
    ProcessorTestAccess::midiBackend(runner.processor).outputNames = {"Synth", "Other"};
    runner.processor.setExtPortName("Other");
    panel->refreshPortList();
    EXPECT_EQ(panel->portBox.getNumItems(), 3);
    EXPECT_EQ(panel->portBox.getSelectedId(), 3);
    ui::choose(panel->portBox, 2);
    EXPECT_EQ(runner.processor.getExtPortName(), "Synth");
}

TEST_F(MidiPanelTest, ReturnIsConsumedOnlyWhileLearning)
{
    const juce::KeyPress enter(juce::KeyPress::returnKey);
    EXPECT_FALSE(panel->keyPressed(enter, panel.get()));
    panel->setView(1);
    EXPECT_FALSE(panel->keyPressed(enter, panel.get()));
    ui::click(panel->padsView.learnButtons[0]);
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a'), panel.get()));
    EXPECT_TRUE(panel->keyPressed(enter, panel.get()));
    EXPECT_FALSE(panel->padsView.isLearning());
}

// CC mode follows its page as percussion mode does: leaving the page ends the triggers (the notes
// played on the other pages are no longer swallowed), coming back brings the ACTIVE choice back. A
// mode left on while another page is shown (by a state, a preset or the host) is named in the header.
TEST_F(MidiPanelTest, CcModeFollowsThePageAndAModeOnElsewhereIsShown)
{
    clickArrow(*panel, false); // CC Mode
    ASSERT_EQ(panel->view, 2);
    if (stored("ccEnabled") == 0)
        ui::click(panel->triggerView.activeToggle);
    ASSERT_EQ(stored("ccEnabled"), 1);
    EXPECT_EQ(panel->getModesShownElsewhere(), "");

    const struct
    {
        bool right;
        int view, cc, perc;
    } steps[] = {{true, 0, 0, 0}, {true, 1, 0, 1}, {true, 2, 1, 0}, {false, 1, 0, 1}, {false, 0, 0, 0}};
    for (const auto& step : steps)
    {
        clickArrow(*panel, step.right);
        SCOPED_TRACE(step.view);
        EXPECT_EQ(panel->view, step.view);
        EXPECT_EQ(stored("ccEnabled"), step.cc);
        EXPECT_EQ(stored("percEnabled"), step.perc);
        EXPECT_EQ(panel->getModesShownElsewhere(), "");
    }
    runABlock();
    EXPECT_FALSE(ProcessorTestAccess::triggers(runner.processor).settings().enabled);

    // On the normal page, the modes switched on from outside.
    runner.set("ccEnabled", 1);
    panel->showModesActiveElsewhere();
    EXPECT_EQ(panel->getModesShownElsewhere(), "CC MODE ON");
    runner.set("percEnabled", 1);
    panel->showModesActiveElsewhere();
    EXPECT_EQ(panel->getModesShownElsewhere(), "PERCUSSION + CC MODE ON");
}

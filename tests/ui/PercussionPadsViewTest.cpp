// The percussion pads view: learning from played notes, output notes, velocity
// ranges, disabling and the preview, checked through the processor's output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MidiPanelFixture.h"
#include "ProcessorTestAccess.h"
#include "UiEvents.h"

using namespace ParameterSet;
using ::testing::ElementsAre;

namespace
{
// Passes view 1 to the fixture, so its SetUp switches each freshly built panel to the pads view
// before the test body runs.
class PadsTest : public MidiPanelFixture
{
  protected:
    PadsTest() : MidiPanelFixture(1) {}

    // Valid only after SetUp has created the panel; every test reaches the pads through this.
    PercussionPadsView& pads() { return panel->padsView; }
};
} // namespace

TEST_F(PadsTest, FreshPadsShowTheirDefaults)
{
    EXPECT_EQ(pads().learnButtons[0].getButtonText(), "LEARN");
    EXPECT_EQ(pads().padButtons[4].getButtonText(), "PAD 5");
    EXPECT_EQ(pads().outputBoxes[0].getText(), "60");
    // The box shows the text "60" while no list item is selected; the test checks the shown text
    // and the selection separately.
    EXPECT_EQ(pads().outputBoxes[0].getSelectedId(), 0);
    EXPECT_EQ(pads().outputBoxes[0].getName(), "outputNote0");
    EXPECT_EQ(pads().lowestBoxes[0].getText(), "1");
    EXPECT_EQ(pads().highestBoxes[0].getText(), "127");
    EXPECT_EQ(pads().lowestBoxes[0].getNumItems(), 14);
    EXPECT_EQ(pads().outputBoxes[0].getNumItems(), 23);
}

// The note is learned from what the processor tracked, and from then on that
// note plays the pad's drum note.
TEST_F(PadsTest, LearnsAPadFromAPlayedNote)
{
    // Clicking one pad's learn button marks only that pad as learning; the other buttons keep
    // "LEARN".
    ui::click(pads().learnButtons[1]);
    EXPECT_EQ(pads().learnButtons[1].getButtonText(), "...");
    EXPECT_EQ(pads().learnButtons[0].getButtonText(), "LEARN");
    EXPECT_TRUE(pads().isLearning());
    EXPECT_EQ(pads().learningPad(), 1);

    // No pad has input 45 yet, so the note played while learning makes no note-on.
    const auto silent = play({45});
    EXPECT_TRUE(ProcessorRunner::noteOns(silent).empty()) << "no pad plays 45 yet";
    // The learned note reaches the button text and the "percInput1" parameter only when the panel
    // polls; the test calls the timer callback directly instead of waiting for the timer.
    panel->timerCallback();
    EXPECT_EQ(pads().learnButtons[1].getButtonText(), "In: A2");
    EXPECT_EQ(stored("percInput1"), 45);
    EXPECT_FALSE(pads().isLearning());

    // From here on, input 45 plays pad 1's drum note instead of nothing.
    EXPECT_THAT(ProcessorRunner::noteOns(play({45})), ElementsAre(62));
}

TEST_F(PadsTest, ReturnClearsAndTheSameButtonStopsLearning)
{
    // The panel is refreshed after the direct write, so the learn button can show the stored input
    // note.
    runner.set("percInput2", 50);
    panel->refreshFromProcessor();
    ui::click(pads().learnButtons[2]);
    // A second click on the same button stops learning and keeps the stored note, as the "In: D3"
    // text shows.
    ui::click(pads().learnButtons[2]);
    EXPECT_FALSE(pads().isLearning());
    EXPECT_EQ(pads().learnButtons[2].getButtonText(), "In: D3");

    ui::click(pads().learnButtons[2]);
    // Return during learning is consumed and clears the pad's input to -1, so note 50 plays
    // nothing afterwards.
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey), panel.get()));
    EXPECT_EQ(pads().learnButtons[2].getButtonText(), "LEARN");
    EXPECT_EQ(stored("percInput2"), -1);
    EXPECT_TRUE(ProcessorRunner::noteOns(play({50})).empty());
}

TEST_F(PadsTest, OutputNoteTypedPickedAndScrolledWithPreview)
{
    runner.set("percInput0", 45);
    panel->refreshFromProcessor();

    ui::type(pads().outputBoxes[0], "70");
    EXPECT_EQ(stored("percOutput0"), 70);
    // A value outside the note range is refused and the previous 70 stays stored.
    ui::type(pads().outputBoxes[0], "200"); // refused: 70 stays
    EXPECT_EQ(stored("percOutput0"), 70);
    ui::type(pads().outputBoxes[0], "snare"); // no number reads as 0
    EXPECT_EQ(stored("percOutput0"), 0);
    ui::choose(pads().outputBoxes[0], 57);
    EXPECT_EQ(stored("percOutput0"), 57);

    // A wheel delta of +0.5 steps the output note up by exactly one, from 57 to 58, and asks for a
    // preview of the new note.
    ui::wheel(pads(), pads().outputBoxes[0], 0.5f);
    EXPECT_EQ(pads().outputBoxes[0].getText(), "58");
    EXPECT_EQ(stored("percOutput0"), 58);
    // The preview is played during the next processed block, so it appears as the first event of a
    // run of silence.
    const auto events = runner.run(signals::silence(0.1, runner.sampleRate));
    ASSERT_FALSE(events.empty());
    EXPECT_THAT(events[0].bytes, ElementsAre(0x90, 58, 100)) << "the preview sounds";

    // A wheel elsewhere changes nothing; at 0 the wheel stops.
    ui::wheel(pads(), pads().lowestBoxes[0], 0.5f);
    EXPECT_EQ(stored("percOutput0"), 58);
    runner.set("percOutput0", 0);
    panel->refreshFromProcessor();
    // The write counter starts only after the reset to 0, so it counts what the wheel alone
    // writes.
    ui::ParameterWrites writes(runner.processor);
    ui::wheel(pads(), pads().outputBoxes[0], -0.5f);
    EXPECT_EQ(writes.count, 0);
    EXPECT_TRUE(ProcessorRunner::noteOns(runner.run(signals::silence(0.1, runner.sampleRate))).empty())
        << "no preview is asked for";
}

TEST_F(PadsTest, VelocityRangeAndDisableReachTheOutput)
{
    runner.set("percInput0", 45);
    panel->refreshFromProcessor();
    // The chosen item IDs equal the stored velocity bounds, 11 and 21, as the next two checks
    // show.
    ui::choose(pads().lowestBoxes[0], 11);
    ui::choose(pads().highestBoxes[0], 21);
    EXPECT_EQ(stored("percVelMin0"), 11);
    EXPECT_EQ(stored("percVelMax0"), 21);
    auto events = play({45});
    ASSERT_EQ(ProcessorRunner::noteOns(events).size(), 1u);
    // Every sounding note-on must carry a velocity inside the chosen 11 to 21 range.
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0)
        {
            EXPECT_GE(e.bytes[2], 11);
            EXPECT_LE(e.bytes[2], 21);
        }

    // The pad button toggles "percDisabled0"; a disabled pad is drawn dimmed and plays nothing for
    // its input note.
    ui::click(pads().padButtons[0]);
    EXPECT_EQ(stored("percDisabled0"), 1);
    EXPECT_LT(pads().padButtons[0].getAlpha(), 1.0f);
    EXPECT_TRUE(ProcessorRunner::noteOns(play({45})).empty());
    ui::click(pads().padButtons[0]);
    EXPECT_EQ(stored("percDisabled0"), 0);
    EXPECT_EQ(pads().padButtons[0].getAlpha(), 1.0f);
    EXPECT_EQ(ProcessorRunner::noteOns(play({45})).size(), 1u);
}

TEST_F(PadsTest, SoundingPadLightsUp)
{
    runner.set("percInput3", 50);
    // One block lets the processor take the new input note before the percussion stage is driven
    // directly.
    runABlock();
    // The pads' stage as the audio thread drives it, one event at a time.
    auto& percussion = ProcessorTestAccess::percussion(runner.processor);
    TrackerEvent event{3, 0x90, 50, 100, 0};
    // A single event is passed to the stage, with a null second argument, just as the audio thread
    // would deliver it.
    percussion.process(&event, nullptr, 1);
    // The pad's colour changes only when the panel polls, so the timer callback is called after
    // each event.
    panel->timerCallback();
    EXPECT_EQ(pads().padButtons[3].findColour(juce::TextButton::buttonColourId), juce::Colour(0xfff9ae2f));
    // The matching note-off for note 50 has to bring the pad back to its unlit colour.
    event = {3, 0x80, 50, 0, 0};
    percussion.process(&event, nullptr, 1);
    panel->timerCallback();
    EXPECT_EQ(pads().padButtons[3].findColour(juce::TextButton::buttonColourId), juce::Colour(0xff2a2a2a));
}

TEST_F(PadsTest, LeavingTheViewEndsLearning)
{
    // Pad 4 starts learning so the view change below has something to end.
    ui::click(pads().learnButtons[4]);
    panel->setView(2);
    EXPECT_FALSE(pads().isLearning());
    EXPECT_EQ(pads().learnButtons[4].getButtonText(), "LEARN");
}

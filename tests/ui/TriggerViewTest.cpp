// The trigger view: typed messages, learning, Return, the map note and the
// switch, checked through the parameters and the processor's output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MidiPanelFixture.h"
#include "ProcessorTestAccess.h"
#include "UiEvents.h"

using namespace ParameterSet;
using ::testing::ElementsAre;

namespace
{
// view() is shorthand for the panel's trigger view, and learn() arms a button, plays the note and
// then runs the panel's timer by hand.
class TriggersTest : public MidiPanelFixture
{
  protected:
    TriggersTest() : MidiPanelFixture(2) {}

    // Learns a note for a button by playing it.
    void learn(juce::Button& button, int note)
    {
        ui::click(button);
        play({note});
        // Calling timerCallback directly lets the panel take up the learned note without waiting
        // for a real timer to fire.
        panel->timerCallback();
    }

    TriggerView& view() { return panel->triggerView; }
};
} // namespace

TEST_F(TriggersTest, FreshTriggersShowTheirDefaults)
{
    EXPECT_EQ(view().boxes[0].getText(), "CC64");
    EXPECT_EQ(view().boxes[14].getText(), "CC78");
    EXPECT_EQ(view().boxes[3].getName(), "ccNum3");
    EXPECT_EQ(view().mapButton.getButtonText(), "TRIGGER: MAP");
    EXPECT_EQ(view().activeToggle.getButtonText(), "INACTIVE");
    EXPECT_EQ(view().learnButtons[0].getButtonText(), "LEARN");
    // Every child must lie inside the view's bounds, so the layout leaves no control cut off.
    for (const auto& c : view().getChildren())
        EXPECT_TRUE(view().getLocalBounds().contains(c->getBounds())) << c->getName();
}

// Holds the text typed into box 3, the number, value and kind expected in the parameters and in
// the engine, and the text the box shows after reloading.
struct TypedCase
{
    const char* text;
    int number, value;
    bool programChange;
    const char* shownAfterRefresh;
};

void PrintTo(const TypedCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class TypedTrigger : public TriggersTest, public ::testing::WithParamInterface<TypedCase>
{
};

TEST_P(TypedTrigger, IsStoredAndShownInDisplayForm)
{
    const auto& c = GetParam();
    // Typing goes through the box's label editor and Return, the same commit path a user takes.
    ui::type(view().boxes[3], c.text);
    EXPECT_EQ(stored("ccNumber3"), c.number);
    EXPECT_EQ(stored("ccValue3"), c.value);
    EXPECT_EQ(stored("ccIsPC3"), c.programChange ? 1 : 0);
    // The engine's trigger settings are read only after a block has run, since that is when they
    // are checked against the parameters.
    runABlock();
    const auto& record = ProcessorTestAccess::triggers(runner.processor).settings().triggers[3];
    EXPECT_EQ(record.number, c.number);
    EXPECT_EQ(record.value, c.value);
    EXPECT_EQ(record.isProgramChange, c.programChange);
    // After reloading, the box shows the display form: "cc7, 90" reads back as "CC7,90" and
    // "garbage" as "CC0".
    panel->refreshFromProcessor();
    EXPECT_EQ(view().boxes[3].getText(), c.shownAfterRefresh);
}

// Trigger 3 starts as controller 67, value 127.
INSTANTIATE_TEST_SUITE_P(Texts, TypedTrigger,
                         ::testing::Values(TypedCase{"PC12,0", 12, 0, true, "PC12,0"},
                                           TypedCase{"PC12", 12, 127, true, "PC12"},
                                           TypedCase{"cc7, 90", 7, 90, false, "CC7,90"},
                                           TypedCase{"garbage", 0, 127, false, "CC0"},
                                           TypedCase{"PC4294967308", 67, 127, true, "PC67"},
                                           TypedCase{"CC5,99999999999", 5, 127, false, "CC5"}));

// A controller trigger fires when the map note and then its input note are played.
TEST_F(TriggersTest, TypedControllerIsSentWhenTheTriggerFires)
{
    // Map note 40 is shown as E2, and input note 45 as A2 below.
    learn(view().mapButton, 40);
    EXPECT_EQ(view().mapButton.getButtonText(), "TRIGGER: E2");
    EXPECT_EQ(stored("ccTrigger"), 40);
    learn(view().learnButtons[0], 45);
    EXPECT_EQ(view().learnButtons[0].getButtonText(), "In: A2");
    EXPECT_EQ(stored("ccInput0"), 45);
    ui::type(view().boxes[0], "cc7, 90");
    ui::click(view().activeToggle);
    EXPECT_EQ(view().activeToggle.getButtonText(), "ACTIVE");
    EXPECT_EQ(stored("ccEnabled"), 1);

    // Playing the map note and then the input note fires trigger 0. Only control-change messages
    // (high nibble 0xB) are kept, exactly one must appear (controller 7, value 90, on status byte
    // 0xB0), and no note-on may pass through.
    const auto events = play({40, 45});
    std::vector<std::vector<juce::uint8>> controllers;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xF0) == 0xB0)
            controllers.push_back(e.bytes);
    EXPECT_THAT(controllers, ElementsAre(ElementsAre(0xB0, 7, 90)));
    EXPECT_TRUE(ProcessorRunner::noteOns(events).empty());
}

TEST_F(TriggersTest, LearningMovesFromOneButtonToTheNext)
{
    // Clicking a second learn button moves learning to it, and clicking the learning button again
    // stops learning.
    ui::click(view().learnButtons[4]);
    EXPECT_EQ(view().learnButtons[4].getButtonText(), "LEARNING...");
    ui::click(view().learnButtons[9]);
    EXPECT_EQ(view().learnButtons[4].getButtonText(), "LEARN");
    EXPECT_EQ(view().learnButtons[9].getButtonText(), "LEARNING...");
    EXPECT_EQ(view().learningTrigger(), 9);
    ui::click(view().learnButtons[9]);
    EXPECT_FALSE(view().isLearning());
}

TEST_F(TriggersTest, ReturnWhileLearningClearsTheNote)
{
    learn(view().mapButton, 40);
    ui::click(view().mapButton);
    EXPECT_EQ(view().mapButton.getButtonText(), "LEARNING...");
    // Return while the map button is learning clears the map note to -1, and the engine takes that
    // at the next block.
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey), panel.get()));
    EXPECT_EQ(stored("ccTrigger"), -1);
    EXPECT_EQ(view().mapButton.getButtonText(), "TRIGGER: MAP");
    runABlock();
    EXPECT_EQ(ProcessorTestAccess::triggers(runner.processor).settings().triggerMapNote, -1);
}

// A cleared trigger is a controller in the panel as in the engine: committing
// it again later does not bring the program change back.
TEST_F(TriggersTest, ClearedTriggerKeepsOneKind)
{
    // Clearing the input with Return also resets ccIsPC2 to 0, while the number 5 stays, so the
    // box shows CC5.
    learn(view().learnButtons[2], 45);
    ui::type(view().boxes[2], "PC5");
    EXPECT_EQ(stored("ccIsPC2"), 1);
    ui::click(view().learnButtons[2]);
    panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey), panel.get());
    EXPECT_EQ(stored("ccInput2"), -1);
    EXPECT_EQ(stored("ccIsPC2"), 0);
    EXPECT_EQ(view().boxes[2].getText(), "CC5");

    // Leaving the view and coming back commits every trigger again; the check is that this does
    // not bring the program change back.
    panel->setView(0);
    panel->setView(2); // commits every trigger from the panel's copies
    EXPECT_EQ(stored("ccIsPC2"), 0);
    runABlock();
    EXPECT_FALSE(ProcessorTestAccess::triggers(runner.processor).settings().triggers[2].isProgramChange);
}

TEST_F(TriggersTest, SwitchingOffAndOnReachesTheEngineAtTheNextBlock)
{
    // This reference is read after each runABlock, so it shows what the engine has taken so far.
    const auto& triggers = ProcessorTestAccess::triggers(runner.processor);
    // On, a block, then off: the engine must see off at the next block and on again after the
    // following one.
    ui::click(view().activeToggle);
    runABlock();
    ui::click(view().activeToggle);
    EXPECT_EQ(view().activeToggle.getButtonText(), "INACTIVE");
    runABlock();
    EXPECT_FALSE(triggers.settings().enabled);
    ui::click(view().activeToggle);
    EXPECT_EQ(stored("ccEnabled"), 1);
    runABlock();
    EXPECT_TRUE(triggers.settings().enabled);
}

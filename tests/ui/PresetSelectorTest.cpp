// The preset selector and its pop-up, driven by simulated clicks and typing:
// browsing loads at once and writes nothing, saving checks the name and asks
// before replacing another preset, deleting takes two clicks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorRunner.h"
#include "UiEvents.h"
#include "presets/PresetFile.h"
#include "ui/PresetPopUp.h"
#include "ui/PresetSelector.h"
#include "ui/ludra_lookandfeel.h"

using namespace ParameterSet;

namespace
{
// Preset files are looked up under the home folder; SetUp refuses to run unless that home is a
// test directory.
juce::File presetFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Music/Ludra");
}

// Builds the full path a preset of the given name is saved to, including the preset extension.
juce::File presetFile(const juce::String& name)
{
    return presetFolder().getChildFile(name + ".ludra_kova");
}

// Every file below the home folder with its content.
std::map<juce::String, juce::String> filesBelowHome()
{
    std::map<juce::String, juce::String> files;
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Searches recursively, so a file written anywhere under home changes the map; the map is
    // keyed by full path with the content as value.
    for (const auto& f : home.findChildFiles(juce::File::findFiles, true, "*"))
        files[f.getFullPathName()] = f.loadFileAsString();
    return files;
}

// Whether processing was suspended at each parameter change.
struct SuspensionWatch : juce::AudioProcessorListener
{
    // The listener is added in the constructor and removed in the destructor, so no notification
    // reaches it after the watch goes out of scope.
    explicit SuspensionWatch(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~SuspensionWatch() override { processor.removeListener(this); }
    // Counts each parameter change by whether processing was suspended at that moment; one count
    // in "running" shows that a load touched a parameter while audio was running.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        (processor.isSuspended() ? suspended : running)++;
    }
    // Required by the listener interface; these tests never look at general processor changes.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::AudioProcessor& processor;
    int suspended = 0, running = 0;
};

class PresetUiTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // This assertion comes before the recursive delete below: if it fails, SetUp stops and
        // nothing is deleted.
        ASSERT_TRUE(presetFolder().getFullPathName().startsWith("/tmp/ludra-test-home-"))
            << "never the real home";
        // Emptying and re-creating the folder means every test starts with no saved presets.
        presetFolder().deleteRecursively();
        presetFolder().createDirectory();
        runner.prepare();
    }

    // A preset whose transposition tells it apart.
    void makePreset(const juce::String& name, int slot, int transposition)
    {
        // Each preset stores its own transposition, so reading the parameter later tells which
        // preset was loaded; saving also makes it the current preset, as the later tests rely on.
        auto& p = runner.processor;
        p.setParameterValue(transpose, float(transposition));
        ASSERT_TRUE(p.presets().saveAs(name, slot).wasOk());
    }

    void build()
    {
        // The pop-up is created first because the selector is given a pointer to it; it starts
        // hidden so each test opens it on purpose.
        popUp = std::make_unique<PresetPopUp>(runner.processor.presets());
        selector = std::make_unique<PresetSelector>(runner.processor.presets(), popUp.get());
        popUp->setVisible(false);
    }

    // Clicks at a fixed point near each edge of the selector, where its right and left arrows are;
    // a click in the centre opens the pop-up instead.
    void clickRight() { ui::click(*selector, {265.0f, 25.0f}); }
    void clickLeft() { ui::click(*selector, {5.0f, 25.0f}); }
    // Clicks at the centre of one of the pop-up's button areas.
    void clickPopUp(const juce::Rectangle<int>& area) { ui::click(*popUp, area.getCentre().toFloat()); }

    void typeName(const juce::String& name)
    {
        // The rename area is clicked first so the name label can be edited before the text is
        // typed.
        clickPopUp(popUp->renameArea);
        ui::type(popUp->nameLabel, name);
    }

    int transposition() const { return runner.processor.roundedParameter(transpose); }

    ProcessorRunner runner;
    std::unique_ptr<PresetPopUp> popUp;
    std::unique_ptr<PresetSelector> selector;
};
} // namespace

TEST_F(PresetUiTest, BrowsingLoadsEachPresetInOrderAndWritesNothing)
{
    // Presets are made out of order: "b" in slot 2, "a" in slot 0, "c" in slot 1.
    makePreset("b", 2, 2);
    makePreset("a", 0, 1);
    makePreset("c", 1, 3);
    ASSERT_TRUE(runner.processor.presets().load("Kova Defaults").wasOk());
    build();
    EXPECT_EQ(selector->displayText, "Kova Defaults");

    const auto before = filesBelowHome();
    SuspensionWatch watch(runner.processor);
    std::vector<juce::String> shown;
    std::vector<int> loaded;
    for (int i = 0; i < 4; ++i)
    {
        clickRight();
        shown.push_back(selector->displayText);
        loaded.push_back(transposition());
    }
    // Browsing order: slotted presets by slot number with the slot shown ("1: c", "2: b"), then
    // the slot-0 preset shown by name alone, then wrapping around to the defaults.
    EXPECT_THAT(shown, ::testing::ElementsAre("1: c", "2: b", "a", "Kova Defaults"));
    EXPECT_THAT(loaded, ::testing::ElementsAre(3, 2, 1, 0));
    clickLeft();
    EXPECT_EQ(selector->displayText, "a");
    // Comparing the full file map proves that browsing wrote, created and deleted nothing.
    EXPECT_EQ(filesBelowHome(), before);
    EXPECT_GT(watch.suspended, 0);
    EXPECT_EQ(watch.running, 0) << "every load happens with processing suspended";
    EXPECT_FALSE(runner.processor.isSuspended());
}

TEST_F(PresetUiTest, PresetDeletedBehindTheProgramIsSkippedNotRecreated)
{
    makePreset("one", 1, 5);
    makePreset("two", 2, 7);
    ASSERT_TRUE(runner.processor.presets().load("Kova Defaults").wasOk());
    build();
    // The file is removed outside the preset manager, so the selector's list still contains "one"
    // when the click happens.
    ASSERT_TRUE(presetFile("one").deleteFile());

    clickRight();
    EXPECT_FALSE(presetFile("one").exists());
    EXPECT_EQ(selector->displayText, "2: two");
    EXPECT_EQ(transposition(), 7);
    // Two entries are left: the defaults and "two".
    EXPECT_EQ(selector->entryCount(), 2);
}

TEST_F(PresetUiTest, PresetThatDoesNotParseShowsNoSlotAndChangesNothing)
{
    makePreset("one", 1, 5);
    // Written as plain text, so the file can't be read as a preset.
    ASSERT_TRUE(presetFile("Broken").replaceWithText("not a preset"));
    ASSERT_TRUE(runner.processor.presets().load("one").wasOk());
    build();
    ASSERT_EQ(selector->displayText, "1: one");

    clickRight();
    EXPECT_EQ(selector->displayText, "Broken");
    // The pop-up is refreshed by hand here, because the main view that normally does this is not
    // built in these tests.
    popUp->showCurrent(); // as the main view does after every load
    EXPECT_EQ(popUp->slotBox.getSelectedId(), 1) << "no slot offered for saving it";
    // A failed load leaves all parameters as the previous preset set them, and the broken file is
    // left untouched.
    EXPECT_EQ(transposition(), 5);
    EXPECT_EQ(presetFile("Broken").loadFileAsString(), "not a preset");
    clickLeft();
    EXPECT_EQ(selector->displayText, "1: one");
}

TEST_F(PresetUiTest, CentreClickOpensThePopUp)
{
    build();
    ui::click(*selector);
    EXPECT_TRUE(popUp->isVisible());
}

TEST_F(PresetUiTest, DeleteNeedsTwoClicks)
{
    makePreset("Lead", 3, 4);
    build();
    popUp->setVisible(true);
    // The first click only arms deletion; a click anywhere else in the pop-up disarms it again.
    clickPopUp(popUp->deleteArea);
    EXPECT_TRUE(popUp->isDeleteArmed());
    clickPopUp({0, 0, 10, 10}); // elsewhere disarms
    EXPECT_FALSE(popUp->isDeleteArmed());
    EXPECT_TRUE(presetFile("Lead").exists());

    clickPopUp(popUp->deleteArea);
    // Two clicks in a row delete the file. After that the defaults are loaded in slot 0 with
    // transposition 0, the pop-up closes and processing is resumed.
    clickPopUp(popUp->deleteArea);
    EXPECT_FALSE(presetFile("Lead").exists());
    EXPECT_EQ(runner.processor.presets().getCurrentName(), "Kova Defaults");
    EXPECT_EQ(runner.processor.getCurrentPresetSlot(), 0);
    EXPECT_EQ(transposition(), 0);
    EXPECT_FALSE(popUp->isVisible());
    EXPECT_FALSE(runner.processor.isSuspended());
}

TEST_F(PresetUiTest, UnsafeNamesAreRefusedWithTheReasonAndWriteNothing)
{
    build();
    popUp->setVisible(true);
    const auto before = filesBelowHome();
    // A parent-folder escape, a path separator, an empty name and a leading dot are each refused.
    // The pop-up stays open with a message and the current preset does not change.
    for (const juce::String name : {"../escape", "a/b", "", ".hidden"})
    {
        typeName(name);
        clickPopUp(popUp->yesArea);
        EXPECT_TRUE(popUp->isVisible()) << name;
        EXPECT_TRUE(popUp->message().isNotEmpty()) << name;
        EXPECT_EQ(runner.processor.presets().getCurrentName(), "Kova Defaults") << name;
    }
    EXPECT_EQ(filesBelowHome(), before);
}

TEST_F(PresetUiTest, SavingOverAnotherPresetAsksFirst)
{
    // "Other" and "Mine" are both saved in slot 0; "Mine" is made last, so it is current when the
    // pop-up opens.
    makePreset("Other", 0, 9);
    makePreset("Mine", 0, 2);
    build();
    const auto otherBefore = presetFile("Other").loadFileAsString();
    popUp->setVisible(true);
    typeName("Other");
    // The first YES on an existing name only asks, naming the preset, and leaves its file as it
    // was.
    clickPopUp(popUp->yesArea);
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_TRUE(popUp->message().contains("Other"));
    EXPECT_EQ(presetFile("Other").loadFileAsString(), otherBefore);
    EXPECT_EQ(runner.processor.presets().getCurrentName(), "Mine");

    // The second YES confirms the overwrite. Reloading "Other" afterwards gives Mine's
    // transposition 2, not Other's 9.
    clickPopUp(popUp->yesArea);
    EXPECT_FALSE(popUp->isVisible());
    EXPECT_EQ(runner.processor.presets().getCurrentName(), "Other");
    runner.processor.setParameterValue(transpose, 0);
    runner.processor.presets().load(runner.processor.presets().getCurrentName());
    EXPECT_EQ(transposition(), 2) << "the current setting replaced the other preset";
}

// Renaming saves a copy; the slot moves to the copy, so it names one preset.
TEST_F(PresetUiTest, RenameSavesACopyThatTakesTheSlot)
{
    makePreset("Lead", 3, 4);
    build();
    popUp->setVisible(true);
    typeName("Lead 2");
    // Renaming writes a new file and keeps the old one.
    clickPopUp(popUp->yesArea);
    EXPECT_TRUE(presetFile("Lead").exists());
    EXPECT_TRUE(presetFile("Lead 2").exists());
    const auto slots = runner.processor.presets().findSlots();
    // Slot 3 now belongs to "Lead 2" alone.
    ASSERT_EQ(slots.count(3), 1u);
    EXPECT_EQ(slots.at(3), "Lead 2");
    selector->refreshPresetList();
    EXPECT_EQ(selector->displayText, "3: Lead 2");
    // Three entries: the defaults, "Lead" and "Lead 2".
    EXPECT_EQ(selector->entryCount(), 3);
}

// No slot chosen saves without a slot; the audio thread must not take it for a
// request and jump to the defaults.
TEST_F(PresetUiTest, NoSlotChosenSavesWithoutASlotAndStays)
{
    makePreset("Lead", 3, 4);
    build();
    popUp->setVisible(true);
    // Clearing the slot box saves without a slot.
    popUp->slotBox.setSelectedId(0, juce::dontSendNotification);
    typeName("Solo");
    clickPopUp(popUp->yesArea);
    EXPECT_EQ(runner.processor.getCurrentPresetSlot(), 0);
    // Running a block and pumping the message loop gives the audio thread and the UI the chance to
    // act on a slot request; the current preset must stay "Solo" with transposition 4.
    runner.run(std::vector<float>(2048, 0.0f));
    ui::pump();
    EXPECT_EQ(runner.processor.presets().getCurrentName(), "Solo");
    EXPECT_EQ(transposition(), 4);
}

TEST_F(PresetUiTest, DefaultNameAndNoSaveNothing)
{
    makePreset("Lead", 3, 4);
    build();
    const auto before = filesBelowHome();
    popUp->setVisible(true);
    typeName("Kova Defaults");
    clickPopUp(popUp->yesArea);
    // Stays open and says why.
    EXPECT_TRUE(popUp->isVisible());
    // The defaults' name is refused with its fixed message, and the pop-up stays open.
    EXPECT_EQ(popUp->message(), PresetPopUp::defaultNotSaved);
    // NO closes the pop-up and puts back the current preset's name.
    clickPopUp(popUp->noArea);
    EXPECT_EQ(popUp->nameLabel.getText(), "Lead");
    EXPECT_FALSE(popUp->isVisible());

    popUp->setVisible(true);
    typeName("Other");
    popUp->slotBox.setSelectedId(9, juce::dontSendNotification);
    clickPopUp(popUp->noArea);
    EXPECT_EQ(popUp->nameLabel.getText(), "Lead");
    // NO also resets the slot box to Lead's slot 3, which the box holds as ID 4, after it was
    // changed to 9.
    EXPECT_EQ(popUp->slotBox.getSelectedId(), 4);
    EXPECT_EQ(filesBelowHome(), before);
}

TEST_F(PresetUiTest, NamesAreShrunkToFitNeverCut)
{
    // The shared look-and-feel is kept alive for the whole test, so text is measured with its
    // fonts.
    const auto lookAndFeel = ludra_lookandfeel::shared();
    build();
    // The selector is given the size the main view lays it out at, so the text area is the real
    // one.
    selector->setSize(184, 48); // as the main view lays it out
    const auto area = selector->textArea();
    for (const juce::String text :
         {"Kova Defaults", "Save preset", "3: Kova Defaults", "127: Verse and chorus", "A",
          "127: A preset with a name much longer than the box"})
    {
        // Every character must be laid out, with no ellipsis, and the glyph bounds must stay
        // inside the text area to within half a pixel, shrinking long names instead.
        auto glyphs = PresetSelector::arrangeText(text, area);
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            drawn += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
        EXPECT_EQ(drawn, text) << "no ellipsis";
        const auto box = glyphs.getBoundingBox(0, -1, true);
        EXPECT_GE(box.getX(), area.getX() - 0.5f) << text;
        EXPECT_LE(box.getRight(), area.getRight() + 0.5f) << text;
    }
    // A short name keeps the full size.
    EXPECT_FLOAT_EQ(PresetSelector::arrangeText("A", area).getGlyph(0).getBounds().getHeight(), 30.0f);
}

TEST_F(PresetUiTest, ThePopUpDrawsTheNameAtItsOwnSize)
{
    const auto lookAndFeel = ludra_lookandfeel::shared();
    build();
    // The pop-up's labels get their own font heights from the shared look-and-feel, independent of
    // the selector's shrinking.
    EXPECT_FLOAT_EQ(popUp->nameLabel.getLookAndFeel().getLabelFont(popUp->nameLabel).getHeight(), 40.0f);
    EXPECT_FLOAT_EQ(popUp->slotLabel.getLookAndFeel().getLabelFont(popUp->slotLabel).getHeight(), 18.0f);
}

// On "Kova Defaults" YES and DELETE can't act: the pop-up stays open and says why, and nothing is
// written or deleted.
TEST_F(PresetUiTest, OnTheDefaultsYesAndDeleteSayWhyTheyCannotAct)
{
    build();
    ASSERT_EQ(runner.processor.presets().getCurrentName(), "Kova Defaults");
    const auto before = filesBelowHome();
    // The same DELETE area is clicked twice, so a second click can't act as a confirmed delete on
    // the defaults.
    const struct
    {
        const char* name;
        juce::Rectangle<int> area;
        juce::String said;
    } cases[] = {{"YES", popUp->yesArea, PresetPopUp::defaultNotSaved},
                 {"DELETE", popUp->deleteArea, PresetPopUp::defaultNotDeleted},
                 {"DELETE again", popUp->deleteArea, PresetPopUp::defaultNotDeleted}};
    popUp->setVisible(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clickPopUp(c.area);
        EXPECT_TRUE(popUp->isVisible());
        // On the defaults, deletion never becomes armed.
        EXPECT_FALSE(popUp->isDeleteArmed());
        EXPECT_EQ(popUp->message(), c.said);
    }
    EXPECT_EQ(filesBelowHome(), before);
    EXPECT_EQ(runner.processor.presets().getCurrentName(), "Kova Defaults");
}

// A setting changed and kept in the state is still unsaved after a restart or a Load State, on the
// built-in preset and on a saved one; a state without changes is not.
TEST_F(PresetUiTest, AChangeKeptInTheStateIsStillUnsavedAfterARestart)
{
    makePreset("Lead", 3, 4);
    const struct
    {
        const char* preset;
        bool changed;
    } cases[] = {{"Kova Defaults", true}, {"Kova Defaults", false}, {"Lead", true}, {"Lead", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.preset) + (c.changed ? ", changed" : ", as saved"));
        auto& before = runner.processor;
        ASSERT_TRUE(before.presets().load(c.preset).wasOk());
        if (c.changed)
            before.setParameterValue(transpose, 7.0f);
        juce::MemoryBlock state;
        // The state is captured after the optional change, so it carries both the preset name and
        // the edited value.
        before.getStateInformation(state);

        // A second processor with no device ports, reading the same preset folder, stands for the
        // program after a restart.
        LudraAudioProcessor restarted(LudraAudioProcessor::DevicePorts::none, presetFolder());
        restarted.setStateInformation(state.getData(), int(state.getSize()));
        EXPECT_EQ(restarted.presets().getCurrentName(), c.preset);
        EXPECT_EQ(restarted.presets().hasUnsavedChanges(), c.changed);

        // Load State over another preset in the same run.
        ASSERT_TRUE(
            before.presets().load(juce::String(c.preset) == "Lead" ? "Kova Defaults" : "Lead").wasOk());
        before.setStateInformation(state.getData(), int(state.getSize()));
        EXPECT_EQ(before.presets().hasUnsavedChanges(), c.changed);
    }
}

// Browsing away from unsaved changes asks first, as a text editor does: stay, go without them, or
// save them and go; on the built-in preset saving opens the pop-up for a name and stays.
TEST_F(PresetUiTest, BrowsingAwayFromUnsavedChangesAsksFirst)
{
    makePreset("a", 0, 1);
    makePreset("b", 0, 2);
    build();
    juce::StringArray asked;
    auto reply = PresetSelector::Unsaved::stay;
    // Replaces the question dialog: it records which preset was asked about and answers at once
    // with the reply chosen for the step.
    selector->askAboutUnsaved = [&](const juce::String& name, PresetSelector::Answer answer)
    {
        asked.add(name);
        answer(reply);
    };
    const auto current = [&] { return runner.processor.presets().getCurrentName(); };
    // "b" is current because it was saved last.
    ASSERT_EQ(current(), "b");

    const struct
    {
        const char* name;
        int change; // the transposition set before the click; -1: none
        PresetSelector::Unsaved reply;
        bool right;
        const char* asked; // the preset asked about, empty when not asked
        const char* after; // the current preset after the click
        int transposition; // after the click
    } steps[] = {
        {"unchanged", -1, PresetSelector::Unsaved::stay, false, "", "a", 1},
        {"stay", 5, PresetSelector::Unsaved::stay, true, "a", "a", 5},
        {"don't save", -1, PresetSelector::Unsaved::discard, true, "a", "b", 2},
        {"save", 6, PresetSelector::Unsaved::save, false, "b", "a", 1},
        {"saved before", -1, PresetSelector::Unsaved::stay, true, "", "b", 6},
        {"to the defaults", -1, PresetSelector::Unsaved::stay, true, "", "Kova Defaults", 0},
        {"save the defaults", 3, PresetSelector::Unsaved::save, true, "Kova Defaults", "Kova Defaults", 3},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.change >= 0)
            runner.processor.setParameterValue(transpose, float(step.change));
        asked.clear();
        reply = step.reply;
        step.right ? clickRight() : clickLeft();
        EXPECT_EQ(asked.joinIntoString("|"), step.asked);
        EXPECT_EQ(current(), step.after);
        EXPECT_EQ(transposition(), step.transposition);
    }
    // Saving the changed defaults opens the pop-up for a new name and stays on the defaults; no
    // file named after the defaults is written.
    EXPECT_TRUE(popUp->isVisible()) << "the built-in preset is saved under a new name";
    EXPECT_FALSE(presetFile("Kova Defaults").exists());
}

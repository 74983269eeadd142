/*
 * Tests the standalone shell around the processor: the settings panel's channel selector and its
 * effect on the "channel1" parameter, the panel layout, the options menu, where settings are
 * stored, the first-launch input mute, unreadable and unsaveable settings files, the one-time MIDI
 * notice and the offered state file name. Several tests build a headless StandalonePluginHolder
 * through Shell, with settings kept in a PropertySet. The settings-file tests write into folders
 * made by freshFolder under the test's home.
 */
#include "standalone/LudraSettingsComponent.h"
#include "standalone/LudraStandaloneFilterApp.h"

#include "FileSizeLimit.h"
#include "presets/DamagedFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The holders below must never join a user's running audio server.
const bool noAudioServer = setenv("JACK_DEFAULT_SERVER", "ludra-tests-no-server", 1) == 0;

// Counts the host notifications of one parameter.
struct ParameterWatch : juce::AudioProcessorListener
{
    // Only notifications for this parameter index are counted.
    explicit ParameterWatch(int index) : index(index) {}
    void audioProcessorParameterChanged(juce::AudioProcessor*, int changed, float) override
    {
        // Notifications for any other index leave the count as it is.
        notifications += changed == index ? 1 : 0;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    int index;
    int notifications = 0;
};

// A folder of its own in the test's temporary home.
juce::File freshFolder()
{
    // getNonexistentChildFile picks a name not yet taken, so repeated calls give distinct folders
    // and the cases cannot see each other's files.
    auto folder =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getNonexistentChildFile("shell", "");
    folder.createDirectory();
    return folder;
}

// Returns the first parameter whose paramID equals id, or nullptr if there is none; parameters not
// derived from AudioProcessorParameterWithID are skipped.
juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p);
            withId && withId->paramID == id)
            return p;
    return nullptr;
}

// The wrapper's holder with the real processor, headless and without devices.
struct Shell
{
    juce::PropertySet settings;
    // False keeps ownership of settings here; settings is declared first, so it is built before
    // the holder and destroyed after it.
    juce::StandalonePluginHolder holder{&settings, false};
    // Dereferenced unchecked, so the processor must have a parameter with ID "channel1"; the
    // initialiser follows holder, so the processor already exists.
    juce::AudioProcessorParameter& channel1 = *findParameter(*holder.processor, "channel1");
};
} // namespace

TEST(StandaloneShell, TheChannelSelectorShowsAndSetsTheTrackedChannel)
{
    // In the table a value of 1.0 shows as the left item and 0.0 as the right, and choosing the
    // item already in effect must not notify the host.
    struct Case
    {
        const char* name;
        float initial;
        int initialId;
        int chosenId;
        float expected;
        int notifications;
    } cases[] = {
        {"left stays left", 1.0f, LudraSettingsComponent::leftId, LudraSettingsComponent::leftId, 1.0f, 0},
        {"left to right", 1.0f, LudraSettingsComponent::leftId, LudraSettingsComponent::rightId, 0.0f, 1},
        {"right to left", 0.0f, LudraSettingsComponent::rightId, LudraSettingsComponent::leftId, 1.0f, 1},
        {"right stays right", 0.0f, LudraSettingsComponent::rightId, LudraSettingsComponent::rightId, 0.0f,
         0},
    };
    Shell shell;
    ParameterWatch watch(shell.channel1.getParameterIndex());
    shell.holder.processor->addListener(&watch);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        shell.channel1.setValueNotifyingHost(c.initial);
        // Reset after the initial value is set, so only notifications caused by the selector are
        // counted.
        watch.notifications = 0;
        // Built anew for each case so the selector reads the parameter value current at
        // construction.
        LudraSettingsComponent settings(shell.holder, shell.holder.deviceManager, 2, 2);
        auto& selector = settings.getChannelSelector();
        EXPECT_EQ(selector.getSelectedId(), c.initialId);
        // Choosing the item in effect again is sent too, as a user's click would be.
        selector.setSelectedId(0, juce::dontSendNotification);
        selector.setSelectedId(c.chosenId, juce::sendNotificationSync);
        EXPECT_EQ(shell.channel1.getValue(), c.expected);
        EXPECT_EQ(watch.notifications, c.notifications);
    }
    // The watch goes out of scope before the shell, so it is detached while the processor still
    // exists.
    shell.holder.processor->removeListener(&watch);
}

TEST(StandaloneShell, SettingsLayoutFollowsTheDeviceSelector)
{
    Shell shell;
    LudraSettingsComponent settings(shell.holder, shell.holder.deviceManager, 2, 2);
    settings.setSize(500, 550);
    // Worked example: a 400-high device selector and a 24-high box give an item height of 28 and a
    // panel height of 400 + 28 + 16 = 444.
    settings.fitToSelector();
    const auto& selector = *settings.getChildComponent(0);
    auto& box = settings.getChannelSelector();
    const int itemHeight = box.getHeight() + 4;
    EXPECT_EQ(settings.getHeight(), selector.getHeight() + itemHeight + 16);
    EXPECT_EQ(selector.getWidth(), 500);
    EXPECT_EQ(box.getY(), selector.getHeight() + 8 + 2);
    // The box starts at x = 192, that is 24 + 160 + 8.
    EXPECT_EQ(box.getX(), 24 + 160 + 8);
    EXPECT_EQ(box.getWidth(), 130);
    EXPECT_TRUE(settings.isOpaque());
}

TEST(StandaloneShell, OptionsMenuItems)
{
    // Separators carry item ID 0 and are recorded as "-", so their places between the items are
    // checked too.
    const auto menu = LudraStandaloneFilterWindow::createOptionsMenu();
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.emplace_back(it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text);
    const std::vector<std::pair<int, juce::String>> expected{
        {1, "Audio/MIDI Settings..."}, {0, "-"}, {2, "Save Current State..."},
        {3, "Load a Saved State..."},  {0, "-"}, {4, "Reset to Default State"}};
    EXPECT_EQ(items, expected);
}

TEST(StandaloneShell, PropertiesLiveInTheConfigurationFolder)
{
    const auto file = LudraStandaloneFilterApp::propertiesOptions().getDefaultFile();
    // The file lies directly in ~/.config under the application's name.
    EXPECT_EQ(file, juce::File("~/.config/Ludra Kova.settings"));
    EXPECT_TRUE(file.isAChildOf(juce::File::getSpecialLocation(juce::File::userHomeDirectory)));
}

// The wrapper mutes the input unless told otherwise; a first launch must hear
// the instrument, while a user's own choice is kept.
TEST(StandaloneShell, FirstLaunchListensToTheInput)
{
    struct Case
    {
        const char* stored;
        bool expectedMute;
    } cases[] = {{nullptr, false}, {"1", true}, {"0", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "missing");
        juce::PropertySet settings;
        if (c.stored != nullptr)
            settings.setValue("shouldMuteInput", c.stored);
        // Runs before the holder is constructed, so the holder starts from the value prepared
        // here.
        LudraStandaloneFilterApp::prepareFirstLaunch(settings);
        juce::StandalonePluginHolder holder(&settings, false);
        EXPECT_EQ(bool(holder.getMuteInputValue().getValue()), c.expectedMute);
        // The audio side follows the value asynchronously.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_EQ(holder.muteInput.load(), c.expectedMute);
    }
}

// A settings file that does not read leaves the defaults in effect, and is kept beside the new one
// (which the next save writes) instead of being overwritten.
TEST(StandaloneShell, AnUnreadableSettingsFileIsKeptAsBad)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool damaged;
    } cases[] = {
        {"not XML", "\x01\x02 settings?", true},
        {"cut short", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"windowX\" val=\"4", true},
        {"another document", "<KNOWNPLUGINS/>", true},
        {"empty", "", true},
        {"good", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/></PROPERTIES>",
         false},
    };
    const auto folder = freshFolder();
    const auto file = folder.getChildFile("Ludra Kova.settings");
    // Deleted at the start of each case, so its existence reflects that case alone.
    const auto bad = DamagedFile::keptAs(file);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bad.deleteFile();
        // Written as plain bytes without a header, so the reader sees exactly the case's text.
        ASSERT_TRUE(file.replaceWithText(c.text, false, false, nullptr));
        {
            juce::PropertiesFile settings(file, LudraStandaloneFilterApp::propertiesOptions());
            const auto notice = LudraStandaloneFilterApp::keepDamagedSettings(settings);
            EXPECT_EQ(notice.contains(bad.getFullPathName()), c.damaged) << notice;
            EXPECT_EQ(bad.existsAsFile(), c.damaged);
            // A damaged file leaves the defaults in effect, so the windowX it may hold is not
            // read.
            EXPECT_EQ(settings.containsKey("windowX"), !c.damaged);
            settings.setValue("windowY", 30);
            // saveSettings returns an empty string on success and a message otherwise.
            EXPECT_EQ(LudraStandaloneFilterApp::saveSettings(settings), "");
        }
        juce::PropertiesFile reread(file, LudraStandaloneFilterApp::propertiesOptions());
        EXPECT_TRUE(reread.isValidFile());
        EXPECT_EQ(reread.getIntValue("windowY"), 30);
        if (c.damaged)
        {
            // The kept copy holds the original bytes unchanged.
            EXPECT_EQ(bad.loadFileAsString(), juce::String(c.text));
        }
    }
}

// On a full disk the settings are not saved, the old file is as it was, and the user is told.
TEST(StandaloneShell, SettingsThatCannotBeSavedLeaveTheOldFile)
{
    const auto folder = freshFolder();
    const auto file = folder.getChildFile("Ludra Kova.settings");
    juce::PropertiesFile settings(file, LudraStandaloneFilterApp::propertiesOptions());
    settings.setValue("filterState", "small");
    ASSERT_EQ(LudraStandaloneFilterApp::saveSettings(settings), "");
    const auto before = file.loadFileAsString();

    // Four thousand repetitions of "large" make 20000 characters, well over the 4096-byte limit
    // set below.
    settings.setValue("filterState", juce::String::repeatedString("large", 4000));
    juce::String failed;
    {
        // The limit lasts only for this scope, so the earlier save and the checks after it are
        // unaffected.
        FileSizeLimit fullDisk(4096);
        ASSERT_TRUE(fullDisk.active);
        failed = LudraStandaloneFilterApp::saveSettings(settings);
    }
    EXPECT_TRUE(failed.contains(file.getFullPathName())) << failed;
    EXPECT_EQ(file.loadFileAsString(), before);
    // Only the settings file itself may remain in the folder.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*").size(), 1) << "no temporary file left";
}

TEST(StandaloneShell, TheMissingMidiSystemIsToldOncePerMachine)
{
    juce::PropertySet settings;
    // The first call takes the turn and records it in the set; the second finds it taken.
    EXPECT_TRUE(LudraStandaloneFilterApp::takeMidiNoticeTurn(settings));
    EXPECT_FALSE(LudraStandaloneFilterApp::takeMidiNoticeTurn(settings));

    // Remembered in the properties file, so the next start stays quiet.
    const auto file = juce::File::createTempFile(".settings");
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile first(file, options);
        EXPECT_TRUE(LudraStandaloneFilterApp::takeMidiNoticeTurn(first));
        // Writes the recorded turn to disk before the scope closes, so the fresh PropertiesFile
        // below reads it.
        first.saveIfNeeded();
    }
    juce::PropertiesFile::Options options;
    juce::PropertiesFile next(file, options);
    EXPECT_FALSE(LudraStandaloneFilterApp::takeMidiNoticeTurn(next));
    file.deleteFile();
}

// "Save Current State..." offers a file name, never the name of the folder it starts in.
TEST(StandaloneShell, SavingAStateOffersAFileName)
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto saved = home.getChildFile("sets").getChildFile("gig.state");
    // The file must exist for the third case, where an earlier saved file is offered as it is.
    saved.create();
    const struct
    {
        const char* name;
        juce::String last;
        juce::File offered;
    } cases[] = {
        {"first time", {}, documents.getChildFile(LudraStandaloneFilterWindow::stateFileName)},
        {"a folder", home.getFullPathName(), home.getChildFile(LudraStandaloneFilterWindow::stateFileName)},
        {"a file saved before", saved.getFullPathName(), saved},
    };
    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        // An empty last path stands for no stored lastStateFile.
        if (c.last.isNotEmpty())
            settings.setValue("lastStateFile", c.last);
        // Rewrites lastStateFile in place: nothing gives documents/stateFileName, a folder gives
        // folder/stateFileName, and a file is kept.
        LudraStandaloneFilterWindow::offerStateFileName(settings);
        EXPECT_EQ(settings.getValue("lastStateFile"), c.offered.getFullPathName()) << c.name;
    }
}

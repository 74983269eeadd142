/*
 * Adapts the framework's standalone window: a dark opaque background, its own four-item Options
 * menu, a reset that asks first, a save that suggests a file name, and a settings dialog built on
 * LudraSettingsComponent. The Options button opens the menu asynchronously, and the chosen item
 * comes back through runMenuItem. On destruction the window corrects its stored position for the
 * frame.
 */
#include "standalone/LudraStandaloneFilterWindow.h"

#include "standalone/LudraSettingsComponent.h"

const juce::Colour LudraStandaloneFilterWindow::windowColour{0xff0a0a0a};
const juce::String LudraStandaloneFilterWindow::resetQuestion{
    "Every setting goes back to its default and unsaved changes are lost. Saved presets are kept."};

LudraStandaloneFilterWindow::LudraStandaloneFilterWindow(const juce::String& title,
                                                         juce::PropertySet* settings)
    : juce::StandaloneFilterWindow(title, windowColour, settings, false)
{
    setColour(juce::ResizableWindow::backgroundColourId, windowColour);
    // Opaque, since the whole area is painted in windowColour.
    setOpaque(true);
}

LudraStandaloneFilterWindow::~LudraStandaloneFilterWindow()
{
    // The framework stores the inner area's corner as the position, but a window manager places the
    // frame there at the next start: the window would move down by its title bar every time. Stored
    // after this, the frame's corner brings it back where it was.
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            setTopLeftPosition(getX() - frame->getLeft(), getY() - frame->getTop());
}

const juce::String LudraStandaloneFilterWindow::stateFileName{"Ludra Kova.state"};

void LudraStandaloneFilterWindow::offerStateFileName(juce::PropertySet& settings)
{
    // The framework's chooser starts from this setting, and from the Documents folder itself without it.
    constexpr const char* key = "lastStateFile";
    const auto last = settings.getValue(key);
    juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // Any absolute path that is not a directory, including a previously chosen file, is left as it
    // is, so the chooser offers it. An empty or relative value falls back to Documents. For
    // example, the folder "/home/u/music" becomes "/home/u/music/Ludra Kova.state".
    if (last.isNotEmpty() && juce::File::isAbsolutePath(last))
    {
        const juce::File file(last);
        if (!file.isDirectory())
            return;
        folder = file;
    }
    settings.setValue(key, folder.getChildFile(stateFileName).getFullPathName());
}

juce::PopupMenu LudraStandaloneFilterWindow::createOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem(audioSettings, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem(saveState, "Save Current State...");
    menu.addItem(loadState, "Load a Saved State...");
    menu.addSeparator();
    menu.addItem(resetState, "Reset to Default State");
    return menu;
}

void LudraStandaloneFilterWindow::buttonClicked(juce::Button*)
{
    // The menu is asynchronous: if the window is deleted before a choice is made, the SafePointer
    // turns null and the choice is ignored.
    juce::Component::SafePointer<LudraStandaloneFilterWindow> window(this);
    createOptionsMenu().showMenuAsync(juce::PopupMenu::Options(),
                                      [window](int item)
                                      {
                                          if (window != nullptr)
                                              window->runMenuItem(item);
                                      });
}

void LudraStandaloneFilterWindow::runMenuItem(int item)
{
    switch (item)
    {
    case audioSettings:
        showSettingsDialog();
        break;
    case saveState:
        // Without a settings object, saving still goes ahead, just without a suggested name.
        if (pluginHolder->settings != nullptr)
            offerStateFileName(*pluginHolder->settings);
        pluginHolder->askUserToSaveState();
        break;
    case loadState:
        pluginHolder->askUserToLoadState();
        break;
    case resetState:
        confirmReset();
        break;
    default:
        break;
    }
}

void LudraStandaloneFilterWindow::confirmReset()
{
    juce::Component::SafePointer<LudraStandaloneFilterWindow> window(this);
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Reset to Default State",
                                       resetQuestion, "Reset", "Cancel", this,
                                       juce::ModalCallbackFunction::create(
                                           [window](int result)
                                           {
                                               // A nonzero result means the "Reset" button; Cancel,
                                               // or closing the box, gives 0 and leaves the state
                                               // alone.
                                               if (result != 0 && window != nullptr)
                                                   window->resetToDefaultState();
                                           }));
}

void LudraStandaloneFilterWindow::showSettingsDialog()
{
    auto& holder = *pluginHolder;
    auto channelsOf = [&holder](bool input)
    {
        auto* bus = holder.processor != nullptr ? holder.processor->getBus(input, 0) : nullptr;
        // The channel count of the bus's default layout, or 2 when there is no processor or no bus
        // in that direction.
        return bus != nullptr ? bus->getDefaultLayout().size() : 2;
    };

    auto content = std::make_unique<LudraSettingsComponent>(holder, holder.deviceManager, channelsOf(true),
                                                            channelsOf(false));
    content->setSize(500, 550);
    // The size is set first, then fitToSelector adjusts the height to the selector plus the
    // channel row.
    content->fitToSelector();

    juce::DialogWindow::LaunchOptions options;
    // Ownership of the content passes to the dialog, which deletes it when it closes.
    options.content.setOwned(content.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour =
        options.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

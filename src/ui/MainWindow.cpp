/*
 * Builds the editor's top-level component: four menu items, each paired with a panel, plus a note
 * viewer, preset selector, preset pop-up and peak warning, all at fixed pixel bounds. Change
 * messages come from the menu items, the pop-up, the selector and the link's broadcaster. A menu
 * click switches the view, and a selector or processor change reloads every panel and clears undo
 * history. A 50 ms timer polls the link's read-outs for the live displays, counts overloads and
 * refreshes the preset text, while Command shortcuts drive undo, redo, save and quit.
 */
#include "ui/MainWindow.h"

#include "hosting/ExternalSynthManager.h"
#include "ui/ludra_lookandfeel.h"

const juce::String MainWindow::peakWarningTitle{"WARNING"};
const juce::String MainWindow::peakWarningMessage{
    "\nYour audio signal peaks. This prevents Ludra from accurately tracking the signal. Please turn down "
    "the input level on your audio interface."};
const juce::String MainWindow::modifiedPresetText{"Save preset"};

MainWindow::MainWindow(ProcessorLink& processorLink, ExternalSynthManager* instruments) : link(processorLink)
{
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 200);

    // Added as a child but hidden at once; the timer shows it once enough overloads arrive.
    peakWarning = std::make_unique<PopUpBox>(peakWarningTitle, peakWarningMessage);
    addAndMakeVisible(*peakWarning);
    peakWarning->setVisible(false);

    presetPopUp = std::make_unique<PresetPopUp>(link.presets());
    addChildComponent(*presetPopUp);

    auto makeItem = [this](const juce::String& caption)
    {
        auto item = std::make_unique<minimalMenuItem>();
        item->setName(caption);
        addAndMakeVisible(*item);
        return item;
    };
    conversionItem = makeItem("CONVERSION");
    midiItem = makeItem("MIDI");
    aboutItem = makeItem("ABOUT");

    noteViewer = std::make_unique<NoteViewer>();
    addAndMakeVisible(*noteViewer);
    conversionPanel = std::make_unique<ConversionPanel>(link);
    addAndMakeVisible(*conversionPanel);
    midiPanel = std::make_unique<MidiPanel>(link.midiPanelEngine());
    addAndMakeVisible(*midiPanel);
    // Keeps the conversion panel's percussion mode in step with the MIDI panel's page.
    midiPanel->percussionModeChanged = [this](bool on) { conversionPanel->setPercussionMode(on); };
    // The MIDI panel may already have switched to its percussion page in its own constructor,
    // before this callback was set, so the state is copied once here.
    if (midiPanel->view == 1)
        conversionPanel->setPercussionMode(true);

    aboutPanel = std::make_unique<AboutPanel>(link);
    addAndMakeVisible(*aboutPanel);
    synthItem = makeItem("SYNTH");
    synthPanel = std::make_unique<SynthPanel>(link, instruments);
    addAndMakeVisible(*synthPanel);
    presetSelector = std::make_unique<PresetSelector>(link.presets(), presetPopUp.get());
    addAndMakeVisible(*presetSelector);

    // Brought forward after every panel exists, so both overlays draw above the panels; the peak
    // warning comes last and lies above the pop-up.
    presetPopUp->toFront(true);
    peakWarning->toFront(true);

    setBounds(getX(), getY(), 630, 390);

    for (auto* item : {conversionItem.get(), midiItem.get(), aboutItem.get(), synthItem.get()})
        item->addChangeListener(this);
    presetPopUp->addChangeListener(this);

    setActiveView(link.activeView());
    applyStoredPage();

    conversionPanel->addChangeListener(this);
    // The message is delivered asynchronously to every listener of the conversion panel;
    // changeListenerCallback here takes none of its branches for this source.
    conversionPanel->sendChangeMessage();
    presetSelector->addChangeListener(this);
    link.changes().addChangeListener(this);

    showPresetText(link.presetStatusText());

    // Asks the running application to quit; does nothing when there is no application instance.
    quit = []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    setWantsKeyboardFocus(true);
    // Each tick is 50 ms, so the 134-tick overload window spans 6.7 s and the 21-tick preset check
    // runs about every 1.05 s.
    startTimer(50);
}

MainWindow::~MainWindow()
{
    // Stopped first so no tick touches members being reset below.
    stopTimer();
    // Change messages the processor sends later must not reach a deleted view.
    link.changes().removeChangeListener(this);
    presetSelector->removeChangeListener(this);
    presetPopUp->removeChangeListener(this);
    conversionPanel->removeChangeListener(this);
    for (auto* item : {conversionItem.get(), midiItem.get(), aboutItem.get(), synthItem.get()})
        item->removeChangeListener(this);

    // Children are reset in this fixed order; the peak warning, pop-up and tooltip window are
    // destroyed afterwards by the member destructors, in reverse declaration order.
    conversionItem.reset();
    midiItem.reset();
    aboutItem.reset();
    noteViewer.reset();
    conversionPanel.reset();
    midiPanel.reset();
    aboutPanel.reset();
    synthItem.reset();
    synthPanel.reset();
    presetSelector.reset();
}

minimalMenuItem& MainWindow::getMenuItem(int view) const
{
    // Any index but 0, 1 or 2 yields the about item, so callers always get a reference.
    switch (view)
    {
    case conversionView:
        return *conversionItem;
    case midiView:
        return *midiItem;
    case synthView:
        return *synthItem;
    default:
        break;
    }
    return *aboutItem;
}

juce::Component* MainWindow::getViewPanel(int view) const
{
    // Returns nullptr outside 0..3, which callers check before using the panel.
    switch (view)
    {
    case conversionView:
        return conversionPanel.get();
    case midiView:
        return midiPanel.get();
    case synthView:
        return synthPanel.get();
    case aboutView:
        return aboutPanel.get();
    default:
        break;
    }
    return nullptr;
}

void MainWindow::setActiveView(int view)
{
    // A stored index outside the menu shows no panel until an item is clicked.
    link.setActiveView(view);
    // Walks all four views: e.g. view 1 selects only the MIDI item and shows only the MIDI panel,
    // hiding the other three.
    for (int i = 0; i < numViews; ++i)
    {
        auto& item = getMenuItem(i);
        item.setSelected(i == view);
        item.repaint();
        if (auto* panel = getViewPanel(i))
        {
            panel->setVisible(i == view);
            panel->repaint();
        }
    }
}

void MainWindow::applyStoredPage()
{
    const int page = link.activeConversionView();
    if (page >= 0 && page < ConversionPanel::numPages)
        conversionPanel->setPage(page);
}

void MainWindow::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    for (int i = 0; i < numViews; ++i)
    {
        auto& item = getMenuItem(i);
        if (source == &item)
        {
            // Clicking the item already selected does nothing; the return keeps menu messages from
            // reaching the branches below.
            if (!item.isSelected())
                setActiveView(i);
            return;
        }
    }
    // Unlike the reload below, this path leaves the undo history intact.
    if (source == presetPopUp.get())
    {
        // A preset was saved, renamed or deleted.
        midiPanel->refreshFromProcessor();
        for (int i = 0; i < numViews; ++i)
            if (auto* panel = getViewPanel(i))
                panel->repaint();
        presetSelector->refreshPresetList();
        showPresetText(link.presetStatusText());
        return;
    }
    if (source == presetSelector.get() || source == &link.changes())
        reloadFromProcessor();
}

void MainWindow::showParameters()
{
    synthPanel->reload();
    conversionPanel->reload();
    midiPanel->refreshFromProcessor();
    midiPanel->repaint();
}

bool MainWindow::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // isCommandDown is Cmd on macOS and Ctrl elsewhere; keys without it go on to other handlers.
    if (!mods.isCommandDown())
        return false;
    // Lower-cased so that Shift+Z still reads as 'z' and the shift test below decides between undo
    // and redo.
    const int code = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode()));
    auto& history = link.undoHistory();
    if (code == 'z' && !mods.isShiftDown())
    {
        if (history.undo())
            showParameters();
        return true;
    }
    if ((code == 'z' && mods.isShiftDown()) || code == 'y')
    {
        if (history.redo())
            showParameters();
        return true;
    }
    if (code == 's')
    {
        saveCurrentPreset();
        return true;
    }
    if (code == 'q')
    {
        if (quit)
            quit();
        return true;
    }
    return false;
}

void MainWindow::saveCurrentPreset()
{
    if (presetSelector->saveCurrentOrAsk())
        showPresetText(link.presetStatusText());
}

void MainWindow::reloadFromProcessor()
{
    // Another preset or state: the steps before it are no longer undone in the editor.
    link.undoHistory().clear();
    synthPanel->reload();
    conversionPanel->reload();
    midiPanel->refreshFromProcessor();
    const int midiView = link.activeMidiView();
    // Only 1 and 2 are kept; any other stored view, e.g. 7, shows Normal Mode. setView also writes
    // the view back and applies its mode side effects.
    midiPanel->setView(midiView == 1 || midiView == 2 ? midiView : 0);
    midiPanel->repaint();
    presetPopUp->showCurrent();
    presetSelector->refreshPresetList();
    showPresetText(link.presetStatusText());
    setActiveView(link.activeView());
    applyStoredPage();
}

void MainWindow::showPresetText(const juce::String& text)
{
    presetText = text;
    // The text is cached even when there is no selector; the selector repaints only when its text
    // differs.
    if (presetSelector != nullptr && presetSelector->displayText != text)
    {
        presetSelector->displayText = text;
        presetSelector->repaint();
    }
}

void MainWindow::timerCallback()
{
    // Shortcuts reach the editor even before anything in it was clicked.
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr && isShowing())
        grabKeyboardFocus();

    ++overloadWindow;
    ++presetCheck;

    // Full scale is an overload; NaN is not and infinity is, without converting either to an integer.
    if (link.takeInputPeak() >= 1.0f)
        ++overloadTicks;

    conversionPanel->getConfidenceGraph().push(link.confidence());
    conversionPanel->getLevelGraph().push(link.levelDb());
    conversionPanel->repaint();

    if (overloadWindow >= overloadWindowTicks)
    {
        overloadWindow = 0;
        // The warning needs more than one peaking tick within a window: a single peak in 6.7 s
        // shows nothing, two do.
        if (overloadTicks > 1)
            peakWarning->setVisible(true);
        overloadTicks = 0;
    }

    if (presetCheck >= presetCheckTicks)
    {
        presetCheck = 0;
        checkPresetModified();
    }

    midiPanel->showModesActiveElsewhere();
    noteViewer->showTrigger(link.triggerMode(), link.triggerLastSent());
    noteViewer->showNote(noteFeed, link.lastPlayedNote(), link.lastVelocity(), link.lastNote());
    noteViewer->showCents(link.centsOff());
}

void MainWindow::checkPresetModified()
{
    // Called about once a second; showPresetText repaints only when the status text changed.
    showPresetText(link.presetStatusText());
}

void MainWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colour(ludra_lookandfeel::accent));
    g.setFont(ludra_lookandfeel::font(80.0f));
    g.drawText("Ludra", juce::Rectangle<int>(474, 30, 160, 22), juce::Justification::left, true);
}

void MainWindow::resized()
{
    conversionItem->setBounds(24, 16, 120, 64);
    midiItem->setBounds(152, 16, 88, 64);
    synthItem->setBounds(248, 16, 88, 64);
    aboutItem->setBounds(344, 16, 80, 64);
    noteViewer->setBounds(448, 176, 168, 199);
    // All four panels share one rectangle; setActiveView keeps only one of them visible.
    for (int i = 0; i < numViews; ++i)
        if (auto* panel = getViewPanel(i))
            panel->setBounds(24, 96, 400, 280);
    if (presetSelector != nullptr)
        presetSelector->setBounds(440, 96, 184, 48);
    // The pop-up keeps its own 400 x 280, so its captions (down to y 253) lie inside it.
    presetPopUp->setBounds(118, 84, 400, 280);
    peakWarning->setBounds(118, 84, 400, 250);
}

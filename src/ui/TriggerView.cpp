/*
 * Keeps panel-side copies of the trigger-map note and of each trigger, shows them in buttons and
 * boxes, and writes them to MidiPanelEngine on every edit. Learning works as a small state
 * machine: a click on a learn button starts it for that index, and each timer tick through
 * learningStep takes the engine's learned note. A second click or Return ends it, and Return also
 * clears the input. The map note uses index mapNote (-1), triggers use 0..numTriggers-1, and none
 * (-2) means nothing is being learned. showStored reads the engine without writing, while enter
 * writes every copy back.
 */
#include "ui/TriggerView.h"

#include "ui/NoteViewer.h"
#include "ui/PanelColours.h"

namespace
{
TriggerMessage messageOf(const MidiPanelEngine::Trigger& t)
{
    return {t.number, t.value, t.isProgramChange};
}
} // namespace

TriggerView::TriggerView(MidiPanelEngine& engine) : engine(engine)
{
    // Clicks on the view's own empty area pass to the panel beneath, while its child controls
    // still receive theirs.
    setInterceptsMouseClicks(false, true);

    mapButton.addListener(this);
    addAndMakeVisible(mapButton);
    activeToggle.setClickingTogglesState(true);
    activeToggle.addListener(this);
    addAndMakeVisible(activeToggle);

    for (int j = 0; j < numTriggers; ++j)
    {
        learnButtons[size_t(j)].addListener(this);
        addAndMakeVisible(learnButtons[size_t(j)]);
        auto& box = boxes[size_t(j)];
        box.setName("ccNum" + juce::String(j));
        box.setEditableText(true);
        // Items 1..127 carry their own number as id, which parseTriggerText uses when a bare
        // number is picked from the list.
        for (int id = 1; id <= 127; ++id)
            box.addItem(juce::String(id), id);
        box.setTooltip(
            "PCX = Program Change X\nPCX,Y = Program Change X, CC echo value Y\nCCX,Y = CC number X, "
            "value Y");
        PanelColours::styleSmallBox(box);
        box.addListener(this);
        addAndMakeVisible(box);
    }
    showStored();
    showToggle();
}

void TriggerView::showStored()
{
    mapNoteCopy = engine.integer(ParameterSet::ccTrigger);
    showButton(mapNote);
    for (int j = 0; j < numTriggers; ++j)
    {
        triggers[size_t(j)] = engine.storedTrigger(j);
        showTrigger(j);
    }
}

void TriggerView::showTrigger(int j)
{
    // dontSendNotification stops comboBoxChanged from parsing and committing while the box is only
    // being refreshed.
    boxes[size_t(j)].setText(triggerDisplayText(messageOf(triggers[size_t(j)])), juce::dontSendNotification);
    showButton(j);
}

juce::TextButton* TriggerView::buttonFor(int index)
{
    // The index none (-2) and anything out of range return nullptr, which showButton and
    // buttonClicked skip.
    if (index == mapNote)
        return &mapButton;
    if (index >= 0 && index < numTriggers)
        return &learnButtons[size_t(index)];
    return nullptr;
}

void TriggerView::showButton(int index)
{
    auto* button = buttonFor(index);
    if (button == nullptr)
        return;
    // Only the button of the index being learned shows the learning text and the inverted colours.
    const bool learning = triggerLearning && learningIndex == index;
    juce::String text;
    if (learning)
        text = "LEARNING...";
    else if (index == mapNote)
        text = mapNoteCopy < 0 ? "TRIGGER: MAP" : "TRIGGER: " + NoteViewer::noteNameWithOctave(mapNoteCopy);
    else
        text = triggers[size_t(index)].input < 0
                   ? "LEARN"
                   : "In: " + NoteViewer::noteNameWithOctave(triggers[size_t(index)].input);
    button->setButtonText(text);
    PanelColours::styleButton(*button, learning ? PanelColours::accent : PanelColours::button,
                              learning ? PanelColours::panel : PanelColours::accent);
}

void TriggerView::showToggle()
{
    const bool on = engine.isOn(ParameterSet::ccEnabled);
    activeToggle.setToggleState(on, juce::dontSendNotification);
    activeToggle.setButtonText(on ? "ACTIVE" : "INACTIVE");
    PanelColours::styleButton(activeToggle, PanelColours::button, PanelColours::accent);
    activeToggle.setColour(juce::TextButton::textColourOffId, juce::Colour(PanelColours::hint));
}

// Writes the copies even when they are unchanged, so the engine holds what the view shows on
// entry.
void TriggerView::enter()
{
    showToggle();
    engine.commitTriggerMapNote(mapNoteCopy);
    for (int j = 0; j < numTriggers; ++j)
        commitTrigger(j);
}

void TriggerView::commitTrigger(int j)
{
    engine.commitTrigger(j, triggers[size_t(j)]);
}

void TriggerView::startTriggerLearning(int index)
{
    // Switching to another index first ends the old learning, so the old button drops its learning
    // text.
    if (triggerLearning && learningIndex != index)
        stopTriggerLearning();
    triggerLearning = true;
    learningIndex = index;
    // Discarding a note learned earlier keeps learningStep from taking a stale one at once.
    engine.forgetLearnedNote(MidiPanelEngine::Learner::triggers);
    if (auto* panel = getParentComponent())
        panel->grabKeyboardFocus(); // so Return reaches the panel
    showButton(index);
}

void TriggerView::stopTriggerLearning()
{
    if (!triggerLearning)
        return;
    // The index is saved before it is reset to none, because showButton needs it to restore that
    // button's text.
    const int index = learningIndex;
    triggerLearning = false;
    learningIndex = none;
    showButton(index);
}

void TriggerView::clearTriggerInput(int index)
{
    if (index == mapNote)
    {
        mapNoteCopy = -1;
        showButton(mapNote);
        engine.commitTriggerMapNote(-1);
    }
    else if (index >= 0 && index < numTriggers)
    {
        // A cleared trigger becomes a controller in the panel as in the engine,
        // so a later commit can't bring the old kind back.
        auto& trigger = triggers[size_t(index)];
        trigger.input = -1;
        trigger.isProgramChange = false;
        showTrigger(index);
        commitTrigger(index);
    }
}

void TriggerView::learningStep()
{
    if (!triggerLearning)
        return;
    const auto note = engine.takeLearnedNote(MidiPanelEngine::Learner::triggers);
    // If there is no note yet, or the note is negative, learning keeps running for the next tick.
    if (!note || *note < 0)
        return;
    if (learningIndex == mapNote)
    {
        mapNoteCopy = *note;
        engine.commitTriggerMapNote(*note);
    }
    else if (learningIndex >= 0 && learningIndex < numTriggers)
    {
        triggers[size_t(learningIndex)].input = *note;
        commitTrigger(learningIndex);
    }
    stopTriggerLearning(); // shows the learned note
}

bool TriggerView::returnPressed()
{
    if (!triggerLearning)
        return false;
    // Learning stops before the clear, so the cleared button shows LEARN or TRIGGER: MAP rather
    // than LEARNING...
    const int index = learningIndex;
    stopTriggerLearning();
    clearTriggerInput(index);
    return true;
}

void TriggerView::buttonClicked(juce::Button* button)
{
    if (button == &activeToggle)
    {
        const bool on = activeToggle.getToggleState();
        engine.setTriggersEnabled(on);
        activeToggle.setButtonText(on ? "ACTIVE" : "INACTIVE");
        return;
    }
    // The loop starts at mapNote (-1), so buttonFor matches the map button and every learn button.
    // A click on the button being learned stops learning; a click on any other starts learning
    // there.
    for (int index = mapNote; index < numTriggers; ++index)
    {
        if (button != buttonFor(index))
            continue;
        if (triggerLearning && learningIndex == index)
            stopTriggerLearning();
        else
            startTriggerLearning(index);
        return;
    }
}

void TriggerView::comboBoxChanged(juce::ComboBox* box)
{
    for (int j = 0; j < numTriggers; ++j)
    {
        if (box != &boxes[size_t(j)])
            continue;
        auto& trigger = triggers[size_t(j)];
        // The current message is passed in so that fields the text leaves alone keep their values;
        // the trigger's input note is not touched.
        const auto parsed = parseTriggerText(box->getText(), box->getSelectedId(), messageOf(trigger));
        trigger.number = parsed.number;
        trigger.value = parsed.value;
        trigger.isProgramChange = parsed.isProgramChange;
        commitTrigger(j);
        return;
    }
}

void TriggerView::resized()
{
    mapButton.setBounds(20, 48, 170, 28);
    activeToggle.setBounds(230, 48, 170, 28);
    for (int j = 0; j < numTriggers; ++j)
    {
        // Centred: five columns of 70 at a 76 pitch fit the 400-pixel panel.
        const int x = 13 + 76 * (j % 5);
        const int row = j / 5;
        learnButtons[size_t(j)].setBounds(x, 88 + 58 * row, 70, 22);
        boxes[size_t(j)].setBounds(x, 112 + 58 * row, 70, 22);
    }
}

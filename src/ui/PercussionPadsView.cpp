/*
 * Keeps a local copy of each pad's settings in `pads`, shows it in the controls, and writes a pad
 * back through the engine whenever one of its controls changes. showStored loads all the copies
 * without writing anything, and commitAll writes all of them. Learning works in steps:
 * startPadLearning marks one pad and drops any note learned earlier, the panel's timer calls
 * learningStep until a note arrives, and stopPadLearning or returnPressed ends it. The pad buttons
 * toggle the engine's disabled flag directly instead of the copy, and updatePadColours relights
 * every pad from the engine on each tick.
 */
#include "ui/PercussionPadsView.h"

#include "ui/MidiNumberText.h"
#include "ui/NoteViewer.h"
#include "ui/PanelColours.h"

namespace
{
// The choices in the Min and Max boxes; each item's ID is its velocity, so getSelectedId gives the
// value directly and 0 means nothing is selected.
constexpr int velocitySteps[] = {1, 11, 21, 31, 41, 51, 61, 71, 81, 91, 101, 111, 121, 127};
// The output box lists only notes 35 to 57; other notes can still be typed or reached with the
// wheel, and they appear as text.
constexpr int lowestListedNote = 35;
constexpr int highestListedNote = 57;

// Selects the item when the value is listed and otherwise writes it as text, so 60 shows "60" with
// no item selected. Neither path notifies, so showing a value never triggers comboBoxChanged or a
// write.
void selectOrShow(juce::ComboBox& box, int value)
{
    if (box.indexOfItemId(value) >= 0)
        box.setSelectedId(value, juce::dontSendNotification);
    else
        box.setText(juce::String(value), juce::dontSendNotification);
}
} // namespace

PercussionPadsView::PercussionPadsView(MidiPanelEngine& engine) : engine(engine)
{
    setInterceptsMouseClicks(false, true);
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = padButtons[size_t(i)];
        pad.setButtonText("PAD " + juce::String(i + 1));
        pad.setColour(juce::TextButton::buttonColourId, juce::Colour(PanelColours::padIdle));
        pad.setColour(juce::TextButton::textColourOffId, juce::Colour(PanelColours::label));
        pad.addListener(this);
        addAndMakeVisible(pad);

        auto& learn = learnButtons[size_t(i)];
        learn.addListener(this);
        addAndMakeVisible(learn);

        auto& output = outputBoxes[size_t(i)];
        output.setName("outputNote" + juce::String(i));
        // Editable, so any note can be typed in; comboBoxChanged reads the text when no item is
        // selected.
        output.setEditableText(true);
        for (int note = lowestListedNote; note <= highestListedNote; ++note)
            output.addItem(juce::String(note), note);
        output.setTextWhenNothingSelected("Out");
        output.setTooltip("Output MIDI note - Scroll to preview drum sounds");
        // Listens to the box and its children, so wheel movement over the output box reaches this
        // view's mouseWheelMove; the destructor removes this listener.
        output.addMouseListener(this, true);

        auto& lowest = lowestBoxes[size_t(i)];
        lowest.setName("velMin" + juce::String(i));
        lowest.setTextWhenNothingSelected("Min");
        lowest.setTooltip("Minimum output velocity");
        auto& highest = highestBoxes[size_t(i)];
        highest.setName("velMax" + juce::String(i));
        highest.setTextWhenNothingSelected("Max");
        highest.setTooltip("Maximum output velocity");

        for (auto* box : {&output, &lowest, &highest})
        {
            // The output box already holds its note items; only the two velocity boxes get the
            // velocity steps.
            if (box != &output)
                for (int v : velocitySteps)
                    box->addItem(juce::String(v), v);
            PanelColours::styleSmallBox(*box);
            box->addListener(this);
            addAndMakeVisible(*box);
        }
    }
    // Fills the controls from the stored parameters without writing, so building the view changes
    // nothing in the engine.
    showStored();
}

PercussionPadsView::~PercussionPadsView()
{
    for (auto& box : outputBoxes)
        box.removeMouseListener(this);
}

void PercussionPadsView::showStored()
{
    for (int i = 0; i < numPads; ++i)
    {
        // Replaces the whole copy, learned input included, with what the engine holds now.
        pads[size_t(i)] = engine.storedPad(i);
        showPad(i);
    }
}

void PercussionPadsView::showPad(int i)
{
    const auto& pad = pads[size_t(i)];
    selectOrShow(outputBoxes[size_t(i)], pad.output);
    // A value that is no item leaves "Min" or "Max" showing.
    lowestBoxes[size_t(i)].setSelectedId(pad.lowestVelocity, juce::dontSendNotification);
    highestBoxes[size_t(i)].setSelectedId(pad.highestVelocity, juce::dontSendNotification);
    showLearnButton(i);
    // A disabled pad is drawn in the disabled colour at half opacity, matching updatePadColours
    // and buttonClicked.
    colourPadButton(i,
                    juce::Colour(engine.padDisabled(i) ? PanelColours::padDisabled : PanelColours::padIdle),
                    engine.padDisabled(i) ? 0.5f : 1.0f);
}

void PercussionPadsView::showLearnButton(int i)
{
    auto& button = learnButtons[size_t(i)];
    const bool learning = padLearning && learningPadIndex == i;
    const int input = pads[size_t(i)].input;
    // By name, as the note viewer shows what is played.
    button.setButtonText(learning    ? "..."
                         : input < 0 ? "LEARN"
                                     : "In: " + NoteViewer::noteNameWithOctave(input));
    // While learning, the button's colours are swapped: accent background with dark text instead
    // of accent text on grey.
    PanelColours::styleButton(button, learning ? PanelColours::accent : PanelColours::button,
                              learning ? PanelColours::panel : PanelColours::accent);
}

void PercussionPadsView::colourPadButton(int i, juce::Colour colour, float alpha)
{
    auto& button = padButtons[size_t(i)];
    // Compares before setting because updatePadColours calls this on every timer tick, and setting
    // a property on each tick would cause needless repaints.
    if (button.findColour(juce::TextButton::buttonColourId) != colour)
        button.setColour(juce::TextButton::buttonColourId, colour);
    if (button.getAlpha() != alpha)
        button.setAlpha(alpha);
}

void PercussionPadsView::commitAll()
{
    for (int i = 0; i < numPads; ++i)
        commitPad(i);
}

void PercussionPadsView::commitPad(int i)
{
    engine.commitPad(i, pads[size_t(i)]);
}

void PercussionPadsView::startPadLearning(int pad)
{
    padLearning = true;
    learningPadIndex = pad;
    // Drops any note the audio thread caught before learning started, so only a note played from
    // now on is assigned.
    engine.forgetLearnedNote(MidiPanelEngine::Learner::pads);
    if (auto* panel = getParentComponent())
        panel->grabKeyboardFocus(); // so Return reaches the panel
    // Every learn button is redrawn, because a different pad may have been learning before.
    for (int i = 0; i < numPads; ++i)
        showLearnButton(i);
    // The hint line under the pads changes with the learning state.
    repaint();
}

void PercussionPadsView::stopPadLearning()
{
    padLearning = false;
    learningPadIndex = -1;
    for (int i = 0; i < numPads; ++i)
        showLearnButton(i);
    repaint();
}

void PercussionPadsView::clearPadInput(int pad)
{
    // Indices outside the pads, such as -1 when no pad is learning, are ignored.
    if (pad < 0 || pad >= numPads)
        return;
    // -1 means no input note; the learn button goes back to "LEARN".
    pads[size_t(pad)].input = -1;
    showLearnButton(pad);
    commitPad(pad);
}

void PercussionPadsView::learningStep()
{
    if (!padLearning)
        return;
    const auto note = engine.takeLearnedNote(MidiPanelEngine::Learner::pads);
    // When no note has arrived yet, learning stays on and the next tick tries again.
    if (!note || *note < 0 || learningPadIndex < 0 || learningPadIndex >= numPads)
        return;
    // Playing note 36, for example, stores 36, and the button reads "In: C2".
    pads[size_t(learningPadIndex)].input = *note;
    commitPad(learningPadIndex);
    // Learning ends after the first note, so each start assigns exactly one note.
    stopPadLearning();
}

void PercussionPadsView::updatePadColours()
{
    for (int i = 0; i < numPads; ++i)
    {
        // A disabled pad stays grey even while it sounds.
        if (engine.padDisabled(i))
            colourPadButton(i, juce::Colour(PanelColours::padDisabled), 0.5f);
        else
            colourPadButton(
                i, juce::Colour(engine.padSounding(i) ? PanelColours::accent : PanelColours::padIdle), 1.0f);
    }
}

bool PercussionPadsView::returnPressed()
{
    if (!padLearning)
        return false;
    // The index is saved first, because stopPadLearning resets learningPadIndex to -1.
    const int pad = learningPadIndex;
    stopPadLearning();
    clearPadInput(pad);
    return true;
}

void PercussionPadsView::buttonClicked(juce::Button* button)
{
    for (int i = 0; i < numPads; ++i)
    {
        if (button == &padButtons[size_t(i)])
        {
            // The state is read from the engine each time, because the Pad copy has no disabled
            // field.
            const bool disabled = !engine.padDisabled(i);
            engine.setPadDisabled(i, disabled);
            colourPadButton(i, juce::Colour(disabled ? PanelColours::padDisabled : PanelColours::padIdle),
                            disabled ? 0.5f : 1.0f);
            return;
        }
        if (button == &learnButtons[size_t(i)])
        {
            // A second click on the learning pad's button cancels; a click on another pad's button
            // moves learning to that pad.
            if (padLearning && learningPadIndex == i)
                stopPadLearning();
            else
                startPadLearning(i);
            return;
        }
    }
}

void PercussionPadsView::comboBoxChanged(juce::ComboBox* box)
{
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = pads[size_t(i)];
        if (box == &outputBoxes[size_t(i)])
        {
            const int id = box->getSelectedId();
            // Typed text outside 0..127 keeps the output in force.
            const auto typed = id >= 1 ? std::optional<int>(id) : readMidiNumber(box->getText());
            if (!typed)
                return;
            pad.output = *typed;
        }
        else if (box == &lowestBoxes[size_t(i)] || box == &highestBoxes[size_t(i)])
        {
            const int id = box->getSelectedId();
            // The velocity boxes are not editable, so only a selected step (ID of 1 or more) can
            // change the range.
            if (id < 1)
                return;
            (box == &lowestBoxes[size_t(i)] ? pad.lowestVelocity : pad.highestVelocity) = id;
        }
        else
        {
            // The box belongs to another pad, so the search goes on.
            continue;
        }
        // Only the pad whose control changed is written.
        commitPad(i);
        return;
    }
}

void PercussionPadsView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    for (int i = 0; i < numPads; ++i)
    {
        auto& box = outputBoxes[size_t(i)];
        // The event may come from the box itself or from a child inside it; either one identifies
        // the pad.
        if (e.eventComponent != &box && !box.isParentOf(e.eventComponent))
            continue;
        auto& pad = pads[size_t(i)];
        // Each wheel event moves the note by exactly one, whatever the size of the delta, within 0
        // to 127. At 127 a step up changes nothing, so it returns without writing or previewing.
        const int moved = juce::jlimit(0, 127, pad.output + (wheel.deltaY > 0 ? 1 : -1));
        if (moved == pad.output)
            return;
        pad.output = moved;
        // Set as text so that notes outside the list show too, without notifying comboBoxChanged
        // and writing a second time.
        box.setText(juce::String(moved), juce::dontSendNotification);
        commitPad(i);
        // Plays the new note, so scrolling lets the user hear each drum sound in turn.
        engine.requestPreview(moved);
        return;
    }
    // Wheel movement anywhere else gets the component's default handling.
    Component::mouseWheelMove(e, wheel);
}

void PercussionPadsView::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(PanelColours::label));
    g.setFont(ludra_lookandfeel::font(19.0f));
    // The labels line up with the output, Min and Max rows at y 148, 172 and 196, set in resized.
    g.drawText("Note:", 2, 148, 34, 22, juce::Justification::centredRight);
    g.drawText("Min:", 2, 172, 34, 22, juce::Justification::centredRight);
    g.drawText("Max:", 2, 196, 34, 22, juce::Justification::centredRight);

    if (padLearning)
    {
        g.setColour(juce::Colour(PanelColours::accent));
        g.setFont(ludra_lookandfeel::font(16.0f));
        g.drawText("Play a note to assign to PAD " + juce::String(learningPadIndex + 1) + " - ENTER to clear",
                   0, 255, 400, 22, juce::Justification::centred);
    }
    else
    {
        g.setColour(juce::Colour(PanelColours::hint));
        g.setFont(ludra_lookandfeel::font(19.0f));
        g.drawText("Scroll the Note row to find your drum sounds", 0, 257, 400, 20,
                   juce::Justification::centred);
    }
}

// Columns start at x 40 and are 72 px apart, each 66 px wide, so the fifth pad (i = 4) spans x 328
// to 394.
void PercussionPadsView::resized()
{
    for (int i = 0; i < numPads; ++i)
    {
        const int x = 40 + 72 * i;
        padButtons[size_t(i)].setBounds(x, 65, 66, 55);
        learnButtons[size_t(i)].setBounds(x, 124, 66, 22);
        outputBoxes[size_t(i)].setBounds(x, 148, 66, 22);
        lowestBoxes[size_t(i)].setBounds(x, 172, 66, 22);
        highestBoxes[size_t(i)].setBounds(x, 196, 66, 22);
    }
}

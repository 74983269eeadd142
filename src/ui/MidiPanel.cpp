/*
 * Implements the MIDI panel's three pages over a MidiPanelEngine. refreshFromProcessor copies
 * stored parameters into the knobs and boxes without notifications, while the combo box and slider
 * listeners write user edits back through the engine, which skips unchanged values. setView
 * switches pages: it records the page, turns percussion mode and note triggers on or off to match,
 * shows the page's controls, stops learning on hidden pages and runs a 30 ms timer only while the
 * pads or triggers page is up. The port list is rebuilt from the current devices whenever the port
 * box opens.
 */
#include "ui/MidiPanel.h"

#include "ui/PanelColours.h"

using namespace ParameterSet;

namespace
{
const char* const viewTitles[MidiPanel::numViews] = {"Normal Mode", "Percussion Mode", "CC Mode"};
// Item ids are the index plus one, so id 1 is Off, the choice that disables the harmony knobs.
const char* const keyNames[] = {"Off", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const scaleNames[] = {"Chromatic", "Major",      "Dorian", "Phrygian",
                                  "Lydian",    "Mixolydian", "Minor",  "Locrian"};
constexpr int harmonyX[] = {78, 145, 209, 276, 339};

// A stored value that is no item leaves nothing selected; never notifies.
void showId(juce::ComboBox& box, int id)
{
    box.setSelectedId(box.indexOfItemId(id) >= 0 ? id : 0, juce::dontSendNotification);
}

// An open two-segment arrow; x1 greater than x0 points right, smaller points left, as in paint.
juce::Path chevron(float x0, float x1, float yTop, float yMid, float yBottom)
{
    juce::Path p;
    p.startNewSubPath(x0, yTop);
    p.lineTo(x1, yMid);
    p.lineTo(x0, yBottom);
    return p;
}
} // namespace

void MidiPanel::PortBox::showPopup()
{
    // Runs before the base class opens the menu, so the items reflect the devices present at that
    // moment.
    if (onOpening)
        onOpening();
    juce::ComboBox::showPopup();
}

MidiPanel::MidiPanel(MidiPanelEngine panelEngine) : engine(panelEngine), padsView(engine), triggerView(engine)
{
    portBox.setTextWhenNothingSelected("Select port..");
    portBox.setTooltip("Specifies which external MIDI port to send out to");
    portBox.onOpening = [this] { refreshPortList(); };
    portBox.addListener(this);
    addAndMakeVisible(portBox);

    for (size_t i = 0; i < harmonyKnobs.size(); ++i)
    {
        // Named harmony0 to harmony4, each with the range -36..36 and no caption.
        setupKnob(harmonyKnobs[i], "harmony" + juce::String(int(i)), -36, 36,
                  "Slide to add a relative note to the harmonized chord", false);
    }

    for (int id = 1; id <= 13; ++id)
        keyBox.addItem(keyNames[id - 1], id);
    keyBox.setTooltip("Specifies the root key for the autotune");
    keyBox.addListener(this);
    addAndMakeVisible(keyBox);

    setupKnob(
        bendRangeKnob, "PB RANGE", 0, 48,
        "Specifies the pitch bend range in semitones (0-48). Sends RPN to configure the receiving synth.",
        true);
    setupKnob(transposeKnob, "TRANSPOSE", -36, 36,
              "Is used to transpose the output MIDI a number half tones up or down", true);
    setupKnob(velocityLimitKnob, "VELOCITY LIMIT", 1, 127, "Specifies which velocity to limit the output to",
              true);

    for (int id = 1; id <= 8; ++id)
        scaleBox.addItem(scaleNames[id - 1], id);
    scaleBox.setTooltip("Specifies which scale that shall be used when harmonizing in auto tune mode");
    scaleBox.addListener(this);
    addAndMakeVisible(scaleBox);

    for (int id = 1; id <= 16; ++id)
        channelBox.addItem(juce::String::formatted("Ch. %d", id), id);
    channelBox.setTextWhenNothingSelected("Select channel..");
    channelBox.setTooltip("Specifies which MIDI channel to send out to");
    channelBox.addListener(this);
    addAndMakeVisible(channelBox);

    // Port items must exist before refreshFromProcessor calls showPort, which selects among them.
    refreshPortList();
    refreshFromProcessor();

    addChildComponent(padsView);
    addChildComponent(triggerView);

    setSize(400, 280);
    setWantsKeyboardFocus(true);
    addKeyListener(this);

    const int stored = engine.midiView();
    // Any other stored value keeps the Normal page without calling setView. percussionModeChanged
    // is still empty here, so the owner must apply the percussion state itself.
    if (stored == 1 || stored == 2)
        setView(stored);
}

MidiPanel::~MidiPanel()
{
    // Stopped first so no poll runs into the members while they are destroyed.
    stopTimer();
    removeKeyListener(this);
}

void MidiPanel::setupKnob(SteppedKnob& knob, const juce::String& name, double lo, double hi,
                          const juce::String& tip, bool showName)
{
    knob.setName(name);
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // A step of 1 keeps every knob on whole numbers, which sliderValueChanged casts to int.
    knob.setSteppedRange(lo, hi, 1.0);
    knob.setColour(juce::Slider::thumbColourId, juce::Colours::white);
    knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(PanelColours::accent));
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(PanelColours::knobOutline));
    // The ring style writes the name above the value unless the outline is white.
    if (!showName)
        knob.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::white);
    knob.setTooltip(tip);
    knob.addListener(this);
    addAndMakeVisible(knob);
}

void MidiPanel::refreshPortList()
{
    // Item ids: No Output is 1 and device i is i + 2, e.g. the third device gets id 4;
    // comboBoxChanged undoes this offset.
    const auto names = engine.refreshOutputNames();
    portBox.clear(juce::dontSendNotification);
    portBox.addItem("No Output", 1);
    for (int i = 0; i < names.size(); ++i)
        portBox.addItem(names[i], i + 2);
    showPort();
}

void MidiPanel::showPort()
{
    const auto name = engine.extPortName();
    if (name.isEmpty())
    {
        // An empty stored name means no output.
        portBox.setSelectedId(1, juce::dontSendNotification);
        return;
    }
    // A stored device that is not among the current outputs is still shown by name with "(N/A)",
    // with no item selected and nothing written.
    const int index = engine.outputNames().indexOf(name);
    if (index >= 0)
        portBox.setSelectedId(index + 2, juce::dontSendNotification);
    else
        portBox.setText(name + " (N/A)", juce::dontSendNotification);
}

void MidiPanel::enableHarmony()
{
    // Id 1 is Off; with nothing selected (id 0) the knobs stay enabled.
    const bool on = keyBox.getSelectedId() != 1;
    for (auto& knob : harmonyKnobs)
        knob.setEnabled(on);
}

void MidiPanel::refreshFromProcessor()
{
    showId(keyBox, engine.integer(key));
    enableHarmony();
    showId(scaleBox, engine.integer(mode));
    showId(channelBox, engine.integer(port));
    showPort();

    for (int i = 0; i < numChords; ++i)
        harmonyKnobs[size_t(i)].setValue(engine.integer(chord0 + i), juce::dontSendNotification);
    velocityLimitKnob.setValue(engine.integer(velocityLimit), juce::dontSendNotification);
    // Pitch bend range is a float parameter; truncation shows e.g. 2.7 as 2 on the whole-number
    // knob.
    bendRangeKnob.setValue(std::trunc(engine.value(pitchBendRange)), juce::dontSendNotification);
    transposeKnob.setValue(engine.integer(transpose), juce::dontSendNotification);

    padsView.showStored();
    triggerView.showStored();
    showModesActiveElsewhere();
}

void MidiPanel::setView(int newView)
{
    engine.setMidiView(newView);
    view = newView;

    // A mode plays only while its page is shown: percussion mode is on on its page, the note triggers
    // are on on theirs when ACTIVE was chosen there. Left on, they would swallow the notes played on
    // the other pages. Their ACTIVE choice comes back with the page.
    const bool percussion = newView == 1;
    // writeSwitch writes only on change, so re-entering the same page adds no write.
    engine.setPercussionMode(percussion);
    if (percussionModeChanged)
        percussionModeChanged(percussion);
    if (newView == 1)
        padsView.commitAll();
    if (newView == 2)
    {
        // Example: triggers on, page 2 left for page 0: the flag is set and triggers turned off;
        // on return to page 2 they are switched back on and the flag cleared.
        if (triggersActiveWhenLeft)
            engine.setTriggersEnabled(true);
        triggersActiveWhenLeft = false;
        triggerView.enter();
    }
    else if (engine.triggersEnabled())
    {
        triggersActiveWhenLeft = true;
        engine.setTriggersEnabled(false);
    }
    // Updated now so the repaint below already shows the right header text.
    modesShownElsewhere = modesActiveElsewhere();

    for (auto* c : std::initializer_list<juce::Component*>{&portBox, &keyBox, &bendRangeKnob, &transposeKnob,
                                                           &velocityLimitKnob, &scaleBox, &channelBox})
        c->setVisible(newView == 0);
    for (auto& knob : harmonyKnobs)
        knob.setVisible(newView == 0);
    padsView.setVisible(newView == 1);
    triggerView.setVisible(newView == 2);

    // Learning is stopped for every page that is not shown.
    if (newView != 2)
        triggerView.stopTriggerLearning();
    if (newView != 1)
        padsView.stopPadLearning();
    // The 30 ms poll drives learning and pad colours, needed only on pages 1 and 2.
    if (newView == 1 || newView == 2)
        startTimer(30);
    else
        stopTimer();
    repaint();
}

juce::String MidiPanel::modesActiveElsewhere() const
{
    // A state, a preset or the host can leave a mode on while its page is not shown.
    juce::StringArray active;
    if (view != 1 && engine.isOn(percEnabled))
        active.add("PERCUSSION");
    if (view != 2 && engine.triggersEnabled())
        active.add("CC");
    // Example: on page 0 with both modes on this gives PERCUSSION + CC MODE ON.
    return active.isEmpty() ? juce::String() : active.joinIntoString(" + ") + " MODE ON";
}

void MidiPanel::showModesActiveElsewhere()
{
    const auto text = modesActiveElsewhere();
    if (text == modesShownElsewhere)
        return;
    modesShownElsewhere = text;
    repaint();
}

void MidiPanel::mouseDown(const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    // Only the header band counts, from y -10 to 40, the rectangle of the title.
    if (pos.y < -10 || pos.y > 40)
        return;
    // The right arrow wraps forward (2 to 0); the left adds numViews - 1 before the modulo so 0
    // goes to 2 without a negative remainder.
    if (pos.x >= 275 && pos.x <= 300)
        setView((view + 1) % numViews);
    else if (pos.x >= 100 && pos.x <= 125)
        setView((view + numViews - 1) % numViews);
}

void MidiPanel::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::white);
    g.setFont(ludra_lookandfeel::font(32.0f));
    g.drawText(viewTitles[juce::jlimit(0, numViews - 1, view)], 100, -10, 200, 50,
               juce::Justification::centred);

    g.setColour(juce::Colour(PanelColours::chevron));
    const juce::PathStrokeType stroke(2.0f);
    g.strokePath(chevron(283.3f, 291.3f, 0.0f, 15.0f, 30.0f), stroke);
    g.strokePath(chevron(116.7f, 108.7f, 0.0f, 15.0f, 30.0f), stroke);

    if (modesShownElsewhere.isNotEmpty())
    {
        g.setColour(juce::Colour(PanelColours::accent));
        g.setFont(ludra_lookandfeel::font(18.0f));
        // Up to two lines, squeezed to 70 % width at most, so the longest text can wrap rather
        // than clip.
        g.drawFittedText(modesShownElsewhere, 300, 0, 100, 30, juce::Justification::centredRight, 2, 0.7f);
    }

    if (view == 0)
    {
        g.setColour(juce::Colours::white);
        g.setFont(ludra_lookandfeel::font(27.0f));
        // Squeezed rather than cut: the captions are wider than their boxes at this height.
        g.drawFittedText("AUTO TUNE", 0, 149, 75, 27, juce::Justification::centred, 1, 0.5f);
        g.drawFittedText("EXT. OUT", 205, 149, 59, 29, juce::Justification::centred, 1, 0.5f);
        g.drawFittedText("HARMONY", 0, 233, 75, 25, juce::Justification::centred, 1, 0.5f);
    }
}

void MidiPanel::resized()
{
    transposeKnob.setBounds(24, 35, 96, 96);
    bendRangeKnob.setBounds(152, 35, 96, 96);
    velocityLimitKnob.setBounds(280, 35, 96, 96);
    keyBox.setBounds(84, 152, 112, 24);
    scaleBox.setBounds(84, 184, 112, 24);
    portBox.setBounds(274, 152, 112, 24);
    channelBox.setBounds(274, 184, 112, 24);
    for (size_t i = 0; i < harmonyKnobs.size(); ++i)
        harmonyKnobs[i].setBounds(harmonyX[i], 224, 55, 48);
    // Both page views cover the whole panel and are shown one at a time by setView.
    padsView.setBounds(getLocalBounds());
    triggerView.setBounds(getLocalBounds());
}

bool MidiPanel::keyPressed(const juce::KeyPress& keyPress, juce::Component*)
{
    if (keyPress != juce::KeyPress(juce::KeyPress::returnKey))
        return false;
    // Pads get the Return first; triggers only when pads did not take it. Other keys go unhandled.
    return padsView.returnPressed() || triggerView.returnPressed();
}

void MidiPanel::comboBoxChanged(juce::ComboBox* box)
{
    // Id 0 (nothing selected) never comes from a choice the user made.
    const int id = box->getSelectedId();
    if (box == &portBox)
    {
        // Example: id 4 gives index 2, the third device. The index is checked against the current
        // list, which may have shrunk since the box was filled; id 0, from an unlisted port shown
        // as text, writes nothing.
        const int index = id - 2;
        if (id == 1)
            engine.setExtPortName({});
        else if (index >= 0 && index < engine.outputNames().size())
            engine.setExtPortName(engine.outputNames()[index]);
        return;
    }
    if (id < 1)
        return;
    if (box == &keyBox)
    {
        // Unchanged values are not written; the harmony knobs follow the key's Off state.
        engine.writeInteger(key, id);
        enableHarmony();
    }
    else if (box == &scaleBox)
    {
        engine.writeInteger(mode, id);
    }
    else if (box == &channelBox)
    {
        engine.writeInteger(port, id);
    }
}

void MidiPanel::sliderValueChanged(juce::Slider* slider)
{
    const int value = int(slider->getValue());
    if (slider == &transposeKnob)
        engine.writeInteger(transpose, value);
    else if (slider == &velocityLimitKnob)
        engine.writeInteger(velocityLimit, value);
    else if (slider == &bendRangeKnob)
        engine.writeFloat(pitchBendRange, float(value));
    for (int i = 0; i < numChords; ++i)
        if (slider == &harmonyKnobs[size_t(i)])
            engine.writeInteger(chord0 + i, value);
    repaint();
}

void MidiPanel::timerCallback()
{
    // Each 30 ms tick advances learning on both pages and refreshes pad colours.
    padsView.learningStep();
    triggerView.learningStep();
    padsView.updatePadColours();
}

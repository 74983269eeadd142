/*
 * Builds the conversion view's knobs, switches, graphs and START button, and keeps them in step
 * with the processor through the link in both directions. User changes arrive in the button and
 * slider callbacks and are written to the link. reload shows the link's values without
 * notification, so showing them never writes back. A calibration is started from START and
 * followed through news the relay delivers on the message thread, which sets the status text,
 * START's visibility and, on success, the knobs. The current page decides which children are
 * visible and what paint draws, and mouseDown turns the pages through the two arrows.
 */
#include "ui/ConversionPanel.h"

#include "ui/CalibrationRelay.h"
#include "ui/SteppedKnob.h"
#include "ui/ludra_lookandfeel.h"

const juce::String ConversionPanel::readyText{"Press START to begin\nAI calibration"};
const juce::String ConversionPanel::recordingText{"Play a sequence\nof notes"};
const juce::String ConversionPanel::analysingText{"AI analyzing..."};
const juce::String ConversionPanel::doneText{"Calibration complete!"};
const juce::String ConversionPanel::failedText{"Calibration failed.\nPlay clearly and try again."};

ConversionPanel::ConversionPanel(ProcessorLink& processorLink) : link(processorLink)
{
    latencyKnob = makeKnob("LATENCY", 2.0, 20.0, 0.5,
                           "Controls how long to wait before triggering a note (in ms). Lower values give "
                           "faster response, higher values reduce false triggers.");
    latencyKnob->setTextValueSuffix(" ms");
    // The gain knob shows one minus the tracker's gain, so turning it up lowers the gain: the
    // default gain of 0.23 reads 0.77. Its range of 0.01 to 0.99 keeps the gain away from 0 and 1.
    gainKnob = makeKnob("GAIN", 0.01, 0.99, 0.01,
                        "Controls how sensitive the tracker is when tracking notes. A higher value makes it "
                        "more sensible (but also too noise) while a high value makes it less sensitive.");

    using namespace juce;
    confidenceGraph = std::make_unique<ludra_graph>(Colour(ludra_lookandfeel::accent),
                                                    Colour(ludra_lookandfeel::accentFaint),
                                                    Colour(ludra_lookandfeel::grey), 2.0f, 0.0f);
    confidenceGraph->setCaption("CONFIDENCE");
    // The graphs are added hidden because they show only on the graphs page. The panel starts on
    // the options page, where the switches made below are visible.
    addChildComponent(*confidenceGraph);
    levelGraph = std::make_unique<ludra_graph>(Colour(ludra_lookandfeel::accent),
                                               Colour(ludra_lookandfeel::accentFaint),
                                               Colour(ludra_lookandfeel::grey), -10.0f, -40.0f);
    levelGraph->setCaption("INPUT LEVEL (dB)");
    addChildComponent(*levelGraph);

    bendsButton = makeSwitch("BENDS", "Check this box in order to enable bends.");
    legatoButton = makeSwitch("LEGATO", "Check this box in order to enable legato.");
    filterButton =
        makeSwitch("FILTER", "Filter out the previous note before tracking the next. This increases "
                             "latency but can make the tracker more robust when an old note is ringing.");
    bassButton =
        makeSwitch("BASS", "Tracks notes down to E1 (41 Hz) for a bass guitar. The attack takes longer: "
                           "leave it off for guitar.");

    startButton = std::make_unique<TextButton>("START");
    startButton->setButtonText("START");
    startButton->addListener(this);
    startButton->setColour(TextButton::buttonColourId, Colour(ludra_lookandfeel::accent));
    startButton->setColour(TextButton::textColourOffId, Colour(ludra_lookandfeel::panelBlack));
    // START stays hidden until setPage or a Ready state shows it on the AI Setup page.
    addChildComponent(*startButton);

    calibrationText = readyText;

    // When the link has a relay, this panel becomes its receiver and replaces any earlier panel,
    // so calibration news still queued for a closed editor arrives here.
    if (auto relay = link.calibrationRelay())
        relay->setPanel(this);

    // This call comes after every child exists, because a size change calls resized, which
    // positions all of them.
    setSize(400, 280);

    reload();

    levelGraph->fill(-60.0f);
    // Two reference lines bound the velocity span: with a threshold of -30.2 dB and a range of 25
    // dB, they sit at -30.2 and -5.2 dB.
    levelGraph->addReferenceLevel(link.noteOnThresholdDb());
    levelGraph->addReferenceLevel(link.noteOnThresholdDb() + link.velocityRangeDb());
}

// Listeners are removed before the member pointers destroy the controls, so no control calls back
// into a panel that is being destroyed.
ConversionPanel::~ConversionPanel()
{
    for (juce::Button* button : std::initializer_list<juce::Button*>{
             bendsButton.get(), legatoButton.get(), filterButton.get(), bassButton.get(), startButton.get()})
        button->removeListener(this);
    latencyKnob->removeListener(this);
    gainKnob->removeListener(this);
}

// Knobs are made visible on every page. The panel listens to each knob from the start, and the
// destructor undoes that.
std::unique_ptr<juce::Slider> ConversionPanel::makeKnob(const juce::String& name, double minimum,
                                                        double maximum, double interval,
                                                        const juce::String& tip)
{
    auto knob = std::make_unique<SteppedKnob>(name);
    knob->setTooltip(tip);
    knob->setSteppedRange(minimum, maximum, interval);
    knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
    knob->setColour(juce::Slider::thumbColourId, juce::Colours::white);
    knob->setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(ludra_lookandfeel::accent));
    knob->setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(ludra_lookandfeel::darkGrey));
    knob->addListener(this);
    addAndMakeVisible(*knob);
    return knob;
}

std::unique_ptr<juce::ToggleButton> ConversionPanel::makeSwitch(const juce::String& name,
                                                                const juce::String& tip)
{
    auto toggle = std::make_unique<juce::ToggleButton>(name);
    toggle->setName(name);
    toggle->setTooltip(tip);
    toggle->addListener(this);
    addAndMakeVisible(*toggle);
    return toggle;
}

// convFilter and any value not listed fall through to the filter switch, so a reference is always
// returned.
juce::ToggleButton& ConversionPanel::getSwitch(ProcessorLink::Switch which)
{
    switch (which)
    {
    case ProcessorLink::Switch::bends:
        return *bendsButton;
    case ProcessorLink::Switch::legato:
        return *legatoButton;
    case ProcessorLink::Switch::bass:
        return *bassButton;
    case ProcessorLink::Switch::convFilter:
        break;
    }
    return *filterButton;
}

// Only Ready counts as idle. In any other state, paint draws the progress bar and showStartIfIdle
// hides START.
bool ConversionPanel::calibrationIdle() const
{
    return link.calibrationState() == AutoSetupState::Ready;
}

void ConversionPanel::showStartIfIdle()
{
    startButton->setVisible(page == setupPage && calibrationIdle());
}

// The knobs stay visible on every page, while the switches, graphs and START follow the page. A
// page outside 0 to 2 hides all of them, and paint then draws no title.
void ConversionPanel::setPage(int newPage)
{
    page = newPage;
    link.setActiveConversionView(newPage);
    for (auto* toggle : {bendsButton.get(), legatoButton.get(), filterButton.get(), bassButton.get()})
        toggle->setVisible(newPage == optionsPage);
    confidenceGraph->setVisible(newPage == graphsPage);
    levelGraph->setVisible(newPage == graphsPage);
    showStartIfIdle();
    repaint();
}

// BASS stays enabled in percussion mode. Leaving the mode reloads, so the three switches show the
// link's current values again.
void ConversionPanel::setPercussionMode(bool on)
{
    percussionMode = on;
    for (auto* toggle : {bendsButton.get(), legatoButton.get(), filterButton.get()})
    {
        toggle->setEnabled(!on);
        toggle->setAlpha(on ? 0.4f : 1.0f);
    }
    if (!on)
        reload();
    repaint();
}

void ConversionPanel::reload()
{
    // Shown without notification: a knob snapping a value to its step must not write it back.
    gainKnob->setValue(1.0 - static_cast<double>(link.trackerGain()), juce::dontSendNotification);
    latencyKnob->setValue(static_cast<double>(link.latencyMs()), juce::dontSendNotification);
    bendsButton->setToggleState(link.switchOn(ProcessorLink::Switch::bends), juce::dontSendNotification);
    legatoButton->setToggleState(link.switchOn(ProcessorLink::Switch::legato), juce::dontSendNotification);
    filterButton->setToggleState(link.switchOn(ProcessorLink::Switch::convFilter),
                                 juce::dontSendNotification);
    bassButton->setToggleState(link.switchOn(ProcessorLink::Switch::bass), juce::dontSendNotification);
    repaint();
}

// A toggle's state has already changed when this runs, so the link receives the new state. START
// acts only while idle, so a click that lands after a calibration began starts nothing.
void ConversionPanel::buttonClicked(juce::Button* button)
{
    if (button == bendsButton.get())
        link.setSwitch(ProcessorLink::Switch::bends, button->getToggleState());
    else if (button == legatoButton.get())
        link.setSwitch(ProcessorLink::Switch::legato, button->getToggleState());
    else if (button == filterButton.get())
        link.setSwitch(ProcessorLink::Switch::convFilter, button->getToggleState());
    else if (button == bassButton.get())
        link.setSwitch(ProcessorLink::Switch::bass, button->getToggleState());
    else if (button == startButton.get() && calibrationIdle())
        link.startCalibration();
}

// The gain is inverted back: a knob at 0.85 sets a tracker gain of 0.15.
void ConversionPanel::sliderValueChanged(juce::Slider* slider)
{
    const auto value = static_cast<float>(slider->getValue());
    if (slider == latencyKnob.get())
        link.setLatencyMs(value);
    else if (slider == gainKnob.get())
        link.setTrackerGain(1.0f - value);
}

// START is shown again only on Ready, and only on the AI Setup page. Analysing and Done change the
// text and leave START as Recording left it. A state outside these four only repaints.
void ConversionPanel::calibrationStateChanged(AutoSetupState state)
{
    switch (state)
    {
    case AutoSetupState::Ready:
        calibrationText = readyText;
        startButton->setVisible(page == setupPage);
        break;
    case AutoSetupState::Recording:
        calibrationText = recordingText;
        startButton->setVisible(false);
        break;
    case AutoSetupState::Analysing:
        calibrationText = analysingText;
        break;
    case AutoSetupState::Done:
        calibrationText = doneText;
        break;
    }
    repaint();
}

void ConversionPanel::calibrationFinished(const AutoSetupResult& result)
{
    if (result.success)
    {
        const double latencyBefore = latencyKnob->getValue();
        const double gainBefore = gainKnob->getValue();
        // Synchronous notification runs sliderValueChanged at once, so the calibrated values reach
        // the link by the same path as a user's turn. Reading the knobs back afterwards gives the
        // summary the snapped values. A result gain of 0.15 sets the knob to 0.85.
        latencyKnob->setValue(static_cast<double>(result.latency), juce::sendNotificationSync);
        gainKnob->setValue(1.0 - static_cast<double>(result.gain), juce::sendNotificationSync);
        // The page stays, so the summary can be read; it stays until the next START.
        calibrationText = doneText + " " +
                          summary(latencyBefore, latencyKnob->getValue(), gainBefore, gainKnob->getValue());
        // If the link reports Ready after the reset, showStartIfIdle shows START again on the AI
        // Setup page.
        link.resetCalibration(false);
        showStartIfIdle();
        repaint();
        return;
    }
    calibrationText = failedText;
    // The failure text stays until the next START.
    link.resetCalibration(false);
    showStartIfIdle();
    repaint();
}

// Latency is rounded to the nearest half millisecond, so 7.74 gives 7.5. Gain is shown to two
// decimals, so 0.849 gives 0.85.
juce::String ConversionPanel::summary(double latencyBefore, double latencyAfter, double gainBefore,
                                      double gainAfter)
{
    // Knob steps: half milliseconds and hundredths.
    auto ms = [](double v) { return juce::String(std::round(v * 2.0) / 2.0); };
    auto level = [](double v) { return juce::String(v, 2); };
    // In words: the bundled typeface has no arrow.
    return "Trigger delay " + ms(latencyBefore) + " to " + ms(latencyAfter) + " ms, gain " +
           level(gainBefore) + " to " + level(gainAfter);
}

// The value is not used: paint reads the progress from the link, so a repaint is enough.
void ConversionPanel::calibrationProgressed(float)
{
    repaint();
}

// Only the top 50 pixels react. x from 350 to 385 turns forward and x from 200 to 235 turns back,
// wrapping: back from Options (0) gives (0 + 3 - 1) % 3 = 2, which is AI Setup.
void ConversionPanel::mouseDown(const juce::MouseEvent& event)
{
    const int x = juce::roundToInt(event.position.x);
    const int y = juce::roundToInt(event.position.y);
    if (y < 0 || y > 50)
        return;
    if (x >= 350 && x <= 385)
        setPage((page + 1) % numPages);
    else if (x >= 200 && x <= 235)
        setPage((page + numPages - 1) % numPages);
}

void ConversionPanel::paint(juce::Graphics& g)
{
    // The titles are in the order of the Page values, which index them.
    static const char* const titles[] = {"Options", "Graphs", "AI Setup"};
    g.setColour(juce::Colours::white);
    g.setFont(ludra_lookandfeel::font(30.0f));
    if (page >= 0 && page < numPages)
        g.drawText(titles[page], juce::Rectangle<int>(200, 0, 185, 50), juce::Justification::centred, true);

    if (page == setupPage)
    {
        g.setFont(ludra_lookandfeel::font(20.0f));
        g.setColour(juce::Colour(ludra_lookandfeel::lightGrey));
        g.drawFittedText(calibrationText, juce::Rectangle<int>(200, 60, 185, 80),
                         juce::Justification::centred, 3, 0.0f);

        if (!calibrationIdle())
        {
            // The bar fills in proportion to the progress: 0.5 gives 82 of 165 pixels and the
            // label 50%.
            const float f = link.calibrationProgress();
            const juce::Rectangle<int> bar(210, 200, 165, 24);
            g.setColour(juce::Colour(ludra_lookandfeel::darkGrey));
            g.fillRoundedRectangle(bar.toFloat(), 4.0f);
            const int w = static_cast<int>(165.0f * f);
            if (w > 0)
            {
                g.setColour(juce::Colour(ludra_lookandfeel::accent));
                g.fillRoundedRectangle(bar.withWidth(w).toFloat(), 4.0f);
            }
            g.setColour(juce::Colour(ludra_lookandfeel::panelBlack));
            g.setFont(ludra_lookandfeel::font(14.0f));
            g.drawText(juce::String(static_cast<int>(f * 100.0f)) + "%", bar, juce::Justification::centred,
                       false);
        }
    }

    // These draw the two chevrons that mark the page arrows, inside the areas mouseDown tests.
    g.setColour(juce::Colour(ludra_lookandfeel::grey));
    g.drawLine(369.58334f, 40.0f, 377.58334f, 25.0f, 2.0f);
    g.drawLine(377.58334f, 25.0f, 369.58334f, 10.0f, 2.0f);
    g.drawLine(215.41667f, 40.0f, 207.41667f, 25.0f, 2.0f);
    g.drawLine(207.41667f, 25.0f, 215.41667f, 10.0f, 2.0f);

    // This label is shown only on the options page, below the switches that percussion mode
    // disables.
    if (percussionMode && page == optionsPage)
    {
        g.setColour(juce::Colour(ludra_lookandfeel::accent));
        g.setFont(ludra_lookandfeel::font(18.0f));
        g.drawText("(Percussion Mode)", juce::Rectangle<int>(200, 257, 185, 24), juce::Justification::centred,
                   true);
    }
}

// Positions are fixed at the 400 by 280 layout size. The switches and graphs share the right
// column because only one page's set is visible at a time.
void ConversionPanel::resized()
{
    latencyKnob->setBounds(24, 16, 120, 120);
    gainKnob->setBounds(24, 152, 120, 120);
    confidenceGraph->setBounds(200, 60, 185, 95);
    levelGraph->setBounds(200, 165, 185, 95);
    bendsButton->setBounds(200, 60, 185, 52);
    legatoButton->setBounds(200, 128, 185, 52);
    filterButton->setBounds(200, 196, 90, 52);
    bassButton->setBounds(295, 196, 90, 52);
    startButton->setBounds(220, 150, 145, 40);
}

// Any broadcast this panel listens to only repaints it.
void ConversionPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
}

#pragma once

#include "ui/ProcessorLink.h"
#include "ui/ludra_graph.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Main view 0: the tracker's trigger delay and sensitivity knobs, and three pages turned with two
// arrows: "Options" (BENDS, LEGATO, FILTER, BASS), "Graphs" (confidence and level) and "AI Setup"
// (the calibration, started with START and followed by a text and a progress bar; a success ends
// with what it set).
class ConversionPanel : public juce::Component,
                        public juce::ChangeListener,
                        public juce::ChangeBroadcaster,
                        public juce::Button::Listener,
                        public juce::Slider::Listener
{
  public:
    enum Page
    {
        optionsPage = 0,
        graphsPage = 1,
        setupPage = 2,
        numPages = 3
    };

    static const juce::String readyText;
    static const juce::String recordingText;
    static const juce::String analysingText;
    static const juce::String doneText;
    static const juce::String failedText;

    // "Trigger delay 8 to 2 ms, gain 0.77 to 0.85": the knobs' values before and after a calibration.
    static juce::String summary(double latencyBefore, double latencyAfter, double gainBefore,
                                double gainAfter);

    explicit ConversionPanel(ProcessorLink& link);
    ~ConversionPanel() override;

    // Shows a page and stores it with the processor's state.
    void setPage(int newPage);
    int getPage() const { return page; }

    // Percussion runs the tracker without bends, legato and filter: their switches are disabled meanwhile.
    void setPercussionMode(bool on);
    bool isInPercussionMode() const { return percussionMode; }

    // Shows the tracker's and parameters' current values (after a preset or state was loaded).
    void reload();

    ludra_graph& getConfidenceGraph() { return *confidenceGraph; }
    ludra_graph& getLevelGraph() { return *levelGraph; }
    juce::Slider& getLatencyKnob() { return *latencyKnob; }
    juce::Slider& getGainKnob() { return *gainKnob; }
    juce::ToggleButton& getSwitch(ProcessorLink::Switch which);
    juce::TextButton& getStartButton() { return *startButton; }
    juce::String getCalibrationText() const { return calibrationText; }

    // The calibration's news, delivered on the message thread by the relay.
    void calibrationStateChanged(AutoSetupState state);
    void calibrationFinished(const AutoSetupResult& result);
    void calibrationProgressed(float progress);

    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

  private:
    std::unique_ptr<juce::ToggleButton> makeSwitch(const juce::String& name, const juce::String& tip);
    std::unique_ptr<juce::Slider> makeKnob(const juce::String& name, double minimum, double maximum,
                                           double interval, const juce::String& tip);
    bool calibrationIdle() const;
    void showStartIfIdle();

    ProcessorLink& link;
    std::unique_ptr<juce::ToggleButton> bendsButton;
    std::unique_ptr<juce::ToggleButton> legatoButton;
    std::unique_ptr<juce::ToggleButton> filterButton;
    std::unique_ptr<juce::ToggleButton> bassButton;
    int page = optionsPage;
    bool percussionMode = false;
    std::unique_ptr<juce::TextButton> startButton;
    juce::String calibrationText;
    std::unique_ptr<juce::Slider> latencyKnob;
    std::unique_ptr<juce::Slider> gainKnob;
    std::unique_ptr<ludra_graph> confidenceGraph;
    std::unique_ptr<ludra_graph> levelGraph;
};

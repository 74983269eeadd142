#pragma once

#include "ui/MidiPanelEngine.h"
#include "ui/PercussionPadsView.h"
#include "ui/SteppedKnob.h"
#include "ui/TriggerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The editor panel for everything MIDI, 400 x 280, with three views stepped
// through by the arrows in its header: "Normal Mode" (transposition, bend range,
// velocity limit, auto tune, harmony, external port and channel), "Percussion
// Mode" (which switches the engine into percussion mode) and "CC Mode" (where
// the note triggers are committed). The view index is kept by the processor.
class MidiPanel : public juce::Component,
                  public juce::ComboBox::Listener,
                  public juce::Slider::Listener,
                  public juce::Timer,
                  public juce::KeyListener
{
  public:
    static constexpr int numViews = 3;

    explicit MidiPanel(MidiPanelEngine engine);
    ~MidiPanel() override;

    // Switches the view and applies its side effects (percussion mode, commits,
    // learning, the 30 ms poll).
    void setView(int newView);
    // Shows every stored value again; never writes a parameter.
    void refreshFromProcessor();
    // Names the modes that are on while another page is shown ("CC MODE ON"), empty when none is.
    juce::String modesActiveElsewhere() const;
    // Shows that in the header, repainting only when it changed (the main view's timer).
    void showModesActiveElsewhere();
    juce::String getModesShownElsewhere() const { return modesShownElsewhere; }

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void timerCallback() override;

    // The port list is read again each time the box opens.
    class PortBox : public juce::ComboBox
    {
      public:
        PortBox() : juce::ComboBox("midiPortBox") {}
        void showPopup() override;
        std::function<void()> onOpening;
    };
    // Rebuilds the port items from the current devices and shows the stored port.
    void refreshPortList();

    int view = 0;
    // Told when percussion mode changes (the conversion panel).
    std::function<void(bool)> percussionModeChanged;

    MidiPanelEngine engine;
    PortBox portBox;
    std::array<SteppedKnob, 5> harmonyKnobs;
    juce::ComboBox keyBox{"autoTuneKeyBox"};
    SteppedKnob bendRangeKnob;
    SteppedKnob transposeKnob;
    SteppedKnob velocityLimitKnob;
    juce::ComboBox scaleBox{"autoTuneModeBox"};
    juce::ComboBox channelBox{"channelSelectBox"};
    PercussionPadsView padsView;
    TriggerView triggerView;

  private:
    using juce::Component::keyPressed;
    void showPort();
    void enableHarmony();

    // The triggers were ACTIVE when their page was left: they are again when it is shown.
    bool triggersActiveWhenLeft = false;
    juce::String modesShownElsewhere;
    void setupKnob(SteppedKnob& knob, const juce::String& name, double lo, double hi, const juce::String& tip,
                   bool showName);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiPanel)
};

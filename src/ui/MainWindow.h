#pragma once

#include "ui/AboutPanel.h"
#include "ui/ConversionPanel.h"
#include "ui/MidiPanel.h"
#include "ui/NoteViewer.h"
#include "ui/PopUpBox.h"
#include "ui/PresetPopUp.h"
#include "ui/PresetSelector.h"
#include "ui/ProcessorLink.h"
#include "ui/SynthPanel.h"
#include "ui/minimalMenuItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The whole visible interface, laid out in 630 x 390: the menu of four views, the view panels, the
// note viewer, and a 50 ms timer that feeds the live displays from the engine's read-outs.
class MainWindow : public juce::Component, public juce::ChangeListener, public juce::Timer
{
  public:
    enum View
    {
        conversionView = 0,
        midiView = 1,
        synthView = 2,
        aboutView = 3,
        numViews = 4
    };

    static const juce::String peakWarningTitle;
    static const juce::String peakWarningMessage;
    static const juce::String modifiedPresetText;

    // Timer periods, in ticks: the overload window and the preset-modified check.
    static constexpr int overloadWindowTicks = 134;
    static constexpr int presetCheckTicks = 21;

    MainWindow(ProcessorLink& link, ExternalSynthManager* instruments);
    ~MainWindow() override;

    void setActiveView(int view);

    // The menu item and the panel of a view; nullptr for a panel that is not there.
    minimalMenuItem& getMenuItem(int view) const;
    juce::Component* getViewPanel(int view) const;

    ConversionPanel& getConversionPanel() const { return *conversionPanel; }
    NoteViewer& getNoteViewer() const { return *noteViewer; }
    PopUpBox& getPeakWarning() const { return *peakWarning; }
    AboutPanel& getAboutPanel() const { return *aboutPanel; }
    SynthPanel& getSynthPanel() const { return *synthPanel; }
    MidiPanel& getMidiPanel() const { return *midiPanel; }
    PresetSelector& getPresetSelector() const { return *presetSelector; }
    PresetPopUp& getPresetPopUp() const { return *presetPopUp; }
    // What the preset selector shows: the preset's name, or "Save preset" while settings differ.
    juce::String getPresetText() const { return presetText; }

    // Ctrl+Z undoes the last change made in the editor, Ctrl+Shift+Z (or Ctrl+Y) redoes it, Ctrl+S saves
    // the current preset (the defaults open SAVE PRESET), Ctrl+Q quits as the close button does.
    bool keyPressed(const juce::KeyPress& key) override;
    // What Ctrl+Q does; by default the application's quit, which keeps the state.
    std::function<void()> quit;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

  private:
    void checkPresetModified();
    void reloadFromProcessor();
    void showPresetText(const juce::String& text);
    void applyStoredPage();
    // Shows the parameters' values in every panel, without writing any.
    void showParameters();
    void saveCurrentPreset();

    ProcessorLink& link;
    std::unique_ptr<PopUpBox> peakWarning;
    std::unique_ptr<PresetPopUp> presetPopUp;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<minimalMenuItem> conversionItem;
    std::unique_ptr<minimalMenuItem> midiItem;
    std::unique_ptr<minimalMenuItem> aboutItem;
    std::unique_ptr<NoteViewer> noteViewer;
    std::unique_ptr<ConversionPanel> conversionPanel;
    std::unique_ptr<MidiPanel> midiPanel;
    std::unique_ptr<AboutPanel> aboutPanel;
    std::unique_ptr<minimalMenuItem> synthItem;
    // View 2's panel: the sound source. Empty until it is built.
    std::unique_ptr<SynthPanel> synthPanel;
    // The preset browser, which shows presetText.
    std::unique_ptr<PresetSelector> presetSelector;

    // Timer state.
    int overloadWindow = 0;
    int overloadTicks = 0;
    int presetCheck = 0;
    NoteViewer::Feed noteFeed;
    juce::String presetText;
};

#pragma once

#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetPopUp;

// Shows the current preset ("3: Lead", or just the name), browses the presets
// with the arrows at its sides, loading each at once (after asking, when the
// settings have unsaved changes), and opens the save pop-up when clicked in its
// centre. Sends a change message after a load.
class PresetSelector : public juce::Component, public juce::ChangeBroadcaster, public juce::TooltipClient
{
  public:
    PresetSelector(PresetManager& presets, PresetPopUp* popUp);
    ~PresetSelector() override;

    // Lists the preset folder again and shows the current preset.
    void refreshPresetList();

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    juce::String getTooltip() override;

    // What is shown; the main view writes "Save preset" here while the
    // setting differs from the stored preset.
    juce::String displayText;

    // Where the text goes, and the text laid out there as paint() draws it: shrunk to fit, never cut.
    juce::Rectangle<float> textArea() const;
    static juce::GlyphArrangement arrangeText(const juce::String& text, juce::Rectangle<float> area);

    // The answers to "unsaved changes" before browsing away: save them first (the built-in preset
    // opens the save pop-up instead), browse without them, or stay.
    enum class Unsaved
    {
        save,
        discard,
        stay
    };
    using Answer = std::function<void(Unsaved)>;
    // Asks, and answers later or at once; by default a message box.
    std::function<void(const juce::String& presetName, Answer)> askAboutUnsaved;
    static const juce::String unsavedQuestion;

    // Saves the settings as the current preset; for the built-in preset, or when the save fails,
    // opens the save pop-up instead. True when saved.
    bool saveCurrentOrAsk();

    int entryCount() const { return int(entries.size()) + 1; }
    int currentEntry() const { return current; }

  private:
    juce::String entryName(int entry) const;
    // Moves by one entry, skipping presets whose file has gone; asks first about unsaved changes.
    void browse(int step);
    void browseNow(int step);
    void answered(Unsaved answer, int step);

    PresetPopUp* popUp;
    PresetManager& presets;
    std::vector<PresetManager::Entry> entries;
    int current = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetSelector)
};

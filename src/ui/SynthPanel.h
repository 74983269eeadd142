#pragma once

#include "ui/ProcessorLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ExternalSynthManager;

// The "SYNTH" page: the built-in instrument and, where the application hosts plug-ins, the external
// instrument with its "Rescan plugins..." entry and its window.
class SynthPanel : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener
{
  public:
    // manager: the plug-in host, or nullptr where there is none (outside the standalone application).
    SynthPanel(ProcessorLink& link, ExternalSynthManager* manager);
    ~SynthPanel() override;

    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The internal selection and the "More" button from the parameter, without acting on it.
    void reload();

    juce::ComboBox* getExternalSelector() const { return externalSynthSelector.get(); }
    juce::ComboBox& getInternalSelector() const { return *internalSynthSelector; }
    juce::TextButton& getMoreButton() const { return *showInternalGUI; }

  private:
    void fillExternalSelector();
    // The external box names the hosted plug-in, or "None".
    void showHosted();
    void chooseInternal(int id);

    ProcessorLink& link;
    ExternalSynthManager* manager;
    std::unique_ptr<juce::ComboBox> externalSynthSelector;
    std::unique_ptr<juce::TextButton> showExternalGUI;
    std::unique_ptr<juce::ComboBox> internalSynthSelector;
    std::unique_ptr<juce::TextButton> showInternalGUI;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SynthPanel)
};

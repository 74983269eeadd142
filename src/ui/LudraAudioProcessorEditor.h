#pragma once

#include "ui/MainWindow.h"
#include "ui/ProcessorLink.h"
#include "ui/ludra_lookandfeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The processor's editor: hosts the main view, drawn 1.25 times its layout size.
class LudraAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::ChangeListener
{
  public:
    static constexpr float scale = 1.25f;

    explicit LudraAudioProcessorEditor(LudraAudioProcessor& processor);
    ~LudraAudioProcessorEditor() override;

    MainWindow& getMainWindow() const { return *mainWindow; }

    void paint(juce::Graphics&) override {}
    void resized() override {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

  private:
    // Declared first so the look and feel outlives every component drawn with it.
    std::shared_ptr<ludra_lookandfeel> lookAndFeel;
    ProcessorLink link;
    std::unique_ptr<MainWindow> mainWindow;
};

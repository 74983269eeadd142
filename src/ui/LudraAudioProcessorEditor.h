#pragma once

#include "ui/MainWindow.h"
#include "ui/ProcessorLink.h"
#include "ui/ludra_lookandfeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The processor's editor: hosts the main view, drawn 1.25 times its layout size. It can be resized at
// the layout's aspect ratio, from 0.8 to 2.5 times the layout; the main view scales with it.
class LudraAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::ChangeListener
{
  public:
    static constexpr float scale = 1.25f;
    static constexpr int defaultWidth = 787;
    static constexpr int defaultHeight = 487;

    // The main view's scale at an editor width, in steps of 1/160 (so the default width gives 1.25).
    static float scaleForWidth(int width);

    // `instruments`: the hosted plug-ins the synth panel offers (none in a plug-in or without a host).
    explicit LudraAudioProcessorEditor(LudraAudioProcessor& processor,
                                       ExternalSynthManager* instruments = nullptr);
    ~LudraAudioProcessorEditor() override;

    MainWindow& getMainWindow() const { return *mainWindow; }

    void paint(juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

  private:
    // Declared first so the look and feel outlives every component drawn with it.
    std::shared_ptr<ludra_lookandfeel> lookAndFeel;
    ProcessorLink link;
    std::unique_ptr<MainWindow> mainWindow;
};

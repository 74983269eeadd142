#pragma once

// A prepared processor with a MIDI panel on it, opened in one of its views.
#include <gtest/gtest.h>

#include "ProcessorRunner.h"
#include "Signals.h"
#include "ui/MidiPanel.h"

#include <memory>

class MidiPanelFixture : public ::testing::Test
{
  protected:
    explicit MidiPanelFixture(int view = 0) : startView(view) {}

    void SetUp() override
    {
        runner.prepare();
        panel = std::make_unique<MidiPanel>(MidiPanelEngine(runner.processor));
        if (startView != 0)
            panel->setView(startView);
    }

    int stored(const juce::String& id) const
    {
        return runner.processor.roundedParameter(LudraAudioProcessor::parameterIndex(id));
    }

    // One block of silence: the engine takes the parameters the panel wrote.
    void runABlock() { runner.run(std::vector<float>(size_t(runner.blockSize), 0.0f)); }

    // Plays the notes, each 0.4 s with 0.2 s of silence after it.
    std::vector<ProcessorRunner::Event> play(const std::vector<int>& notes)
    {
        return runner.run(signals::phrase(notes, 0.4, 0.2, runner.sampleRate, 0.5f));
    }

    const int startView;
    ProcessorRunner runner;
    std::unique_ptr<MidiPanel> panel;
};

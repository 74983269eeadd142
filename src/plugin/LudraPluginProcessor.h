#pragma once

#include "engine/LudraAudioProcessor.h"

#include <cmath>
#include <vector>

// The engine as a DAW loads it. The host carries the MIDI both ways, so the processor opens no MIDI
// ports of its own, and nothing is hosted inside it: the synth panel offers the built-in
// instruments only. Input: one or two channels (of two, `channel1` chooses the tracked one);
// output: two.
//
// One parameter more than the engine's, after them: `recordingMode`. Off, the plug-in plays live
// (no latency). On, it reports recordingLatency, delays its audio by it and sends each note-on that
// long after its attack's sample, so that a host's delay compensation records the note on its
// attack. The saved state keeps it.
class LudraPluginProcessor : public LudraAudioProcessor
{
  public:
    LudraPluginProcessor();
    ~LudraPluginProcessor() override;

    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    // Program changes from the host select preset slots.
    bool acceptsMidi() const override;
    // The factory presets' names.
    const juce::String getProgramName(int index) override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void handleAsyncUpdate() override;

    // The tracker decides a note within 40 ms of its attack; the rest is margin.
    static constexpr double recordingLatency = 0.05;
    static int recordingLatencySamples(double sampleRate)
    {
        return int(std::lround(sampleRate * recordingLatency));
    }

    // Every parameter a host sees, in host order: the engine's, then `recordingMode`.
    static const std::vector<ParameterSet::Definition>& hostParameters();
    juce::RangedAudioParameter& hostParameter(int index) const;
    static constexpr int recordingModeIndex = ParameterSet::numParameters;

    // The last processor made on this thread: the LV2 entry point finds the framework's this way.
    static inline thread_local LudraPluginProcessor* lastCreated = nullptr;

  private:
    struct ModeListener : juce::AudioProcessorParameter::Listener
    {
        explicit ModeListener(LudraPluginProcessor& p) : owner(p) {}
        void parameterValueChanged(int, float) override;
        void parameterGestureChanged(int, bool) override {}
        LudraPluginProcessor& owner;
    };

    // Message thread: the latency the host is told and the delay the blocks use, together.
    void applyRecordingMode();

    juce::AudioParameterBool* recordingMode = nullptr;
    ModeListener modeListener{*this};
    std::atomic<bool> modeChanged{false};
};

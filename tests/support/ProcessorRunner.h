/*
 * Wraps a LudraAudioProcessor that has no device ports. The constructor sets input bus 0 to mono
 * or stereo, prepare() passes on the rate and block size, and run() splits the signal into
 * blockSize chunks. Each chunk is copied into one reused buffer and given to processBlock, and
 * every MIDI message is recorded at its absolute sample position. run() prepares on first use, so
 * parameters set before it are already in place at prepareToPlay.
 */
#pragma once

#include "engine/LudraAudioProcessor.h"

#include <vector>

// Drives a real processor block by block over a generated signal and collects
// what it produced.
struct ProcessorRunner
{
    struct Event
    {
        long long sample; // block start + position in block
        std::vector<juce::uint8> bytes;
    };

    explicit ProcessorRunner(int sampleRate = 44100, int blockSize = 512, int inputChannels = 1,
                             const juce::File& presetFolder = PresetFolder::defaultFolder())
        : sampleRate(sampleRate), blockSize(blockSize),
          processor(LudraAudioProcessor::DevicePorts::none, presetFolder)
    {
        auto layout = processor.getBusesLayout();
        // Any channel count other than 2 gives mono.
        layout.inputBuses.getReference(0) =
            inputChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        processor.setBusesLayout(layout);
    }

    void set(const juce::String& id, float value)
    {
        processor.setParameterValue(LudraAudioProcessor::parameterIndex(id), value);
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
        prepared = true;
    }

    // Runs one block whose input channels hold `channels[c][offset ...]`.
    void runBlock(const std::vector<const std::vector<float>*>& channels, size_t offset, int n,
                  juce::MidiBuffer& midi)
    {
        // The processor works in place, so the buffer has to hold both its inputs and its outputs.
        const int numChannels =
            std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        // Avoids reallocating, so the memory is reused across blocks; clear() then zeroes the
        // output channels and any input channel left unfilled.
        buffer.setSize(numChannels, n, false, false, true);
        buffer.clear();
        // Channels beyond the processor's input count are ignored, and reads past a channel's end
        // give 0, so shorter channels are padded with silence.
        for (size_t c = 0; c < channels.size() && int(c) < processor.getTotalNumInputChannels(); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(int(c), i,
                                 offset + size_t(i) < channels[c]->size() ? (*channels[c])[offset + size_t(i)]
                                                                          : 0.0f);
        processor.processBlock(buffer, midi);
    }

    // Runs the whole signal (one vector per input channel) and returns the MIDI output.
    std::vector<Event> run(const std::vector<const std::vector<float>*>& channels)
    {
        if (!prepared)
            prepare();
        std::vector<Event> out;
        // The length comes from the first channel, so longer channels are cut to it; a length of
        // 1000 with blocks of 512 runs blocks of 512 and 488.
        const size_t length = channels.empty() ? 0 : channels[0]->size();
        juce::MidiBuffer midi;
        for (size_t pos = 0; pos < length; pos += size_t(blockSize))
        {
            const int n = int(std::min<size_t>(size_t(blockSize), length - pos));
            // Cleared for each block, so processBlock gets no input MIDI and earlier output is
            // never counted twice.
            midi.clear();
            runBlock(channels, pos, n, midi);
            for (const auto m : midi)
                out.push_back({(long long)pos + m.samplePosition,
                               std::vector<juce::uint8>(m.data, m.data + m.numBytes)});
        }
        return out;
    }

    std::vector<Event> run(const std::vector<float>& mono)
    {
        return run(std::vector<const std::vector<float>*>{&mono});
    }

    static std::vector<int> noteOns(const std::vector<Event>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0)
                notes.push_back(e.bytes[1]);
        return notes;
    }

    int sampleRate;
    int blockSize;
    bool prepared = false;
    LudraAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
};

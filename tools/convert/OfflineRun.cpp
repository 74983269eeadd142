#include "OfflineRun.h"

#include "InputAudio.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "tracker/NoteTracker.h"
#include "tracker/OfflineEventSource.h"
#include "tracker/OfflineTranscriber.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace
{
// Clears the engine's event source however the run ends.
struct SourceInstalled
{
    SourceInstalled(LudraAudioProcessor& p, TrackerEventSource& source) : processor(p)
    {
        processor.setEventSource(&source);
    }
    ~SourceInstalled() { processor.setEventSource(nullptr); }
    LudraAudioProcessor& processor;
};
} // namespace

bool OfflineRun::run(Conversion& conversion, juce::String& error)
{
    const int rate = input.sampleRate;
    std::vector<float> samples;
    // A header may declare more than the file holds: at most ten minutes are reserved on its word.
    samples.reserve(size_t(std::clamp<int64_t>(input.numFrames, 0, int64_t(rate) * 600)));
    std::vector<float> chunk(16384);
    for (int n; (n = input.readMono(chunk.data(), int(chunk.size()))) > 0;)
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + n);
    const auto length = int64_t(samples.size());

    const auto notes = OfflineTranscriber().transcribe(samples.data(), length, rate);
    const auto tracker = processor.trackerSettings(rate);
    OfflineEventSource::Settings settings;
    settings.gain = tracker.gain;
    settings.bends = tracker.bends;
    OfflineEventSource source(notes, settings);
    conversion.noteOnThresholdDb = settings.noteOnThresholdDb;
    conversion.velocityRangeDb = settings.velocityRangeDb;

    if (listEvents)
        for (const auto& [sample, e] : source.events())
            conversion.trackerEvents.push_back({sample, e.status, e.data1, e.data2,
                                                (e.status & 0xF0) == 0x90 && e.data2 != 0 ? sample : -1});

    if (wantPlot)
    {
        const int step = conversion.envelopeStep;
        for (int64_t i = 0; i < length; i += step)
        {
            const auto [low, high] =
                std::minmax_element(samples.begin() + i, samples.begin() + std::min(length, i + step));
            conversion.envelope.emplace_back(std::min(0.0f, *low), std::max(0.0f, *high));
        }
    }

    // Every event falls on the first sample of a block.
    SourceInstalled installed(processor, source);
    const auto splits = source.splitPoints();
    size_t nextSplit = 0;
    juce::AudioBuffer<float> buffer(outputChannels, block);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    for (int64_t position = 0; position < length;)
    {
        while (nextSplit < splits.size() && splits[nextSplit] <= position)
            ++nextSplit;
        int64_t end = std::min(length, position + block);
        if (nextSplit < splits.size())
            end = std::min(end, splits[nextSplit]);
        const int n = int(end - position);
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), outputChannels, n);
        part.clear();
        part.copyFrom(0, 0, samples.data() + position, n);
        midi.clear();
        processor.processBlock(part, midi);
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            if (message.getChannel() > 0)
                message.setChannel(channelOfFile);
            conversion.messages.push_back({position + metadata.samplePosition, message});
        }
        if (writer != nullptr && !writer->writeFromAudioSampleBuffer(part, 0, n))
        {
            error = "write failed";
            return false;
        }
        position = end;
    }
    conversion.length = length;
    return true;
}

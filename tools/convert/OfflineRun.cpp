/*
 * Renders a whole input offline. run() reads it into memory, takes off its DC offset, transcribes
 * it into notes and turns those into tracker events, then plays the input through the processor
 * block by block while those events are installed as its event source. Along the way it can list
 * the events, feed the steady stretches of each note to the polyphony check, and build the plot's
 * envelope and the live tracker's read-outs. The MIDI the processor emits goes into the
 * conversion, and the rendered audio goes to the writer when there is one.
 */
#include "OfflineRun.h"

#include "InputAudio.h"
#include "PolyphonyCheck.h"
#include "StallWatch.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "tracker/DcBlocker.h"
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
    // The destructor clears the source even when run() returns early after a failed write.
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
    // Reads mono in chunks of 16384 frames until the input gives no more frames.
    for (int n; (n = input.readMono(chunk.data(), int(chunk.size()))) > 0;)
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + n);
    const auto length = int64_t(samples.size());
    // An offset would be heard as level and as pitch in silence; the engine's input path takes one off
    // live.
    DcBlocker::removeOffset(samples.data(), length, rate);

    const auto notes = OfflineTranscriber().transcribe(samples.data(), length, rate);
    const auto tracker = processor.trackerSettings(rate);
    OfflineEventSource::Settings settings;
    settings.gain = tracker.gain;
    settings.bends = tracker.bends;
    OfflineEventSource source(notes, settings);
    conversion.noteOnThresholdDb = settings.noteOnThresholdDb;
    conversion.velocityRangeDb = settings.velocityRangeDb;

    // The attack is the event's own sample for a note-on (status 0x9n) with a non-zero velocity,
    // and -1 for any other event.
    if (listEvents)
        for (const auto& [sample, e] : source.events())
            conversion.trackerEvents.push_back({sample, e.status, e.data1, e.data2,
                                                (e.status & 0xF0) == 0x90 && e.data2 != 0 ? sample : -1});

    if (polyphony != nullptr)
        for (const auto& n : notes)
        {
            const int window = polyphony->windowFor(n.note);
            // Windows start a thirtieth of a second after the onset (1600 samples at 48000 Hz) and
            // advance by the check's hop, and each must end by the offset. A note too short for
            // one window, or a window size of zero, is skipped.
            for (int64_t start = n.onset + rate / 30; window > 0 && start + window <= n.offset;
                 start += PolyphonyCheck::hop)
            {
                // The pitch curve over the window: steady, and how far from the note.
                float low = 0.0f, high = 0.0f, sum = 0.0f;
                int count = 0;
                for (const auto& [sample, semitones] : n.pitch)
                    if (sample >= start && sample < start + window)
                    {
                        low = count == 0 ? semitones : std::min(low, semitones);
                        high = count == 0 ? semitones : std::max(high, semitones);
                        sum += semitones;
                        ++count;
                    }
                // Only a window whose pitch points spread by at most steadyCents is looked at,
                // with their mean in cents: points at 0.10 and 0.14 semitones spread 4 cents and
                // give 12.
                if (count > 0 && (high - low) * 100.0f <= PolyphonyCheck::steadyCents)
                    polyphony->look(samples.data() + start, n.note, 100.0f * sum / float(count), start);
            }
        }

    if (wantPlot)
    {
        const int step = conversion.envelopeStep;
        for (int64_t i = 0; i < length; i += step)
        {
            const auto [low, high] =
                std::minmax_element(samples.begin() + i, samples.begin() + std::min(length, i + step));
            // Min and max are pulled to zero, so a step whose samples run from 0.2 to 0.5 is
            // stored as 0 to 0.5.
            conversion.envelope.emplace_back(std::min(0.0f, *low), std::max(0.0f, *high));
        }
        // The level and confidence graphs show what the live tracker reads of the input.
        NoteTracker readout;
        if (readout.prepare(rate))
        {
            readout.apply(tracker);
            const int readoutStep = conversion.readoutStep;
            std::vector<TrackerEvent> events(size_t(readoutStep) + 16);
            // Only whole steps are read, so the samples after the last whole step give no
            // read-out. The events the tracker emits go to a buffer that is not kept.
            for (int64_t i = 0; i + readoutStep <= length; i += readoutStep)
            {
                int count = 0;
                readout.process(samples.data() + i, readoutStep, events.data(), count, int(events.size()));
                conversion.readouts.push_back({readout.confidence(), readout.levelDb()});
            }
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
        // Blocks are cut at the source's split points: with a block of 128 and a split at 300, the
        // blocks run 0–128, 128–256, 256–300 and 300–428.
        while (nextSplit < splits.size() && splits[nextSplit] <= position)
            ++nextSplit;
        int64_t end = std::min(length, position + block);
        if (nextSplit < splits.size())
            end = std::min(end, splits[nextSplit]);
        const int n = int(end - position);
        // A view of the first n samples of the buffer's channels. The input goes to channel 0, and
        // the other channels play silence.
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), outputChannels, n);
        part.clear();
        part.copyFrom(0, 0, samples.data() + position, n);
        midi.clear();
        processor.processBlock(part, midi);
        if (watch != nullptr)
            watch->progress();
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            // Messages with a channel are moved to the file's channel, and the others are left as
            // they are. Sample positions are made absolute by adding the start of the block.
            if (message.getChannel() > 0)
                message.setChannel(channelOfFile);
            conversion.messages.push_back({position + metadata.samplePosition, message});
        }
        if (writer != nullptr)
            for (int ch = 0; ch < outputChannels; ++ch)
                outputPeak = std::max(outputPeak, part.getMagnitude(ch, 0, n));
        if (writer != nullptr && !writer->writeFromAudioSampleBuffer(part, 0, n))
        {
            error = "write failed";
            return false;
        }
        position = end;
    }
    // The length is set only on success; a failed write returns before it.
    conversion.length = length;
    return true;
}

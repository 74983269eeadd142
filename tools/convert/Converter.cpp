#include "Converter.h"

#include "PluginCommands.h"
#include "PresetCommands.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "tracker/NoteTracker.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <unistd.h>

namespace
{
// 960 ticks per quarter note at 120 bpm: 1920 ticks per second, about 0.52 ms.
constexpr int ticksPerQuarter = 960;
constexpr double ticksPerSecond = ticksPerQuarter * 2.0;

juce::String hexBytes(const juce::uint8* data, int size)
{
    juce::String text;
    for (int i = 0; i < size; ++i)
        text << (i > 0 ? " " : "") << juce::String::toHexString(data[i]).paddedLeft('0', 2);
    return text;
}

// A temporary sibling of an output file, renamed over it only once complete.
struct PendingOutput
{
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<juce::FileOutputStream> stream;

    bool open(const juce::File& file, juce::String& reason)
    {
        target = file;
        if (file.isDirectory())
        {
            reason = "it is a folder";
            return false;
        }
        if (!file.getParentDirectory().isDirectory())
        {
            reason = "its folder does not exist";
            return false;
        }
        temp = std::make_unique<juce::TemporaryFile>(file);
        stream = std::make_unique<juce::FileOutputStream>(temp->getFile());
        if (!stream->openedOk())
        {
            reason = stream->getStatus().getErrorMessage();
            if (reason.isEmpty())
                reason = "cannot write there";
            stream.reset();
            temp.reset();
            return false;
        }
        return true;
    }

    bool commit(juce::String& reason)
    {
        if (stream != nullptr)
        {
            stream->flush();
            const bool ok = stream->getStatus().wasOk();
            stream.reset();
            if (!ok)
            {
                reason = "write failed";
                return false;
            }
        }
        if (!temp->overwriteTargetFileWithTemporary())
        {
            reason = "cannot replace the file";
            return false;
        }
        return true;
    }
};

void drawProgress(std::ostream& err, double fraction)
{
    constexpr int width = 40;
    const int filled = juce::jlimit(0, width, int(fraction * width));
    err << "\r[" << std::string(size_t(filled), '#') << std::string(size_t(width - filled), ' ') << "] "
        << int(fraction * 100.0) << "%" << std::flush;
}
} // namespace

bool Converter::applySettings(LudraAudioProcessor& processor, const ConvertOptions& options,
                              juce::String& error)
{
    if (options.presetName.isNotEmpty() && !PresetCommands::load(processor, options.presetName, error))
        return false;
    for (const auto& [index, value] : options.settings)
        processor.setParameterValue(index, value);
    if (options.channel.isNotEmpty())
        processor.setParameterValue(ParameterSet::channel1, options.channel == "left" ? 1.0f : 0.0f);
    return true;
}

bool Converter::savePreset(LudraAudioProcessor& processor, const ConvertOptions& options, juce::String& error)
{
    if (!PresetCommands::save(processor, options.savePresetName, error))
        return false;
    err << "saved preset '" << options.savePresetName << "'" << std::endl;
    return true;
}

int Converter::savePresetOnly(const ConvertOptions& options)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    juce::String error;
    if (!applySettings(processor, options, error) || !savePreset(processor, options, error))
        return fail(error);
    return 0;
}

int Converter::fail(const juce::String& message)
{
    err << "ludra-convert: " << message << std::endl;
    return 1;
}

int Converter::run(const ConvertOptions& options)
{
    if (options.input == juce::File())
        return savePresetOnly(options);

    const auto& input = options.input;
    if (!input.existsAsFile())
        return fail("cannot read '" + input.getFullPathName() +
                    "': " + (input.isDirectory() ? "it is a folder" : "no such file"));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    if (reader == nullptr)
        return fail("cannot read '" + input.getFullPathName() +
                    "': not a readable WAV, AIFF, FLAC or Ogg Vorbis file");
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0 || reader->numChannels < 1)
        return fail("cannot convert '" + input.getFullPathName() +
                    "': unsupported sample rate or channel count");

    const int sampleRate = int(reader->sampleRate);
    const auto totalSamples = reader->lengthInSamples;
    const int inputChannels = reader->numChannels >= 2 ? 2 : 1;

    // Outputs are opened before the work so an unwritable path fails at once.
    PendingOutput midiFile, audioFile;
    juce::String reason;
    if (options.midiOutput != juce::File() && !midiFile.open(options.midiOutput, reason))
        return fail("cannot write '" + options.midiOutput.getFullPathName() + "': " + reason);
    if (options.audioOutput != juce::File() && !audioFile.open(options.audioOutput, reason))
        return fail("cannot write '" + options.audioOutput.getFullPathName() + "': " + reason);

    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference(0) =
        inputChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    if (!processor.setBusesLayout(layout))
        return fail("cannot use " + juce::String(inputChannels) + " input channels");

    juce::String presetError;
    if (!applySettings(processor, options, presetError))
        return fail(presetError);

    const int block = options.blockSize;
    processor.setRateAndBufferSizeDetails(reader->sampleRate, block);
    processor.prepareToPlay(reader->sampleRate, block);
    if (options.plugin.isNotEmpty() && !PluginCommands::host(processor, options.plugin, presetError))
        return fail(presetError);

    if (options.calibrate)
    {
        const auto result = PresetCommands::calibrate(processor, *reader, block);
        char line[160];
        std::snprintf(line, sizeof(line), "calibration: trigger delay %.1f ms, level reference %.2f, %s\n",
                      double(result.latency), double(result.gain),
                      result.success ? "succeeded" : "failed (settings unchanged)");
        out << line;
    }
    if (options.savePresetName.isNotEmpty() && !savePreset(processor, options, presetError))
        return fail(presetError);

    // A second tracker, fed the same input one sample at a time, gives every
    // raw event its exact sample index.
    std::unique_ptr<NoteTracker> shadow;
    if (options.printTrackerEvents)
    {
        shadow = std::make_unique<NoteTracker>();
        shadow->prepare(sampleRate);
        const NoteTracker* live = processor.getTracker();
        shadow->gain.store(live->gain.load());
        shadow->triggerDelaySamples.store(live->triggerDelaySamples.load());
        shadow->bends.store(live->bends.load());
        shadow->legato.store(live->legato.load());
        shadow->convFilter.store(live->convFilter.load());
    }

    const int outputChannels = processor.getMainBusNumOutputChannels();
    juce::AudioBuffer<float> buffer(std::max(inputChannels, outputChannels), block);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    juce::MidiMessageSequence sequence;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (audioFile.stream != nullptr)
    {
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(audioFile.stream.get(), reader->sampleRate, unsigned(outputChannels),
                                         16, {}, 0));
        if (writer == nullptr)
            return fail("cannot write '" + options.audioOutput.getFullPathName() +
                        "': WAV writer refused the format");
        audioFile.stream.release(); // the writer owns it now
    }

    juce::int64 position = 0;
    juce::int64 trackerSample = 0;
    int notesFound = 0;
    const bool showProgress = totalSamples > juce::int64(30) * sampleRate && isatty(STDERR_FILENO) != 0;
    int lastPercent = -1;
    TrackerEvent shadowEvents[8];

    processor.trackerEventObserver = [&](const TrackerEvent* events, int count)
    {
        for (int i = 0; i < count; ++i)
            if ((events[i].status & 0xF0) == 0x90 && events[i].data2 != 0)
                ++notesFound;
    };

    const auto started = std::chrono::steady_clock::now();
    while (position < totalSamples)
    {
        const int n = int(std::min<juce::int64>(block, totalSamples - position));
        buffer.clear();
        if (buffer.getNumSamples() != n)
            buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        reader->read(&buffer, 0, n, position, true, inputChannels == 2);

        if (shadow != nullptr)
        {
            const int source = (inputChannels == 2 && !processor.parameterOn(ParameterSet::channel1)) ? 1 : 0;
            const float* mono = buffer.getReadPointer(source);
            for (int i = 0; i < n; ++i, ++trackerSample)
            {
                int count = 0;
                shadow->process(mono + i, 1, shadowEvents, count, 8);
                for (int e = 0; e < count; ++e)
                {
                    const auto& ev = shadowEvents[e];
                    const juce::uint8 bytes[3] = {ev.status, ev.data1, ev.data2};
                    char line[96];
                    std::snprintf(line, sizeof(line), "%" PRId64 " %.3f ",
                                  static_cast<int64_t>(trackerSample),
                                  1000.0 * double(trackerSample) / sampleRate);
                    out << line << hexBytes(bytes, 3) << "\n";
                }
            }
        }

        midi.clear();
        processor.processBlock(buffer, midi);

        for (const auto metadata : midi)
        {
            const double seconds = double(position + metadata.samplePosition) / sampleRate;
            if (options.printEvents)
            {
                char time[32];
                std::snprintf(time, sizeof(time), "%.3f ", seconds);
                out << time << hexBytes(metadata.data, metadata.numBytes) << "\n";
            }
            if (midiFile.stream != nullptr)
            {
                auto message = metadata.getMessage();
                message.setTimeStamp(std::round(seconds * ticksPerSecond));
                sequence.addEvent(message);
            }
        }

        if (writer != nullptr && !writer->writeFromAudioSampleBuffer(buffer, 0, n))
        {
            writer.reset();
            return fail("cannot write '" + options.audioOutput.getFullPathName() + "': write failed");
        }

        position += n;
        if (showProgress)
        {
            const int percent = int(100 * position / totalSamples);
            if (percent != lastPercent)
                drawProgress(err, double(position) / double(totalSamples));
            lastPercent = percent;
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (showProgress)
        err << "\n";
    out.flush();

    if (midiFile.stream != nullptr)
    {
        juce::MidiMessageSequence track;
        track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
        track.addSequence(sequence, 0.0);
        track.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote(ticksPerQuarter);
        file.addTrack(track);
        if (!file.writeTo(*midiFile.stream, 0) || !midiFile.commit(reason))
            return fail("cannot write '" + options.midiOutput.getFullPathName() + "': " + reason);
    }
    if (writer != nullptr)
    {
        writer.reset(); // finishes the WAV header
        if (!audioFile.commit(reason))
            return fail("cannot write '" + options.audioOutput.getFullPathName() + "': " + reason);
    }

    const double duration = double(totalSamples) / sampleRate;
    char summary[160];
    std::snprintf(summary, sizeof(summary), "%d notes found in %.3f s of audio, converted at %.0fx real time",
                  notesFound, duration, elapsed > 0.0 ? duration / elapsed : 0.0);
    err << summary << std::endl;
    return 0;
}

/*
 * Runs one audio input through the engine and writes the MIDI file, the rendered audio and the
 * picture that the job names, plus text listings. Converter::run builds a ConversionRun and calls
 * its stages in a fixed order: open the input, open the outputs, prepare the engine, open the
 * audio writer, convert, write, list. The && chain stops at the first stage that returns false,
 * with that stage's message already in the report. During conversion, mono blocks from InputAudio
 * go through the engine's processBlock, or through OfflineRun with --offline. The engine's MIDI is
 * collected in Conversion at absolute sample positions, alongside envelope and read-out data that
 * carry over between blocks in the run's fields.
 */
#include "Converter.h"

#include "InputAudio.h"
#include "NoteListing.h"
#include "OfflineRun.h"
#include "OutputFile.h"
#include "PianoRoll.h"
#include "PluginCommands.h"
#include "PolyphonyCheck.h"
#include "PresetCommands.h"
#include "StallWatch.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "tracker/NoteTracker.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>

namespace
{
// 960 ticks per quarter note at 120 bpm: 1920 ticks per second, about 0.52 ms.
constexpr int ticksPerQuarter = 960;
// The ticks only match real time because writeMidiFile writes a tempo of 500000 microseconds per
// quarter, which is two quarters a second; changing one without the other shifts every event.
constexpr double ticksPerSecond = ticksPerQuarter * 2.0;
// How far apart the picture's samples of the tracker's read-outs lie.
constexpr double readoutSeconds = 0.005;
// The floor for the block size the engine is prepared with: --block 4 still prepares 16, while 512
// prepares 512.
constexpr int minimumPreparedBlock = 16;

// The writer an output name's extension asks for; nullptr with a reason for any other.
std::unique_ptr<juce::AudioFormat> audioFormatFor(const juce::String& path, juce::String& reason)
{
    // Standard output ("-") always gets WAV. The extension is lower-cased first, so "take.FLAC"
    // picks FLAC.
    const auto extension =
        path == "-" ? juce::String(".wav") : juce::File(path).getFileExtension().toLowerCase();
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".ogg" || extension == ".oga")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    reason = "'" + extension + "' names no format written here: use .wav, .aiff, .flac or .ogg";
    return nullptr;
}

// The input's depth where the format has it, else the nearest it has above (or its deepest).
int bitDepthFor(juce::AudioFormat& format, int inputBits)
{
    // Takes the first listed depth that is at least the input's. For a list {16, 24}, an 8-bit
    // input gets 16, and a 32-bit input falls through to the last entry, 24. A format that lists
    // no depths gets 16.
    const auto depths = format.getPossibleBitDepths();
    if (depths.isEmpty())
        return 16;
    for (const int d : depths)
        if (d >= inputBits)
            return d;
    return depths.getLast();
}

// Redraws one line on standard error with a carriage return. A fraction of 0.5 gives 20 '#' cells,
// 20 blanks and "50%"; values outside 0..1 are clamped for the bar only.
void drawProgress(double fraction)
{
    constexpr int width = 40;
    const int filled = juce::jlimit(0, width, int(fraction * width));
    std::cerr << "\r[" << std::string(size_t(filled), '#') << std::string(size_t(width - filled), ' ') << "] "
              << int(fraction * 100.0) << "%" << std::flush;
}

void clearProgress()
{
    // 48 blanks cover the widest line drawProgress writes: '[', 40 cells, "] " and "100%" make 47
    // characters.
    std::cerr << "\r" << std::string(48, ' ') << "\r" << std::flush;
}

// Ends every note the messages leave sounding at `end`.
void endSoundingNotes(std::vector<TimedMessage>& messages, int64_t end)
{
    // Messages are scanned in vector order, so they must be in time order. A note-on adds its
    // (channel, note) pair and a note-off removes it; JUCE counts a note-on with velocity 0 as a
    // note-off. Two note-ons of one note on one channel collapse into one pair and get one closing
    // note-off.
    std::set<std::pair<int, int>> sounding;
    for (const auto& [sample, m] : messages)
    {
        if (m.isNoteOn())
            sounding.insert({m.getChannel(), m.getNoteNumber()});
        else if (m.isNoteOff())
            sounding.erase({m.getChannel(), m.getNoteNumber()});
    }
    for (const auto& [channel, note] : sounding)
        messages.push_back({end, juce::MidiMessage::noteOff(channel, note, juce::uint8(0))});
}

bool writeMidiFile(const Conversion& c, juce::OutputStream& stream)
{
    // One type-0 track: a tempo event at tick 0, then every message at round(c.seconds(sample) *
    // 1920). If seconds returns 0.5, the event lands at tick 960, one quarter in.
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
    auto ticks = [&c](int64_t sample) { return std::round(c.seconds(sample) * ticksPerSecond); };
    for (const auto& [sample, m] : c.messages)
        track.addEvent(m, ticks(sample));
    // End of track sits at the conversion's length, so trailing silence after the last note stays
    // in the file.
    track.addEvent(juce::MidiMessage::endOfTrack(), ticks(c.length));
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);
    return file.writeTo(stream, 0);
}

juce::String quoted(const juce::String& path)
{
    return "'" + path + "'";
}
} // namespace

bool Converter::applySettings(LudraAudioProcessor& processor, juce::String& error) const
{
    // Later calls overwrite earlier ones, so a --set value beats the preset's and the channel
    // choice beats both. A failed preset load returns before any --set value is applied.
    if (options.presetName.isNotEmpty() && !PresetCommands::load(processor, options.presetName, error))
        return false;
    for (const auto& [index, value] : options.settings)
        processor.setParameterValue(index, value);
    // A saved preset remembers a left or right choice.
    if (options.channel == "left" || options.channel == "right")
        processor.setParameterValue(ParameterSet::channel1, options.channel == "left" ? 1.0f : 0.0f);
    return true;
}

std::unique_ptr<LudraAudioProcessor> Converter::engine()
{
    return std::make_unique<LudraAudioProcessor>(LudraAudioProcessor::DevicePorts::none,
                                                 PresetFolder::defaultFolder(),
                                                 LudraAudioProcessor::LockFile::never);
}

ConvertReport Converter::savePresetOnly()
{
    // Status 1 with the error on failure. The success line is written even with --quiet, unlike
    // ConversionRun::note.
    ConvertReport report;
    const auto processor = engine();
    juce::String error;
    if (!applySettings(*processor, error) || !PresetCommands::save(*processor, options.savePresetName, error))
    {
        report.status = 1;
        report.messages << "ludra-convert: " << error << "\n";
        return report;
    }
    report.messages << "saved preset '" << options.savePresetName << "'\n";
    return report;
}

namespace
{
// One conversion, stage by stage. A stage that fails has put its message in the report and returns
// false; the run stops there.
class ConversionRun
{
  public:
    // prefix is "label: " in a batch and empty for a single input. note and warn add it; fail does
    // not, so callers that want it pass it in.
    ConversionRun(const ConvertOptions& options, const ConvertJob& job)
        : options(options), job(job), prefix(job.label.isNotEmpty() ? job.label + ": " : juce::String())
    {
    }
    // Members go in reverse declaration order, so pluginWatch would be destroyed before processor.
    // Resetting processor here keeps the watch alive while the plug-in closes, and a plug-in that
    // hangs on closing is still caught.
    ~ConversionRun()
    {
        if (pluginWatch == nullptr)
            return;
        // The VST3 host destroys its instances on the message thread.
        const StallWatch::Busy busy(*pluginWatch, "closing the plug-in '" + pluginName + "'",
                                    options.pluginTimeoutSeconds, "see --plugin-timeout");
        processor.reset();
    }
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    bool openInput();
    bool openOutputs();
    // The engine with the run's settings, prepared for the input; the calibration and the preset.
    bool prepareEngine(const std::function<bool(LudraAudioProcessor&, juce::String&)>& applySettings);
    bool openAudioWriter();
    bool convert(bool progress);
    bool writeOutputs();
    void printListings();

    ConvertReport report;

  private:
    // Always returns false, so a stage can end with `return fail(...)`. It sets status 1.
    bool fail(const juce::String& message)
    {
        report.status = 1;
        report.messages << "ludra-convert: " << message << "\n";
        return false;
    }
    // Suppressed by --quiet; warn and fail never are.
    void note(const juce::String& line)
    {
        if (!options.quiet)
            report.messages << prefix << line << "\n";
    }
    void warn(const juce::String& line)
    {
        report.messages << "ludra-convert: warning: " << prefix << line << "\n";
    }

    // The engine over the next `n` input samples, in blocks that end where the picture samples the
    // tracker's read-outs: its messages, the tracker's events for the listing, the picture's
    // envelope and read-outs.
    bool runEngine(int n);
    void addToEnvelope(int64_t sample, float x);
    void listTrackerEvents(int64_t blockStart, const LudraAudioProcessor::TrackedEvents& tracked);
    // The warnings about what the input turned out to be.
    void warnAboutInput();

    const ConvertOptions& options;
    const ConvertJob& job;
    const juce::String prefix;
    // Scratch out-parameter for the helpers' reasons; each stage reads it straight after the call
    // that filled it.
    juce::String reason;

    InputAudio input;
    OutputFile midiFile, audioFile, plotFile;
    std::unique_ptr<LudraAudioProcessor> processor;
    int sampleRate = 0;
    int block = 0;
    // At least 1 after openAudioWriter, even when the engine's output bus is disabled, because
    // runEngine needs channel 0 to carry the input into processBlock.
    int outputChannels = 1;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    Conversion conversion;
    bool wantPlot = false;
    // 1..16, from the engine's port parameter, set in convert; every channel voice message is
    // moved onto it.
    int channelOfFile = 1;

    std::vector<float> mono;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // 0 or 1: whether the tracker has a note sounding, kept across blocks for the tracker-event
    // listing.
    int soundingTrackerNotes = 0;
    // Running minimum and maximum of the current envelope bucket. They restart at 0, not at the
    // next sample, so every bucket's range includes 0.
    float envelopeLow = 0.0f, envelopeHigh = 0.0f;
    // Absolute input sample at which the next block starts; after convert, the number of samples
    // converted.
    int64_t position = 0;
    double elapsed = 0.0;

    // A hosted plug-in's calls are watched: one that hangs ends the process.
    std::unique_ptr<StallWatch::Slot> pluginWatch;
    juce::String pluginName;
    // Largest magnitude over all rendered channels, measured only while an audio file is written.
    float outputPeak = 0.0f;

    // Fed by --offline, which knows each note's pitch curve: the live tracker's read-outs can't tell a
    // bend from a chord.
    std::unique_ptr<PolyphonyCheck> polyphony;
};

bool ConversionRun::openInput()
{
    const auto inputName = job.input == "-" ? juce::String("standard input") : quoted(job.input);
    // With no choice, chooseChannel reads the whole input once to compare channel energies, then
    // rewinds it.
    if (!input.open(job.input, reason))
        return fail("cannot read " + inputName + ": " + reason);
    if (!input.chooseChannel(options.channel, reason))
        return fail(inputName + ": " + reason);
    for (const auto& w : input.warnings)
        warn(w);
    if (input.numChannels > 1)
        note("tracking " + input.channelDescription());
    return true;
}

bool ConversionRun::openOutputs()
{
    // Outputs are opened before the work so an unwritable path fails at once; none may be the input,
    // and no two may be the same file.
    const auto inputIdentity = FileIdentity::of(job.input);
    std::vector<std::pair<OutputFile*, juce::String>> outputs;
    // Checked in the order -o, --audio, --plot; a clash message names the earlier output first.
    for (auto [file, path, flag] : {std::make_tuple(&midiFile, job.midiOutput, "-o"),
                                    std::make_tuple(&audioFile, job.audioOutput, "--audio"),
                                    std::make_tuple(&plotFile, job.plotOutput, "--plot")})
    {
        if (path.isEmpty())
            continue;
        if (!file->open(path, reason))
            return fail("cannot write " + quoted(path) + ": " + reason);
        const auto identity = FileIdentity::of(file->target().getFullPathName());
        if (!file->isStandardOutput() && identity == inputIdentity)
            return fail(juce::String(flag) + " " + quoted(path) + " is the input file; choose another name");
        // Each output is compared only with those opened before it, by target and by identity.
        for (const auto& [other, otherPath] : outputs)
            if (!file->isStandardOutput() &&
                (other->target() == file->target() ||
                 FileIdentity::of(other->target().getFullPathName()) == identity))
                return fail(quoted(otherPath) + " and " + quoted(path) + " are the same file");
        outputs.emplace_back(file, path);
    }
    return true;
}

bool ConversionRun::prepareEngine(
    const std::function<bool(LudraAudioProcessor&, juce::String&)>& applySettings)
{
    processor = Converter::engine();
    // Offline, each message goes at the sample where the tracker decided it, whatever the block size.
    processor->setNonRealtime(true);
    auto layout = processor->getBusesLayout();
    // One input channel, since readMono produces one.
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
    // Without an audio file nothing listens to the sound: the engine then renders none (its reverb
    // alone took a sixth of a conversion). A hosted plug-in keeps its outputs.
    if (job.audioOutput.isEmpty() && options.plugin.isEmpty())
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    if (!processor->setBusesLayout(layout))
        return fail("the engine refused a mono input");
    if (!applySettings(*processor, reason))
        return fail(reason);

    block = options.blockSize;
    sampleRate = input.sampleRate;
    // The engine keeps one event slot per sample of its prepared block; a few samples would leave no
    // room for the note-off and note-on written at one sample.
    const int prepared = std::max(block, minimumPreparedBlock);
    processor->setRateAndBufferSizeDetails(sampleRate, prepared);
    processor->prepareToPlay(sampleRate, prepared);
    if (options.plugin.isNotEmpty())
    {
        pluginWatch = std::make_unique<StallWatch::Slot>(job.input == "-" ? juce::String("standard input")
                                                                          : quoted(job.input));
        PluginCommands::Hosted hosted;
        if (!PluginCommands::host(*processor,
                                  {options.plugin, options.pluginProgram, options.pluginTimeoutSeconds},
                                  *pluginWatch, hosted, reason))
            return fail(prefix + reason);
        pluginName = hosted.name;
        // A negative program number means none was chosen, so there is nothing to report.
        if (options.pluginProgram >= 0)
            note("plug-in program " + juce::String(options.pluginProgram) + ": '" + hosted.programName + "'");
        // From here every block played must come back within the limit.
        pluginWatch->begin("the plug-in '" + pluginName + "'", options.pluginTimeoutSeconds,
                           "see --plugin-timeout");
    }

    if (options.calibrate)
    {
        const auto outcome = PresetCommands::calibrate(*processor, input, prepared);
        char line[160];
        std::snprintf(line, sizeof(line), "calibration: trigger delay %.1f ms, level reference %.2f, %s",
                      double(outcome.result.latency), double(outcome.result.gain),
                      outcome.result.success ? "succeeded" : "failed");
        // A failed calibration converts nothing and saves no preset.
        if (!outcome.result.success)
            return fail(prefix + juce::String(line) +
                        (outcome.reason.isNotEmpty() ? ": " + outcome.reason : juce::String()) +
                        "; nothing converted or saved");
        // The calibration line goes to the listing on standard output, so --quiet does not hide
        // it.
        report.listing += std::string(line) + "\n";
    }
    // Saved after calibration, so the preset holds whatever the calibration set in the engine.
    if (options.savePresetName.isNotEmpty())
    {
        if (!PresetCommands::save(*processor, options.savePresetName, reason))
            return fail(reason);
        note("saved preset '" + options.savePresetName + "'");
    }
    return true;
}

bool ConversionRun::openAudioWriter()
{
    // A disabled output bus reports 0 channels; the floor of 1 keeps a buffer channel for the
    // input.
    outputChannels = std::max(1, processor->getMainBusNumOutputChannels());
    const int instrument = processor->roundedParameter(ParameterSet::synthSound);
    // Only a warning: the run goes on and writes the silent file.
    if (job.audioOutput.isNotEmpty() && (instrument == 0 || instrument == 6))
        warn("synthSound=" + juce::String(instrument) + " plays no sound: the --audio file will be silent");

    // No audio file was asked for, so there is no writer and runEngine skips writing and peak
    // tracking.
    if (audioFile.stream == nullptr)
        return true;
    auto format = audioFormatFor(job.audioOutput, reason);
    if (format == nullptr)
        return fail("--audio " + quoted(job.audioOutput) + ": " + reason);
    const int bits = bitDepthFor(*format, input.bitsPerSample);
    // Picks the option three quarters of the way through the list: 11 options give index 8, and an
    // empty list gives 0.
    const int quality =
        format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() * 3 / 4;
    writer.reset(format->createWriterFor(audioFile.stream.get(), sampleRate, unsigned(outputChannels), bits,
                                         {}, quality));
    if (writer == nullptr)
        return fail("cannot write " + quoted(job.audioOutput) + ": the " + format->getFormatName() +
                    " writer refused " + juce::String(sampleRate) + " Hz");
    // Released only after a writer exists; when creation fails, audioFile still holds the stream.
    audioFile.stream.release(); // the writer owns it now
    audioFile.markWavLengthsOpen();
    return true;
}

void ConversionRun::listTrackerEvents(int64_t blockStart, const LudraAudioProcessor::TrackedEvents& tracked)
{
    for (int e = 0; e < tracked.count; ++e)
    {
        const auto& ev = tracked.events[e];
        // The high nibble is the MIDI status kind: 0x80 is note-off and 0x90 is note-on. A note-on
        // with velocity 0 ends a note, as a note-off does.
        const int kind = ev.status & 0xF0;
        // The tracker ends "the previous note" before each new one, even when none sounds.
        if (kind == 0x80 && soundingTrackerNotes == 0)
            continue;
        if (kind == 0x90 && ev.data2 != 0)
            soundingTrackerNotes = 1;
        else if (kind == 0x80 || kind == 0x90)
            soundingTrackerNotes = 0;
        // Offsets are relative to the block, so the block start makes them absolute. Only a real
        // note-on gets an attack sample; every other event gets -1.
        const int64_t sample = blockStart + tracked.offsets[e];
        const int64_t attack = kind == 0x90 && ev.data2 != 0 ? blockStart + tracked.attacks[e] : -1;
        conversion.trackerEvents.push_back({sample, ev.status, ev.data1, ev.data2, attack});
    }
}

void ConversionRun::addToEnvelope(int64_t sample, float x)
{
    envelopeLow = std::min(envelopeLow, x);
    envelopeHigh = std::max(envelopeHigh, x);
    // Buckets close on absolute sample numbers, so they line up whatever the block size. With a
    // step of 100, buckets close after samples 99, 199, 299 and so on.
    if ((sample + 1) % conversion.envelopeStep == 0)
    {
        conversion.envelope.emplace_back(envelopeLow, envelopeHigh);
        envelopeLow = envelopeHigh = 0.0f;
    }
}

bool ConversionRun::runEngine(int n)
{
    const int64_t step = conversion.readoutStep;
    for (int start = 0; start < n;)
    {
        int length = n - start;
        if (wantPlot)
            length = int(std::min<int64_t>(length, (step - (position + start) % step) % step + 1));
        // part points into buffer's channels; length is at most block, because readMono never
        // returns more. Clearing it first leaves every channel but 0 silent.
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), outputChannels, length);
        part.clear();
        part.copyFrom(0, 0, mono.data() + start, length);
        // Cleared so that only this block's messages are collected below.
        midi.clear();
        processor->processBlock(part, midi);
        if (pluginWatch != nullptr)
            pluginWatch->progress();

        const int64_t blockStart = position + start;
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            message.setTimeStamp(0.0); // its time is the sample beside it
            // JUCE gives channel 0 for messages that have none, such as system messages; those are
            // left as they are.
            if (message.getChannel() > 0)
                message.setChannel(channelOfFile);
            conversion.messages.push_back({blockStart + metadata.samplePosition, message});
        }
        if (options.printTrackerEvents)
            listTrackerEvents(blockStart, processor->lastTrackedEvents());
        if (wantPlot)
        {
            for (int k = 0; k < length; ++k)
                addToEnvelope(blockStart + k, mono[size_t(start + k)]);
            // A read-out is taken only when the block ends on a step multiple, which the cut at
            // the top of the loop arranges.
            if ((blockStart + length - 1) % step == 0)
                conversion.readouts.push_back({processor->getConfidence(), processor->getLevelDb()});
        }
        if (writer != nullptr)
            for (int ch = 0; ch < outputChannels; ++ch)
                outputPeak = std::max(outputPeak, part.getMagnitude(ch, 0, length));
        if (writer != nullptr && !writer->writeFromAudioSampleBuffer(part, 0, length))
            return fail("cannot write " + quoted(job.audioOutput) + ": " + audioFile.failure());
        start += length;
    }
    return true;
}

bool ConversionRun::convert(bool progress)
{
    // The level graph's reference lines: the thresholds the engine's tracker works with.
    const auto trackerSettings = processor->trackerSettings(sampleRate);
    conversion.sampleRate = sampleRate;
    conversion.noteOnThresholdDb = trackerSettings.noteOnThresholdDb;
    conversion.velocityRangeDb = trackerSettings.velocityRangeDb;
    // 48000 Hz gives 240 samples; the floor of 1 keeps the modulo in runEngine defined at very low
    // rates.
    conversion.readoutStep = std::max(1, int(readoutSeconds * sampleRate));
    wantPlot = job.plotOutput.isNotEmpty();
    channelOfFile = juce::jlimit(1, 16, processor->roundedParameter(ParameterSet::port));

    mono.assign(size_t(block), 0.0f);
    buffer.setSize(outputChannels, block);
    // Reserves space up front so that processBlock's output does not allocate in every block.
    midi.ensureSize(8192);
    polyphony = std::make_unique<PolyphonyCheck>(sampleRate);

    // The bar appears only for inputs over 30 s. An unknown length reads as 0 frames, so it gets
    // no bar, which also keeps the division below clear of zero.
    const bool showProgress = progress && input.numFrames > int64_t(30) * sampleRate;
    int lastPercent = -1;
    const auto started = std::chrono::steady_clock::now();
    // The offline path does the whole input in one call; the loop below is then skipped.
    if (options.offline)
    {
        OfflineRun offline{*processor,    input,        block,    outputChannels,
                           channelOfFile, writer.get(), wantPlot, options.printTrackerEvents};
        offline.watch = pluginWatch.get();
        offline.polyphony = polyphony.get();
        if (!offline.run(conversion, reason))
            return fail("cannot write " + quoted(job.audioOutput) + ": " + reason);
        position = conversion.length;
        outputPeak = offline.outputPeak;
    }
    while (!options.offline)
    {
        // A short read marks the end of the input; 0 or less ends the loop.
        const int n = input.readMono(mono.data(), block);
        if (n <= 0)
            break;
        if (!runEngine(n))
            return false;
        position += n;
        if (showProgress)
        {
            // The min caps at 100% when the decoder delivers more frames than the header declared.
            // 45 s done of 90 s gives 50.
            const int percent = int(100 * std::min(position, input.numFrames) / input.numFrames);
            if (percent != lastPercent)
                drawProgress(double(percent) / 100.0);
            lastPercent = percent;
        }
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (pluginWatch != nullptr)
        pluginWatch->end();
    if (showProgress)
        clearProgress();
    // Flushes the last partial bucket, which addToEnvelope has not closed.
    if (wantPlot && position % conversion.envelopeStep != 0)
        conversion.envelope.emplace_back(envelopeLow, envelopeHigh);

    conversion.length = position;
    // Runs before notesOf, so every listed note has an end, at most the conversion's last sample.
    endSoundingNotes(conversion.messages, position);
    conversion.notes =
        NoteListing::notesOf(conversion.messages, processor->parameterValue(ParameterSet::pitchBendRange));
    for (const auto& w : input.decoderWarnings)
        warn(w);
    // Skipped when InputAudio already warned, since its truncation warning says the same thing.
    if (position < input.numFrames && input.warnings.isEmpty())
        warn("the audio ends after " + juce::String(double(position) / sampleRate, 3) + " s, before the " +
             juce::String(double(input.numFrames) / sampleRate, 3) + " s its header declares");
    else if (input.cutShort && input.warnings.isEmpty())
        warn("the file is cut short: its audio breaks off after " +
             juce::String(double(position) / sampleRate, 3) + " s; converted what is there");
    // An instrument that sounds nothing (one that needs a sound file it has not got) would leave a
    // silent file that looks like success.
    const int notesPlayed = int(conversion.notes.size());
    // 1e-5 is -100 dBFS. A hosted plug-in that turns notes into nothing louder than that fails the
    // run before anything is written.
    if (pluginWatch != nullptr && writer != nullptr && notesPlayed > 0 && outputPeak < 1.0e-5f)
        return fail(prefix + "the plug-in '" + pluginName + "' played " + juce::String(notesPlayed) +
                    " note" + (notesPlayed == 1 ? "" : "s") +
                    " without a sound (does it need a sound file loaded, or another program: "
                    "--plugin-program N?); nothing written");
    warnAboutInput();
    return true;
}

void ConversionRun::warnAboutInput()
{
    if (input.nonFiniteSamples > 0)
        warn(juce::String(input.nonFiniteSamples) + " input sample" +
             (input.nonFiniteSamples == 1 ? " was" : "s were") +
             " not a number or infinite; read as silence");
    if (input.clippedSamples > 0)
    {
        char largest[32];
        std::snprintf(largest, sizeof(largest), "%.6g", double(input.largestMagnitude));
        warn(juce::String(input.clippedSamples) + " input sample" +
             (input.clippedSamples == 1 ? " was" : "s were") + " beyond full scale (the largest " +
             juce::String(largest) + "); clipped to full scale");
    }
    if (conversion.notes.empty() && input.peak > 0.0f)
    {
        // Suggests a quarter of the current level reference, never below 0.01: 1.0 becomes 0.25.
        const float gain = processor->parameterValue(ParameterSet::gain);
        warn("no notes found: the input peaks at " +
             juce::String(juce::Decibels::gainToDecibels(input.peak, -120.0f), 1) +
             " dBFS; if notes were played, a lower level reference hears quieter playing (--set gain=" +
             juce::String(std::max(0.01f, gain / 4.0f), 2) + ", now " + juce::String(gain, 2) +
             ") or --calibrate chooses one");
    }
    const auto stretches = polyphony->stretches();
    if (stretches.isNotEmpty())
        warn("several notes sound at once at " + stretches +
             ": the tracker follows one note at a time, so a chord comes out as one note (often below it)");
}

bool ConversionRun::writeOutputs()
{
    // Outputs are written and committed in the order MIDI, audio, picture; a failure leaves the
    // later ones uncommitted.
    if (midiFile.stream != nullptr)
    {
        if (!writeMidiFile(conversion, *midiFile.stream))
            return fail("cannot write " + quoted(job.midiOutput) + ": " + midiFile.failure());
        if (!midiFile.commit(reason))
            return fail("cannot write " + quoted(job.midiOutput) + ": " + reason);
    }
    if (writer != nullptr)
    {
        writer.reset(); // finishes the header
        if (!audioFile.commit(reason))
            return fail("cannot write " + quoted(job.audioOutput) + ": " + reason);
    }
    if (plotFile.stream != nullptr)
    {
        if (!PianoRoll::write(conversion,
                              job.label.isNotEmpty() ? job.label : juce::File(job.input).getFileName(),
                              *plotFile.stream))
            return fail("cannot write " + quoted(job.plotOutput) + ": " + plotFile.failure());
        if (!plotFile.commit(reason))
            return fail("cannot write " + quoted(job.plotOutput) + ": " + reason);
    }
    return true;
}

void ConversionRun::printListings()
{
    // The batch label names the input in listings; a single input's JSON falls back to its path.
    const auto file = options.isBatch() ? job.label : juce::String();
    if (options.format == ConvertOptions::Format::json)
    {
        if (options.printNotes || options.printMessages || options.printTrackerEvents)
            report.listing +=
                NoteListing::json(conversion, file.isNotEmpty() ? file : job.input,
                                  {options.printNotes, options.printMessages, options.printTrackerEvents});
    }
    else
    {
        if (options.printTrackerEvents)
            report.listing += NoteListing::trackerEvents(conversion, options.format, file);
        if (options.printNotes)
            report.listing += NoteListing::notes(conversion, options.format, file);
        if (options.printMessages)
            report.listing += NoteListing::messages(conversion, options.format, file);
    }

    // The speed is audio time over wall time: 60 s converted in 2 s gives "30x". A zero elapsed
    // time prints 0.
    const double duration = double(position) / sampleRate;
    const auto found = int(conversion.notes.size());
    char summary[200];
    std::snprintf(summary, sizeof(summary),
                  "%d note%s found in %.3f s of audio, converted at %.0fx real time", found,
                  found == 1 ? "" : "s", duration, elapsed > 0.0 ? duration / elapsed : 0.0);
    note(summary);
}
} // namespace

ConvertReport Converter::run(const ConvertJob& job, bool progress)
{
    ConversionRun conversion(options, job);
    // Wraps the private applySettings so that prepareEngine can call it between setting the layout
    // and preparing the engine.
    const auto settings = [this](LudraAudioProcessor& processor, juce::String& error)
    { return applySettings(processor, error); };
    // The && chain runs the stages in order and stops at the first failure. Listings are printed
    // only when every stage succeeded, and the report is returned either way.
    if (conversion.openInput() && conversion.openOutputs() && conversion.prepareEngine(settings) &&
        conversion.openAudioWriter() && conversion.convert(progress) && conversion.writeOutputs())
        conversion.printListings();
    return conversion.report;
}

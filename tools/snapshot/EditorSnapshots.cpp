/*
 * Builds the pictures without a display. drawAll reads a recording into mono samples and trims it,
 * then builds a processor with a hidden external synth host and an editor. feed runs the samples
 * through processBlock and ticks the main window's timer, so the displays hold what was played.
 * writeAll then walks views() in order: render puts the main window into each entry's state and
 * snapshots the editor into one PNG.
 */
#include "EditorSnapshots.h"

#include "hosting/ExternalSynthManager.h"

namespace EditorSnapshots
{
const std::vector<View>& views()
{
    // Entries that end early take midiView 0 and no pop-up. The order here is the writing order
    // and the order of the help listing.
    static const std::vector<View> list{
        {"conversion-options.png", "CONVERSION, Options page: knobs and switches", MainWindow::conversionView,
         ConversionPanel::optionsPage, false},
        {"conversion-graphs.png", "CONVERSION, Graphs page: confidence and level", MainWindow::conversionView,
         ConversionPanel::graphsPage, false},
        {"conversion-ai-setup.png", "CONVERSION, AI Setup page: the calibration", MainWindow::conversionView,
         ConversionPanel::setupPage, false},
        {"midi.png", "MIDI view, Normal Mode: transposition, auto tune, harmony, port", MainWindow::midiView,
         -1, false},
        {"midi-percussion.png", "MIDI view, Percussion Mode: the five drum pads", MainWindow::midiView, -1,
         false, 1},
        {"midi-cc.png", "MIDI view, CC Mode: the fifteen note triggers", MainWindow::midiView, -1, false, 2},
        {"preset-popup.png", "the SAVE PRESET pop-up over the MIDI view", MainWindow::midiView, -1, false, 0,
         true},
        {"synth.png", "SYNTH view", MainWindow::synthView, -1, false},
        {"about.png", "ABOUT view", MainWindow::aboutView, -1, false},
        {"peak-warning.png", "the input overload warning over the CONVERSION view",
         MainWindow::conversionView, ConversionPanel::optionsPage, true},
    };
    return list;
}

bool readRecording(const juce::File& file, std::vector<float>& samples, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // Rejects unreadable files, empty ones and any over 2^26 frames (about 25 minutes at 44.1
    // kHz), which keeps the int casts below in range.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 26))
        return false;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                    static_cast<int>(reader->lengthInSamples));
    if (!reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return false;
    // Only channel 0 is kept; any other channels are read and dropped.
    samples.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    sampleRate = reader->sampleRate;
    return true;
}

void feed(LudraAudioProcessor& processor, MainWindow& mainWindow, const std::vector<float>& samples,
          double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    // The buffer takes the larger bus count so processBlock can write every output channel.
    const int channels =
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    // 50 ms of audio, e.g. 2205 samples at 44.1 kHz. With 512-sample blocks the first tick comes
    // after the fifth block (2205 - 2560 = -355, then 1850), so ticks follow audio time rather
    // than block count.
    const auto tickSamples = sampleRate * 0.05;
    double untilTick = tickSamples;
    for (size_t pos = 0; pos < samples.size(); pos += size_t(blockSize))
    {
        // The last block may be shorter than blockSize; setSize then shrinks the buffer without
        // reallocating.
        const int n = static_cast<int>(std::min<size_t>(size_t(blockSize), samples.size() - pos));
        buffer.setSize(channels, n, false, false, true);
        // Cleared so that output-only channels start silent and no output from the previous block
        // leaks in; each input channel then gets the same mono samples.
        buffer.clear();
        for (int c = 0; c < processor.getTotalNumInputChannels(); ++c)
            buffer.copyFrom(c, 0, samples.data() + pos, n);
        midi.clear();
        processor.processBlock(buffer, midi);

        untilTick -= n;
        // A loop rather than an if, so a block longer than 50 ms fires several ticks.
        while (untilTick <= 0.0)
        {
            mainWindow.timerCallback();
            untilTick += tickSamples;
        }
    }
}

juce::Image render(LudraAudioProcessorEditor& editor, const View& view)
{
    auto& main = editor.getMainWindow();
    main.setActiveView(view.mainView);
    // render sets the warning, MIDI view and pop-up on every call, so no entry inherits them from
    // the one before. A page of -1 keeps whatever page the previous entry left.
    if (view.conversionPage >= 0)
        main.getConversionPanel().setPage(view.conversionPage);
    main.getPeakWarning().setVisible(view.peakWarning);
    main.getMidiPanel().setView(view.midiView);
    main.getPresetPopUp().setVisible(view.presetPopUp);
    // Draws the whole editor, clipped to its bounds, at scale 1.
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
}

bool writeAll(LudraAudioProcessorEditor& editor, const juce::File& folder, juce::String& error)
{
    // An existing folder counts as success, so a rerun writes over the old images.
    if (!folder.createDirectory())
    {
        error = "can't create " + folder.getFullPathName();
        return false;
    }
    for (const auto& view : views())
    {
        const auto image = render(editor, view);
        const auto file = folder.getChildFile(view.fileName);
        // The file is deleted first because FileOutputStream writes after any existing content.
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        // Stops at the first failure; images already written stay on disk.
        if (!out.openedOk() || !png.writeImageToStream(image, out))
        {
            error = "can't write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}

bool drawAll(const juce::File& recording, double seconds, const juce::File& folder, juce::String& error)
{
    std::vector<float> samples;
    double sampleRate = 44100.0;
    if (!readRecording(recording, samples, sampleRate))
    {
        error = "can't read " + recording.getFullPathName();
        return false;
    }
    if (seconds > 0.0)
        samples.resize(std::min(samples.size(), static_cast<size_t>(seconds * sampleRate)));

    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    processor.setBuildIdentifier(pictureBuild);
    auto host = std::make_unique<ExternalSynthManager>(processor);
    host->showWindows = false;
    // The raw pointer is taken before ownership moves to the processor, so the editor can still
    // reach the host. The processor is declared first, so it outlives the editor.
    auto* instruments = host.get();
    processor.setHostedInstrument(std::move(host));
    LudraAudioProcessorEditor editor(processor, instruments);
    feed(processor, editor.getMainWindow(), samples, sampleRate);
    return writeAll(editor, folder, error);
}
} // namespace EditorSnapshots

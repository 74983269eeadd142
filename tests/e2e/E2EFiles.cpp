/*
 * Holds the file and state helpers of the end-to-end tool: the fixed test phrase, 32-bit WAV
 * writing and reading with each channel as a vector of floats, and a base64 processor state built
 * from named parameter values.
 */
#include "E2ETool.h"

#include "engine/LudraAudioProcessor.h"

namespace e2e
{
Phrase standardPhrase()
{
    Phrase p;
    p.notes = {52, 57, 62, 67, 60};
    return p;
}

bool writeWav(const juce::File& file, const std::vector<std::vector<float>>& channels, int sampleRate)
{
    if (channels.empty())
        return false;
    // The old file is deleted first, because the output stream would otherwise append to it.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream(file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, unsigned(channels.size()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream and deletes it, so the unique_ptr must let go. On
    // any earlier failure, the unique_ptr still deletes the stream.
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    // Every channel is written with the first channel's length.
    return writer->writeFromFloatArrays(pointers.data(), int(pointers.size()), int(channels[0].size()));
}

std::vector<std::vector<float>> readWav(const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    // An unreadable file gives an empty vector and leaves sampleRate unchanged.
    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, int(reader->lengthInSamples), 0, true, true);
    std::vector<std::vector<float>> out;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    return out;
}

juce::String stateWith(const std::vector<std::pair<juce::String, float>>& settings)
{
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
    for (const auto& [id, value] : settings)
    {
        const int index = LudraAudioProcessor::parameterIndex(id);
        // An unknown id makes the whole result empty, which the caller reports as a failure.
        if (index < 0)
            return {};
        processor.setParameterValue(index, value);
    }
    juce::MemoryBlock data;
    processor.getStateInformation(data);
    return data.toBase64Encoding();
}
} // namespace e2e

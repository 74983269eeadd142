#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

// One input recording, checked before anything is decoded and then read through libsndfile, a decoder
// that is continuously fuzzed upstream: the framework's readers hang or misread on malformed headers.
// Every call is on one thread; an instance is never shared.
class InputAudio
{
  public:
    static constexpr int maxChannels = 64;
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 384000;

    InputAudio();
    ~InputAudio();
    InputAudio(const InputAudio&) = delete;
    InputAudio& operator=(const InputAudio&) = delete;

    // Opens a file ("-": all of standard input). False with a one-line reason the file can't be used.
    bool open(const juce::String& path, juce::String& error);
    // Opens a recording held in memory (standard input, the fuzz target).
    bool openMemory(juce::MemoryBlock bytes, juce::String& error);

    // Chooses the channel that readMono delivers: "" picks the louder of the first two channels, "left",
    // "right", "mix" (the mean of all) or a 1-based number. False with a one-line reason.
    bool chooseChannel(const juce::String& choice, juce::String& error);
    // How the tracked signal was taken from the file, for the user ("left (louder)", "mix of 2").
    juce::String channelDescription() const { return channelText; }

    // Reads up to `count` frames of the chosen channel from the current position; returns how many were
    // read (fewer only at the end of the audio).
    int readMono(float* destination, int count);
    // Back to the first frame.
    bool rewind();

    int sampleRate = 0;
    int numChannels = 0;
    // Frames the decoder reports; the real number is what readMono delivers.
    int64_t numFrames = 0;
    // Bit depth to keep when the rendered audio is written; 32 with isFloat for floating-point input.
    int bitsPerSample = 16;
    bool isFloat = false;
    // Problems that don't stop the conversion, one line each ("the file is truncated: ...").
    juce::StringArray warnings;

    struct Decoder;

  private:
    bool openStream(std::unique_ptr<juce::InputStream> stream, juce::String& error);

    std::unique_ptr<Decoder> decoder;
    // -1: the mean of every channel.
    int channel = 0;
    juce::String channelText;
    std::vector<float> interleaved;
};

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace StallWatch
{
class Slot;
}

// One input recording, read through libsndfile. A WAV (RIFF, RF64) or AIFF/AIFC file's chunks are walked
// here first, every size checked against the bytes that remain, and the decoder only sees a clean
// copy of the header (the format chunk and the data) spliced onto the file's audio data; other formats
// (FLAC, Ogg, MP3, ...) go to libsndfile as they are and are bounded by what it decodes. A watchdog ends
// the process when a decoder call makes no progress for stallSeconds (see StallWatch).
// Every call is on one thread; an instance is never shared.
class InputAudio
{
  public:
    static constexpr int maxChannels = 64;
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 384000;
    // Standard input, a named pipe or a process substitution is held in memory (the decoder needs to
    // seek), up to this many bytes.
    static constexpr int64_t maxStandardInputBytes = int64_t(2) << 30;
    static constexpr int maxChunks = 4096;
    // A declared length beyond this many frames per byte of the file is not believed.
    static constexpr int64_t maxFramesPerByte = 100000;
    // A decoder call that reads nothing new for this long is taken to hang.
    static constexpr int stallSeconds = 5;

    InputAudio();
    ~InputAudio();
    InputAudio(const InputAudio&) = delete;
    InputAudio& operator=(const InputAudio&) = delete;

    // Call first thing in main(), before anything opens a file: notes whether standard input is closed
    // and keeps descriptor 0 from being reused by another file.
    static void checkStandardInput();

    // Opens a file ("-": all of standard input; a pipe is read whole as standard input is). False with a
    // one-line reason the file can't be used.
    bool open(const juce::String& path, juce::String& error);
    // Opens a recording held in memory (standard input, the fuzz target).
    bool openMemory(juce::MemoryBlock bytes, juce::String& error);
    // Opens a recording from any stream that knows its length and can seek.
    bool openStream(std::unique_ptr<juce::InputStream> stream, juce::String& error);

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
    // Frames the header declares, 0 when it does not say or says more than the file could hold; the
    // real number is what readMono delivers.
    int64_t numFrames = 0;
    // The file ends before its audio does: an Ogg stream without its last page, or a stream the
    // decoder found broken off where readMono stopped.
    bool cutShort = false;
    // Bit depth to keep when the rendered audio is written; 32 with isFloat for floating-point input.
    int bitsPerSample = 16;
    bool isFloat = false;
    // Problems that don't stop the conversion, one line each ("the file is truncated: ...").
    juce::StringArray warnings;
    // Samples read so far that were NaN or infinite; readMono delivers them as 0.
    int64_t nonFiniteSamples = 0;
    // Samples read so far beyond full scale, which readMono delivers clipped to it, and the largest.
    int64_t clippedSamples = 0;
    float largestMagnitude = 0.0f;
    // The largest magnitude readMono has delivered.
    float peak = 0.0f;
    // What the decoder printed on the way, in the converter's words, each line once.
    juce::StringArray decoderWarnings;

    struct Decoder;

  private:
    class DecoderCall;

    // `fromPipe`: the bytes came from standard input or a pipe, whose writer could not fill in lengths.
    bool openStream(std::unique_ptr<juce::InputStream> stream, bool fromPipe, juce::String& error);

    int sanitise(float* samples, int count);

    std::unique_ptr<Decoder> decoder;
    // -1: the mean of every channel.
    int channel = 0;
    juce::String channelText;
    std::unique_ptr<StallWatch::Slot> watch;
    std::vector<float> interleaved;
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Runs the ludra-convert program of this build and gives tests a scratch
// folder and WAV files of generated signals.
namespace convertrun
{
struct Result
{
    int status;
    juce::String output; // standard output and error together, unless asked otherwise
};

inline Result convert(const juce::StringArray& args,
                      int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    juce::ChildProcess process;
    juce::StringArray command{LUDRA_CONVERT_PATH};
    command.addArray(args);
    if (!process.start(command, streams))
        return {-1, "could not start"};
    const auto text = process.readAllProcessOutput();
    // The exit code is only reliable once the child has been reaped.
    process.waitForProcessToFinish(60000);
    return {int(process.getExitCode()), text};
}

// Runs the program with a deadline: a run still going after `timeoutMs` is killed and reported with
// status -2, so a hang fails the test instead of stalling it. For runs that print little.
inline Result convertWithin(const juce::StringArray& args, int timeoutMs)
{
    juce::ChildProcess process;
    juce::StringArray command{LUDRA_CONVERT_PATH};
    command.addArray(args);
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "could not start"};
    if (!process.waitForProcessToFinish(timeoutMs))
    {
        process.kill();
        return {-2, "still running after " + juce::String(timeoutMs) + " ms"};
    }
    const auto text = process.readAllProcessOutput();
    return {int(process.getExitCode()), text};
}

// Runs a shell command line in which $CONVERT names the program; for pipes and redirections.
inline Result shell(const juce::String& commandLine)
{
    juce::ChildProcess process;
    const auto line = "CONVERT='" + juce::String(LUDRA_CONVERT_PATH) + "'; " + commandLine;
    if (!process.start(juce::StringArray{"/bin/sh", "-c", line},
                       juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "could not start"};
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    return {int(process.getExitCode()), text};
}

// A path quoted for the shell.
inline juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName().replace("'", "'\\''") + "'";
}

struct TempFolder
{
    juce::TemporaryFile dir;
    TempFolder() { dir.getFile().createDirectory(); }
    ~TempFolder() { dir.getFile().deleteRecursively(); }
    juce::File operator/(const char* name) const { return dir.getFile().getChildFile(name); }
};

// Writes `samples` to every channel of a 24-bit WAV file; false on failure.
inline bool writeWav(const juce::File& file, const std::vector<float>& samples, int rate, int channels = 1)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, unsigned(channels), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer(channels, int(samples.size()));
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom(c, 0, samples.data(), int(samples.size()));
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}
} // namespace convertrun

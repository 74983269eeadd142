#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Pieces of the end-to-end run of the application on a JACK server.
namespace e2e
{
struct Phrase
{
    std::vector<int> notes;
    double noteSeconds = 0.7;
    double gapSeconds = 0.5;
    double leadSeconds = 0.5;
    int sampleRate = 48000;

    juce::int64 onset(size_t index) const
    {
        // Each piece is as long as the signal generator makes it.
        const auto samples = [this](double seconds) { return juce::int64(size_t(seconds * sampleRate)); };
        return samples(leadSeconds) + juce::int64(index) * (samples(noteSeconds) + samples(gapSeconds));
    }
};

Phrase standardPhrase();

bool writeWav(const juce::File& file, const std::vector<std::vector<float>>& channels, int sampleRate);
std::vector<std::vector<float>> readWav(const juce::File& file, double& sampleRate);

// Plays `input` into a client's first input port and records its outputs, sample-aligned with
// the input, each step bounded. Returns the exit status: 0, 1 on a failure,
// jacksteps::serverStalled when the server ran no period for a while.
int playAndCapture(const std::vector<float>& input, const juce::String& client, double tailSeconds,
                   std::vector<std::vector<float>>& captured, int& period);

// A stand-in for the application: its ports in_1, out_1 and out_2 exist `delaySeconds` before it
// activates, as a starting application's do; then it passes its input to both outputs for
// `lifeSeconds`.
int lateClient(const juce::String& name, double delaySeconds, double lifeSeconds);

// The framework looks the close request's atoms up once, without creating
// them; a desktop's window manager has made them, a bare Xvfb has not.
bool prepareDisplay();

// Sends the window-manager close request to top-level windows of that title;
// prints each one's position. Returns how many were found.
int closeWindows(const juce::String& title);

// A processor state (base64, as the standalone properties store it) with some
// parameters set in their own units.
juce::String stateWith(const std::vector<std::pair<juce::String, float>>& settings);
} // namespace e2e

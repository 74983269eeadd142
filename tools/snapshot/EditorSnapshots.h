#pragma once

#include "ui/LudraAudioProcessorEditor.h"

#include <vector>

// Renders the editor without a display: the processor runs over a recording block by block while the
// main view's timer is ticked every 50 ms of audio, so the graphs and the note viewer show what was
// played; then each view is drawn into an image.
namespace EditorSnapshots
{
struct View
{
    const char* fileName;
    const char* description;
    int mainView;
    int conversionPage; // -1 leaves the page as it is
    bool peakWarning;
    int midiView = 0; // the MIDI panel's view
    bool presetPopUp = false;
};

// Every image ludra-snapshot writes, in order.
const std::vector<View>& views();

// Reads an audio file into `samples` (first channel) and its rate; false when it can't be read.
bool readRecording(const juce::File& file, std::vector<float>& samples, double& sampleRate);

// Runs `samples` through the processor in blocks, ticking the main view's timer every 50 ms of audio.
void feed(LudraAudioProcessor& processor, MainWindow& mainWindow, const std::vector<float>& samples,
          double sampleRate, int blockSize = 512);

// Shows the view (menu, page, pop-up) and draws the whole editor at its own size.
juce::Image render(LudraAudioProcessorEditor& editor, const View& view);

// Writes one PNG per view into the folder; false with a message on the first failure.
bool writeAll(LudraAudioProcessorEditor& editor, const juce::File& folder, juce::String& error);

// The build shown on the ABOUT view of the pictures, so they do not change with every commit.
inline const char* const pictureBuild = "00000000";
// How much of the example phrase the README's pictures show.
inline constexpr double pictureSeconds = 4.3;

// What ludra-snapshot does: a processor as the application makes it (with the plug-in host, so the
// SYNTH view shows its "External" part), the recording's first `seconds` (all for 0 or less) run
// through it, then every view written into the folder. Presets are read below the home folder.
bool drawAll(const juce::File& recording, double seconds, const juce::File& folder, juce::String& error);
} // namespace EditorSnapshots

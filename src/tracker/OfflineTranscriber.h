#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Turns a whole recording of one instrument into notes, looking ahead as far as it needs: a file
// converter is not bound by the live tracker's latency. Attacks come from a spectral-flux onset
// function whose peaks are picked against their surroundings, each pitch from a difference function
// (YIN) over the note's steady start, legato changes from steps in the pitch curve, and each onset
// is then moved to the attack's rise in the waveform itself.
//
// Memory grows with the file (a few frames of analysis per 6 ms); the input is only read.
class OfflineTranscriber
{
  public:
    struct Note
    {
        int64_t onset = 0;  // sample of the attack
        int64_t offset = 0; // sample of the release
        int note = 0;       // MIDI note
        // Mean magnitude of the first 20 ms of the attack (full scale 1).
        float attackLevel = 0.0f;
        // The pitch curve while the note sounds: sample and deviation from the note in semitones.
        std::vector<std::pair<int64_t, float>> pitch;
    };

    struct Settings
    {
        float lowestHz = 38.0f;
        float highestHz = 1400.0f;
    };

    OfflineTranscriber() = default;
    explicit OfflineTranscriber(const Settings& s) : settings(s) {}

    std::vector<Note> transcribe(const float* samples, int64_t count, int sampleRate) const;

  private:
    Settings settings;
};

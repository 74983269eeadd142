#pragma once

// The tracker's defaults, in one place: the tracker's settings, the engine's parameters, the
// calibration's fallback and the converter all start from these.
struct TrackerDefaults
{
    // Input level that reads as 0 dB (linear).
    static constexpr float gain = 0.23f;
    // How long the weaker periodicity rule waits after an onset.
    static constexpr float triggerDelayMs = 8.0f;
    static constexpr double triggerDelaySeconds = 0.008;
    // The level a note must pass to start, and the span above it that velocity covers.
    static constexpr float noteOnThresholdDb = -30.2f;
    static constexpr float velocityRangeDb = 25.0f;
};

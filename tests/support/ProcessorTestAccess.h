/*
 * Static accessors that hand out the processor's private members; the reference-returning ones
 * dereference the member without a null check, so the member must exist at the time of the call.
 */
#pragma once

#include "engine/LudraAudioProcessor.h"
#include "midi/MIDI_Backend.h"
#include "midi/PercussionState.h"
#include "midi/TriggerState.h"
#include "sampler/InternalSampler.h"
#include "tracker/NoteTracker.h"

// The processor's internals, for tests only. Read the tracker only while no
// block runs.
struct ProcessorTestAccess
{
    static const NoteTracker* tracker(const LudraAudioProcessor& p) { return p.tracker.get(); }
    static PercussionState& percussion(LudraAudioProcessor& p) { return *p.percussion; }
    static TriggerState& triggers(LudraAudioProcessor& p) { return *p.triggers; }
    static MIDI_Backend& midiBackend(LudraAudioProcessor& p) { return *p.midiBackend; }
    static AutoSetup& calibration(LudraAudioProcessor& p) { return *p.calibration; }
    // Reports only whether a spare tracker is present at the moment of the atomic load.
    static bool hasSpareTracker(const LudraAudioProcessor& p) { return p.spareTracker.load() != nullptr; }
    static std::atomic<float>& inputPeak(LudraAudioProcessor& p) { return p.inputPeak; }
    static void setCurrentPresetSlot(LudraAudioProcessor& p, int slot) { p.currentPresetSlot.store(slot); }
};

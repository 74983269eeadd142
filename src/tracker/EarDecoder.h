#pragma once

#include "tracker/EarLayout.h"

// Turns the network's outputs, hop by hop, into note decisions: a note starts where the onset output
// fires and a note is named with confidence (waiting a few hops for low notes to be named), changes
// when another note holds without an attack (a slur or slide), starts without an attack when a note
// holds long enough (a bow or breath fading in), and ends when "no note" holds.
class EarDecoder
{
  public:
    // Chosen on the training data's held-out clips (ludra_tracker_eval's ear.* settings).
    struct Tuning
    {
        float onset = 0.6f;        // onset probability that marks an attack
        float onsetRelease = 0.1f; // ... and below which it re-arms
        int waitHops = 8;          // how long an attack waits for its note to be named
        float named = 0.6f;        // note probability that names an attack's note
        float change = 0.5f;       // note probability that changes the sounding note without an attack
        int changeHops = 2;
        float start = 0.25f; // note probability that starts a note without an attack
        int startHops = 2;
        float release = 0.9f; // "no note" probability that ends the sounding note
        int releaseHops = 6;
    };

    enum class Action
    {
        None,
        Start, // ends the sounding note, if any, and starts note()
        Stop
    };

    void reset();
    void setTuning(const Tuning& t) { tuning = t; }

    // One hop's logits (onset, "no note", then the notes).
    Action step(const float* logits);

    // The note of the last Start, as MIDI.
    int note() const { return current; }
    // Probability of the most likely note in the last hop.
    float confidence() const { return bestProbability; }
    // Whether an attack is waiting for its note; an owner that declines a Start may keep it waiting.
    bool waiting() const { return pendingHops > 0; }
    // Hops from the attack (the onset firing, or the first hop of a note that held) to the last Start.
    int attackHops() const { return startedAfter; }
    // The owner declined the last Start (too quiet): the note does not sound.
    void declineStart();

  private:
    Tuning tuning;
    int current = -1;
    int pendingHops = 0;
    bool onsetHigh = false;
    int candidate = -1;
    int candidateHops = 0;
    int releaseCount = 0;
    float bestProbability = 0.0f;
    int previous = -1;
    int declinedPending = 0;
    int startedAfter = 0;
};

/*
 * Turns the network's logits into note starts and stops, one hop per step() call, with all state
 * carried between calls. A sigmoid onset output arms a short wait in which a confidently named
 * note starts at once. Outside that wait, a note must hold for several hops to start or change,
 * and "no note" must hold to end it. declineStart() undoes the last Start from what step() saved
 * before deciding.
 */
#include "tracker/EarDecoder.h"

#include <algorithm>
#include <cmath>

void EarDecoder::reset()
{
    current = -1;
    pendingHops = 0;
    onsetHigh = false;
    candidate = -1;
    candidateHops = 0;
    releaseCount = 0;
    bestProbability = 0.0f;
    previous = -1;
    declinedPending = 0;
    startedAfter = 0;
}

void EarDecoder::declineStart()
{
    current = previous;
    pendingHops = declinedPending;
}

EarDecoder::Action EarDecoder::step(const float* logits)
{
    // Onset probability is the sigmoid of the first logit; the rest are class logits.
    const float onset = 1.0f / (1.0f + std::exp(-logits[0]));
    // Softmax over "no note" and the notes.
    const float* classes = logits + 1;
    const float noneLogit = classes[0];
    int best = 0;
    // classes[0] is "no note", and note i is classes[1 + i].
    for (int i = 1; i < ear::kNumNotes; ++i)
        if (classes[1 + i] > classes[1 + best])
            best = i;
    const float bestLogit = classes[1 + best];
    // Subtracting the largest logit keeps exp from overflowing; the largest is either "no note" or
    // the best note.
    const float top = std::max(noneLogit, bestLogit);
    float sum = 0.0f;
    for (int i = 0; i <= ear::kNumNotes; ++i)
        sum += std::exp(classes[i] - top);
    const float none = std::exp(noneLogit - top) / sum;
    const float probability = std::exp(bestLogit - top) / sum;
    const int bestNote = ear::kLowestNote + best;
    bestProbability = probability;

    // Re-armed only below both thresholds, so an output that hovers between them fires once.
    if (onset < std::min(tuning.onsetRelease, tuning.onset))
        onsetHigh = false;
    // A rising onset (re)starts the wait, even during a sounding note.
    if (onset >= tuning.onset && !onsetHigh)
    {
        onsetHigh = true;
        pendingHops = tuning.waitHops;
    }

    // Saved so declineStart() can restore the note that sounded before this hop.
    previous = current;
    if (pendingHops > 0)
    {
        --pendingHops;
        if (probability >= tuning.named && probability > none)
        {
            // Keeps the rest of the wait for a declined Start. With waitHops 8, a Start in the
            // first waiting hop leaves pendingHops 7 and startedAfter 0.
            declinedPending = pendingHops;
            startedAfter = tuning.waitHops - 1 - pendingHops;
            pendingHops = 0;
            current = bestNote;
            candidateHops = 0;
            releaseCount = 0;
            return Action::Start;
        }
        // While waiting, no stop or change is decided.
        return Action::None;
    }

    if (current >= 0)
    {
        // Counts consecutive hops of confident silence; with releaseHops 6, the sixth in a row
        // stops the note.
        releaseCount = none >= tuning.release ? releaseCount + 1 : 0;
        if (releaseCount >= tuning.releaseHops)
        {
            current = -1;
            candidateHops = 0;
            return Action::Stop;
        }
    }
    const bool other = bestNote != current && probability > none;
    const float needed = current >= 0 ? tuning.change : tuning.start;
    const int hops = current >= 0 ? tuning.changeHops : tuning.startHops;
    if (other && probability >= needed)
    {
        // A different candidate restarts the count at 1, so only the same note held on consecutive
        // hops starts.
        candidateHops = bestNote == candidate ? candidateHops + 1 : 1;
        candidate = bestNote;
        if (candidateHops >= hops)
        {
            declinedPending = 0;
            // Counts back to the first hop of the hold; nothing is left waiting if this Start is
            // declined.
            startedAfter = hops - 1;
            current = bestNote;
            candidateHops = 0;
            releaseCount = 0;
            return Action::Start;
        }
    }
    else
    {
        candidateHops = 0;
    }
    return Action::None;
}

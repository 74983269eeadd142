/*
 * Renders one note of a sample zone by stepping a fractional read position through the zone's
 * buffer. The rate is fixed in startNote, and the pitch wheel then moves it between two
 * precomputed ratios. Each output sample is linearly interpolated, scaled by velocity and a linear
 * envelope, and added into the output. The note ends when the release level reaches zero or the
 * position passes the recording's end.
 */
#include "sampler/LudraSamplerVoice.h"

#include "sampler/LudraSamplerSound.h"

#include <cmath>

LudraSamplerVoice::LudraSamplerVoice() = default;

LudraSamplerVoice::~LudraSamplerVoice() = default;

bool LudraSamplerVoice::canPlaySound(juce::SynthesiserSound* sound)
{
    return dynamic_cast<const LudraSamplerSound*>(sound) != nullptr;
}

void LudraSamplerVoice::startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int)
{
    const auto* sound = dynamic_cast<const LudraSamplerSound*>(s);
    if (sound == nullptr)
        return;

    const double playbackRate = getSampleRate();
    // A playback rate of 0 gives ratio 0, which renderNextBlock treats as a note that cannot
    // advance, and ends.
    const double rateRatio = playbackRate > 0.0 ? sound->getSourceSampleRate() / playbackRate : 0.0;
    const int offset = sound->semitonesFor(midiNoteNumber);
    // Example: source at 48000 Hz, output at 44100 Hz, 4 semitones up gives 2^(4/12) × 48000/44100
    // ≈ 1.26 × 1.088 ≈ 1.37 source samples per output sample.
    centreRatio = std::pow(2.0, offset / 12.0) * rateRatio;
    pitchRatio = centreRatio;
    ratioUp = std::pow(2.0, (offset + 2) / 12.0) * rateRatio;
    ratioDown = std::pow(2.0, (offset - 2) / 12.0) * rateRatio;
    sourcePosition = 0.0;
    leftGain = velocity;
    rightGain = velocity;

    const int attackSamples = sound->getAttackSamples();
    if (attackSamples > 0)
    {
        inAttack = true;
        level = 0.0f;
        // The step scales with the pitch ratio, so the attack covers the same stretch of the
        // recording at any pitch: 441 attack samples at ratio 2 take about 221 output samples.
        attackStep = static_cast<float>(pitchRatio / attackSamples);
    }
    else
    {
        inAttack = false;
        level = 1.0f;
        attackStep = 0.0f;
    }
    const int releaseSamples = sound->getReleaseSamples();
    // With no release, the step of -1 ends the note on the first released sample.
    releaseStep = releaseSamples > 0 ? static_cast<float>(-pitchRatio / releaseSamples) : -1.0f;
    inRelease = false;
}

void LudraSamplerVoice::stopNote(float, bool allowTailOff)
{
    if (allowTailOff)
    {
        inAttack = false;
        inRelease = true;
    }
    else
    {
        endNote();
    }
}

void LudraSamplerVoice::endNote()
{
    inAttack = false;
    inRelease = false;
    clearCurrentNote();
}

void LudraSamplerVoice::pitchWheelMoved(int newPitchWheelValue)
{
    if (!pitchWheelEnabled)
        return;
    // Maps 0..16383 to -1..just under +1. The ratio moves linearly toward ratioUp or ratioDown,
    // not in semitones, so 16383 lands just short of two semitones up.
    const double d = (newPitchWheelValue - 8192) / 8192.0;
    if (d > 0.0)
        pitchRatio = centreRatio + d * (ratioUp - centreRatio);
    else
        pitchRatio = centreRatio + d * (centreRatio - ratioDown);
}

void LudraSamplerVoice::controllerMoved(int, int) {}

void LudraSamplerVoice::renderNextBlock(juce::AudioBuffer<float>& outputBuffer, int startSample,
                                        int numSamples)
{
    const auto* sound = dynamic_cast<const LudraSamplerSound*>(getCurrentlyPlayingSound().get());
    if (sound == nullptr)
        return;

    // A silent zone, or a rate that cannot advance, would hold the voice forever.
    const int length = sound->getLength();
    if (length <= 0 || !(pitchRatio > 0.0))
    {
        endNote();
        return;
    }

    const auto& data = sound->getAudioData();
    const float* inL = data.getReadPointer(0);
    const float* inR = data.getNumChannels() > 1 ? data.getReadPointer(1) : nullptr;
    if (outputBuffer.getNumChannels() < 1)
        return;
    float* outL = outputBuffer.getWritePointer(0, startSample);
    float* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer(1, startSample) : nullptr;

    while (--numSamples >= 0)
    {
        // A position is read only while it is at most length, so pos + 1 stays inside the four
        // zero samples past the end.
        const auto pos = static_cast<int>(sourcePosition);
        const auto alpha = static_cast<float>(sourcePosition - pos);
        const float invAlpha = 1.0f - alpha;

        float l = inL[pos] * invAlpha + inL[pos + 1] * alpha;
        float r = inR != nullptr ? inR[pos] * invAlpha + inR[pos + 1] * alpha : l;
        l *= leftGain;
        r *= rightGain;

        if (inAttack)
        {
            l *= level;
            r *= level;
            level += attackStep;
            if (level >= 1.0f)
            {
                level = 1.0f;
                inAttack = false;
            }
        }
        else if (inRelease)
        {
            l *= level;
            r *= level;
            level += releaseStep;
            if (level <= 0.0f)
            {
                endNote();
                return;
            }
        }

        // A single output channel gets the average of both sides.
        if (outR != nullptr)
        {
            *outL++ += l;
            *outR++ += r;
        }
        else
        {
            *outL++ += (l + r) * 0.5f;
        }

        sourcePosition += pitchRatio;
        if (sourcePosition > length)
        {
            endNote();
            return;
        }
    }
}

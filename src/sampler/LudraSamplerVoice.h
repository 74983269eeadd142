/*
 * Declares a voice that plays one sound by linear interpolation. startNote fixes the pitch ratios
 * that pitchWheelMoved moves between, and renderNextBlock advances the read position and envelope
 * level until the note ends.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Plays a LudraSamplerSound by linear interpolation at the note's pitch, with
// a linear attack and release, and bends it two semitones each way.
class LudraSamplerVoice : public juce::SynthesiserVoice
{
  public:
    LudraSamplerVoice();
    ~LudraSamplerVoice() override;

    bool canPlaySound(juce::SynthesiserSound* sound) override;
    void startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                   int currentPitchWheelPosition) override;
    void stopNote(float velocity, bool allowTailOff) override;
    void pitchWheelMoved(int newPitchWheelValue) override;
    void controllerMoved(int controllerNumber, int newControllerValue) override;
    void renderNextBlock(juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    double getPitchRatio() const noexcept { return pitchRatio; }

  private:
    void endNote();

    // Source samples advanced per output sample; it moves between ratioDown and ratioUp, which
    // startNote sets along with centreRatio.
    double pitchRatio = 0.0;
    double ratioUp = 0.0;
    double ratioDown = 0.0;
    double centreRatio = 0.0;
    double sourcePosition = 0.0;
    float leftGain = 0.0f, rightGain = 0.0f;
    // Envelope gain from 0 to 1; a release starts from wherever the attack left it.
    float level = 0.0f;
    float attackStep = 0.0f;
    float releaseStep = 0.0f;
    bool inAttack = false, inRelease = false;
    bool pitchWheelEnabled = true;

    JUCE_LEAK_DETECTOR(LudraSamplerVoice)
};

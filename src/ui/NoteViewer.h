#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the name and octave of the last note played ("A2", middle C is "C4") and, while it sounds, how
// far the played pitch lies from it in cents, as a tuner does; or "CC" and the number sent while the
// note trigger is armed or has just fired. Fed by the main view's timer; it never reads the audio
// thread itself.
class NoteViewer : public juce::Component, public juce::ChangeBroadcaster
{
  public:
    // What the feed remembers between ticks.
    struct Feed
    {
        int lastVelocity = 0;
        int lastNote = 0;
        int noteOffTicks = 0;
    };

    // Ticks of zero velocity after which the name is cleared (the clearing tick is the seventh).
    static constexpr int silentTicks = 6;

    NoteViewer();

    // Pitch-class name of a MIDI note, "C" to "B".
    static juce::String noteName(int note);
    // Name and octave, "C-1" to "G9".
    static juce::String noteNameWithOctave(int note);
    // "+12 cents", "-3 cents", "0 cents"; empty for NaN.
    static juce::String centsText(float cents);

    // One tick of the feed: the trigger's mode (0 idle, 1 armed, 2 fired) and last number sent,
    // then the last note and velocity sent.
    void showTrigger(int mode, int lastSent);
    void showNote(Feed& feed, int note, int velocity);
    // The tracker's distance from the note, shown while a note is shown (NaN: none).
    void showCents(float cents);

    juce::String getNoteText() const { return noteText; }
    juce::String getCentsText() const { return shownCents; }
    bool isInCcMode() const { return ccMode; }
    int getCcValue() const { return ccValue; }

    void paint(juce::Graphics& g) override;
    void resized() override {}

  private:
    juce::String noteText{"--"};
    juce::String shownCents;
    bool ccMode = false;
    int ccValue = -1;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the name and octave of the last note played ("A2", middle C is "C4"), which stays after it
// ended, and while it sounds how far the played pitch lies from it in cents, as a tuner does; beside
// it the note sent when transposition or auto tune made that another ("sent B2"). Or "CC" and the
// number sent while the note trigger is armed or has just fired. Fed by the main view's timer; it
// never reads the audio thread itself.
class NoteViewer : public juce::Component, public juce::ChangeBroadcaster
{
  public:
    // What the feed remembers between ticks.
    struct Feed
    {
        int lastVelocity = 0;
        int lastNote = 0;
    };

    NoteViewer();

    // Pitch-class name of a MIDI note, "C" to "B".
    static juce::String noteName(int note);
    // Name and octave, "C-1" to "G9".
    static juce::String noteNameWithOctave(int note);
    // "+12 cents", "-3 cents", "0 cents"; empty for NaN.
    static juce::String centsText(float cents);

    // One tick of the feed: the trigger's mode (0 idle, 1 armed, 2 fired) and last number sent,
    // then the last note as played, the last velocity and the last note as sent (-1: not known).
    void showTrigger(int mode, int lastSent);
    void showNote(Feed& feed, int note, int velocity, int sentNote = -1);
    // The tracker's distance from the note, shown while a note is shown (NaN: none).
    void showCents(float cents);

    juce::String getNoteText() const { return noteText; }
    juce::String getCentsText() const { return shownCents; }
    juce::String getSentText() const { return sentText; }
    bool isInCcMode() const { return ccMode; }
    int getCcValue() const { return ccValue; }

    void paint(juce::Graphics& g) override;
    void resized() override {}

  private:
    juce::String noteText{"--"};
    juce::String shownCents;
    int shownNote = -1;
    juce::String sentText;
    bool ccMode = false;
    int ccValue = -1;
};

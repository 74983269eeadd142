#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the name of the last note played, or "CC" and the number sent while the note trigger is
// armed or has just fired. Fed by the main view's timer; it never reads the audio thread itself.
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

    // One tick of the feed: the trigger's mode (0 idle, 1 armed, 2 fired) and last number sent,
    // then the last note and velocity sent.
    void showTrigger(int mode, int lastSent);
    void showNote(Feed& feed, int note, int velocity);

    juce::String getNoteText() const { return noteText; }
    bool isInCcMode() const { return ccMode; }
    int getCcValue() const { return ccValue; }

    void paint(juce::Graphics& g) override;
    void resized() override {}

  private:
    juce::String noteText{"--"};
    bool ccMode = false;
    int ccValue = -1;
};

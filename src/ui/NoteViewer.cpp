#include "ui/NoteViewer.h"

#include "ui/ludra_lookandfeel.h"

NoteViewer::NoteViewer() = default;

juce::String NoteViewer::noteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[((note % 12) + 12) % 12];
}

void NoteViewer::showTrigger(int mode, int lastSent)
{
    const bool active = mode == 1 || mode == 2;
    if (active != ccMode)
    {
        ccMode = active;
        if (!active)
            ccValue = -1;
        repaint();
    }
    if (mode == 2 && lastSent != ccValue)
    {
        ccValue = lastSent;
        repaint();
    }
    else if (mode != 2 && active && ccValue != -1)
    {
        ccValue = -1;
        repaint();
    }
}

void NoteViewer::showNote(Feed& feed, int note, int velocity)
{
    if (velocity == feed.lastVelocity)
    {
        if (note < 21 || velocity == 0 || note == feed.lastNote)
            return;
    }
    else if (velocity != 0)
    {
        if (note < 21)
            return;
    }
    else
    {
        if (feed.noteOffTicks < silentTicks)
        {
            ++feed.noteOffTicks;
            return;
        }
        feed.noteOffTicks = 0;
        noteText = "--";
        repaint();
        feed.lastVelocity = velocity;
        feed.lastNote = note;
        return;
    }
    feed.noteOffTicks = 0;
    noteText = noteName(note);
    repaint();
    feed.lastVelocity = velocity;
    feed.lastNote = note;
}

void NoteViewer::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(ccMode ? juce::Colour(ludra_lookandfeel::accent) : juce::Colours::white);
    g.setFont(ludra_lookandfeel::font(45.0f));
    g.drawText(ccMode ? "CC" : "Note", juce::Rectangle<int>(0, 0, w, 40),
               juce::Justification::horizontallyCentred, true);

    juce::String big = noteText;
    if (ccMode)
        big = ccValue < 0 ? juce::String("--") : juce::String(ccValue);
    g.setFont(ludra_lookandfeel::font(150.0f));
    g.drawText(big,
               juce::Rectangle<int>(0, h / 7, w,
                                    static_cast<int>(static_cast<float>(h) - 0.125f * static_cast<float>(h))),
               juce::Justification::horizontallyCentred, true);
}

/*
 * Turns the numbers the main view's timer passes in each tick into the texts this viewer draws,
 * and repaints only when a text or the mode actually changes. showNote sets noteText and
 * shownNote, and both showCents and the sent line depend on them: until a first note has been
 * shown, the cents and the sent line stay empty. showTrigger switches between note mode and CC
 * mode, and paint draws whichever mode is stored.
 */
#include "ui/NoteViewer.h"

#include "ui/ludra_lookandfeel.h"

#include <cmath>

NoteViewer::NoteViewer() = default;

juce::String NoteViewer::noteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The second modulo brings negative notes into 0..11: -1 % 12 is -1 in C++, then +12 gives 11,
    // so "B".
    return names[((note % 12) + 12) % 12];
}

juce::String NoteViewer::noteNameWithOctave(int note)
{
    // The division rounds down for negative notes too: -1 gives (-12)/12 - 1 = -2, so "B-2"; 60
    // gives 5 - 1 = 4, so "C4".
    const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    return noteName(note) + juce::String(octave);
}

juce::String NoteViewer::centsText(float cents)
{
    if (std::isnan(cents))
        return {};
    const int whole = juce::roundToInt(cents);
    // Only positive values get a "+"; negatives carry their own minus sign, so 11.6 gives "+12
    // cents", -2.4 gives "-2 cents" and 0.3 gives "0 cents".
    return (whole > 0 ? "+" : "") + juce::String(whole) + " cents";
}

void NoteViewer::showCents(float cents)
{
    // noteText is "--" only before the first note has been shown, since showNote only ever writes
    // note names into it.
    const auto text = noteText == "--" ? juce::String() : centsText(cents);
    if (text != shownCents)
    {
        shownCents = text;
        repaint();
    }
}

void NoteViewer::showTrigger(int mode, int lastSent)
{
    const bool active = mode == 1 || mode == 2;
    if (active != ccMode)
    {
        // Modes 1 and 2 both mean CC mode; leaving it drops the number, so the next entry starts
        // from "--".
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

void NoteViewer::showNote(Feed& feed, int note, int velocity, int sentNote)
{
    // Notes below 21 are never shown. A release (velocity 0) resets lastVelocity to 0, so striking
    // the same note again at the same velocity still counts as new.
    const bool newNote =
        velocity != 0 && note >= 21 && (velocity != feed.lastVelocity || note != feed.lastNote);
    // A note that ended keeps its name: the last note played stays until the next.
    if (velocity == 0 || newNote)
    {
        feed.lastVelocity = velocity;
        if (newNote)
            feed.lastNote = note;
    }
    if (newNote)
    {
        noteText = noteNameWithOctave(note);
        shownNote = note;
        repaint();
    }
    // With note 45 ("A2") shown and sentNote 47, this gives "sent B2"; an unknown sentNote (-1) or
    // one equal to the shown note gives an empty line.
    const auto sent = shownNote >= 0 && sentNote >= 0 && sentNote != shownNote
                          ? "sent " + noteNameWithOctave(sentNote)
                          : juce::String();
    if (sent != sentText)
    {
        sentText = sent;
        repaint();
    }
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
    // The octave makes names wider: squeezed, never cut.
    const int centsHeight = 34;
    // The cents row is always reserved, even when empty. With h = 280 and a sent line, the big
    // text gets 280 - 40 - 34 - 26 = 180 px, starting at y 40.
    const int sentHeight = !ccMode && sentText.isNotEmpty() ? 26 : 0;
    g.setFont(ludra_lookandfeel::font(120.0f));
    g.drawFittedText(big, juce::Rectangle<int>(0, h / 7, w, h - h / 7 - centsHeight - sentHeight),
                     juce::Justification::centred, 1, 0.6f);
    if (sentHeight > 0)
    {
        g.setColour(juce::Colour(ludra_lookandfeel::accent));
        g.setFont(ludra_lookandfeel::font(24.0f));
        g.drawText(sentText, juce::Rectangle<int>(0, h - centsHeight - sentHeight, w, sentHeight),
                   juce::Justification::centred, true);
    }
    // Cents are hidden in CC mode, because the number sent takes their place.
    if (!ccMode && shownCents.isNotEmpty())
    {
        g.setColour(juce::Colour(ludra_lookandfeel::lightGrey));
        g.setFont(ludra_lookandfeel::font(30.0f));
        g.drawText(shownCents, juce::Rectangle<int>(0, h - centsHeight, w, centsHeight),
                   juce::Justification::centred, true);
    }
}

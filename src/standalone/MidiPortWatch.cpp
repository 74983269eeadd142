/*
 * Polls the chosen MIDI output. missing holds the name last reported lost, so each loss is
 * reported once, and each return is reported once after the port has reopened.
 */
#include "standalone/MidiPortWatch.h"

MidiPortWatch::MidiPortWatch(Port portToWatch, Notify notifyUser, int intervalMs)
    : port(std::move(portToWatch)), notify(std::move(notifyUser))
{
    startTimer(intervalMs);
}

MidiPortWatch::~MidiPortWatch()
{
    stopTimer();
}

juce::String MidiPortWatch::lostMessage(const juce::String& name)
{
    return "The MIDI output \"" + name + "\" is gone; the notes go there again when it returns.";
}

juce::String MidiPortWatch::backMessage(const juce::String& name)
{
    return "The MIDI output \"" + name + "\" is back.";
}

void MidiPortWatch::check()
{
    const auto chosen = port.chosen();
    if (chosen.isEmpty())
    {
        missing.clear();
        return;
    }
    if (port.list().contains(chosen))
    {
        // The port is listed and was not reported lost, or a new choice was made while an old one
        // was missing; either way, nothing is waiting.
        if (missing != chosen)
        {
            missing.clear();
            return;
        }
        // Listed is not yet open: a device can show up before it takes connections.
        if (port.open(chosen))
        {
            missing.clear();
            notify(backMessage(chosen));
        }
    }
    else if (missing != chosen)
    {
        // Remembered, so later checks of the same absent port stay silent.
        missing = chosen;
        notify(lostMessage(chosen));
    }
}

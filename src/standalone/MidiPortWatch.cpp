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
        if (missing == chosen)
        {
            port.open(chosen);
            notify(backMessage(chosen));
        }
        missing.clear();
    }
    else if (missing != chosen)
    {
        missing = chosen;
        notify(lostMessage(chosen));
    }
}

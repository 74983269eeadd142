#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Follows the chosen external MIDI output port: when it disappears (its device unplugged, the
// program that offered it quit) says so once, and opens it again by name when it returns. The
// choice itself is kept all along, so a saved state still names it.
class MidiPortWatch : private juce::Timer
{
  public:
    struct Port
    {
        std::function<juce::StringArray()> list;       // the output ports present now
        std::function<juce::String()> chosen;          // the chosen port's name, empty for none
        std::function<bool(const juce::String&)> open; // opens the port of that name again: opened?
    };
    using Notify = std::function<void(const juce::String&)>;

    // Polls every intervalMs on the message thread.
    MidiPortWatch(Port port, Notify notify, int intervalMs = 2000);
    ~MidiPortWatch() override;

    void check();
    bool isWaitingForPort() const { return missing.isNotEmpty(); }

    static juce::String lostMessage(const juce::String& name);
    static juce::String backMessage(const juce::String& name);

  private:
    void timerCallback() override { check(); }

    Port port;
    Notify notify;
    juce::String missing;
};

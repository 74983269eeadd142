#pragma once

#include <juce_core/juce_core.h>

// Ends the process when a call that may hang (a decoder's, a hosted plug-in's) makes no progress for
// its limit: such a call can't be stopped from outside. One thread looks at every watched activity a
// few times a second; marking progress is one atomic store.
namespace StallWatch
{
// Called from the watchdog's thread with a one-line message; it must end the process. By default it
// prints and aborts.
extern void (*onStall)(const char* message);

// A watched activity of one input. Claim it on the thread that uses it; begin() and end() bracket a
// call that must make progress, progress() says it did.
class Slot
{
  public:
    // `name` opens the message ("'in.wav'").
    explicit Slot(const juce::String& name);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // `what` made no progress ("decoding", "the plug-in 'X'"), `limitSeconds` after begin() or the
    // last progress(); `why` follows in brackets.
    void begin(const juce::String& what, int limitSeconds, const juce::String& why);
    void progress();
    void end();

  private:
    int index = -1;
};

// begin() and end() of a slot for one scope.
class Busy
{
  public:
    Busy(Slot& slot, const juce::String& what, int limitSeconds, const juce::String& why) : slot(slot)
    {
        slot.begin(what, limitSeconds, why);
    }
    ~Busy() { slot.end(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    Slot& slot;
};
} // namespace StallWatch

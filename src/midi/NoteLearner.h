#pragma once

#include <atomic>

// The last note-on played, for a panel that learns a pad's or a trigger's input from it: written on
// the audio thread, taken on any other.
class NoteLearner
{
  public:
    struct Taken
    {
        int note;   // -1 before the first note
        bool fresh; // played since the last take
    };

    void learn(int note)
    {
        learned.store(note, std::memory_order_relaxed);
        flag.store(true, std::memory_order_relaxed);
    }

    Taken take() { return {learned.load(std::memory_order_relaxed), flag.exchange(false)}; }

  private:
    std::atomic<int> learned{-1};
    std::atomic<bool> flag{false};
};

#pragma once

#include <atomic>

// Note triggers: played notes that send program or control changes.
// The panel learns an input note from the last note the tracker started.
struct TriggerState
{
    // Last tracked note-on, whether or not triggers are enabled.
    std::atomic<int> learnedNote{0};
    std::atomic<bool> learnedFlag{false};
};

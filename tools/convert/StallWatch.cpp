/*
 * Runs one detached watchdog thread over a fixed table of 128 slots that any thread can claim. A
 * Slot claims a free entry. begin() writes the message and the limit before it stamps the start
 * time, progress() moves that time forward, and end() or the destructor sets it back to zero.
 * Every 250 ms the watchdog calls onStall for each slot whose time is nonzero and older than its
 * limit. After a gap of more than a second, it restarts every running timer instead of calling
 * onStall.
 */
#include "StallWatch.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
// Per activity: when its current call last made progress (0: no call under way), its limit and
// the message, written only while no call is under way.
constexpr int slotCount = 128;
struct WatchSlot
{
    std::atomic<bool> claimed{false};
    std::atomic<int64_t> lastProgress{0};
    std::atomic<int> limitSeconds{5};
    // Fixed buffers filled with snprintf truncate long names and messages instead of allocating.
    char name[512] = {};
    char message[1024] = {};
};
std::array<WatchSlot, slotCount> slots;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watchdog()
{
    int64_t lastLook = nowMs();
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const int64_t now = nowMs();
        // A process that was stopped (Ctrl-Z) or starved of time has made no progress through no fault
        // of its calls: their time starts again.
        const bool wasAway = now - lastLook > 1000;
        lastLook = now;
        for (auto& slot : slots)
        {
            int64_t since = slot.lastProgress.load();
            // When the exchange fails because another thread changed the time meanwhile, `since`
            // holds the new value and the limit check below uses it.
            if (wasAway && since != 0 && slot.lastProgress.compare_exchange_strong(since, now))
                continue;
            if (since == 0 || now - since < int64_t(slot.limitSeconds.load()) * 1000)
                continue;
            // onStall is called again on every tick while the slot stays stalled, so it is
            // expected to end the process.
            StallWatch::onStall(slot.message);
        }
    }
}

void printAndAbort(const char* message)
{
    std::fputs(message, stderr);
    std::abort();
}
} // namespace

namespace StallWatch
{
void (*onStall)(const char* message) = printAndAbort;

Slot::Slot(const juce::String& name)
{
    static std::once_flag started;
    // The watchdog starts with the first Slot and runs for the rest of the process.
    std::call_once(started, [] { std::thread(watchdog).detach(); });
    for (int i = 0; i < slotCount; ++i)
    {
        bool expected = false;
        // When all 128 entries are taken, index stays -1 and every method of this Slot does
        // nothing, so its activity goes unwatched.
        if (!slots[size_t(i)].claimed.compare_exchange_strong(expected, true))
            continue;
        const auto text = name.toStdString();
        std::snprintf(slots[size_t(i)].name, sizeof(slots[size_t(i)].name), "%s", text.c_str());
        index = i;
        return;
    }
}

Slot::~Slot()
{
    if (index >= 0)
    {
        // The entry is marked idle before it is released, so a new owner never inherits a running
        // timer.
        slots[size_t(index)].lastProgress.store(0);
        slots[size_t(index)].claimed.store(false);
    }
}

void Slot::begin(const juce::String& what, int limitSeconds, const juce::String& why)
{
    if (index < 0)
        return;
    auto& slot = slots[size_t(index)];
    const auto text = "ludra-convert: " + std::string(slot.name) + ": " + what.toStdString() +
                      " made no progress for " + std::to_string(limitSeconds) + " s; stopped (" +
                      why.toStdString() + ")\n";
    // The message and the limit are written while lastProgress is still zero, before the store
    // that makes the watchdog look at this slot.
    std::snprintf(slot.message, sizeof(slot.message), "%s", text.c_str());
    slot.limitSeconds.store(limitSeconds);
    slot.lastProgress.store(nowMs());
}

void Slot::progress()
{
    // Progress outside a begin()/end() pair is ignored, so it can't start a timer.
    if (index >= 0 && slots[size_t(index)].lastProgress.load() != 0)
        slots[size_t(index)].lastProgress.store(nowMs());
}

void Slot::end()
{
    if (index >= 0)
        slots[size_t(index)].lastProgress.store(0);
}
} // namespace StallWatch

#include "AllocationCounter.h"
#include "midi/MIDI_Backend.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
// A device port that hangs in its first send until released, as a stalled
// driver or a full pipe would.
struct StalledPort : MidiSender::Port
{
    struct Shared
    {
        std::mutex lock;
        std::condition_variable released;
        bool open = false;
        bool entered = false;
        bool destroyed = false;
        std::vector<int> received;
    };
    explicit StalledPort(Shared& shared) : shared(shared) {}
    ~StalledPort() override
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.destroyed = true;
    }
    void send(const juce::MidiMessage& m) override
    {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.entered = true;
        shared.released.wait(guard, [this] { return shared.open; });
        shared.received.push_back(m.getRawData()[1]);
    }
    static void release(Shared& shared)
    {
        {
            std::lock_guard<std::mutex> guard(shared.lock);
            shared.open = true;
        }
        shared.released.notify_all();
    }
    static void waitUntilEntered(Shared& shared)
    {
        while (true)
        {
            {
                std::lock_guard<std::mutex> guard(shared.lock);
                if (shared.entered)
                    return;
            }
            std::this_thread::yield();
        }
    }
    Shared& shared;
};

TrackerEvent noteOn(int note)
{
    return TrackerEvent{3, 0x90, juce::uint8(note), 90, 0};
}
} // namespace

// The blocks keep coming while the external port hangs: conversion goes on,
// the port gets what the queue held once it recovers, in order, and the rest is
// counted as dropped instead of holding up the audio thread.
TEST(MidiSender, AStalledPortNeverHoldsUpTheBlocks)
{
    StalledPort::Shared shared;
    MIDI_Backend backend(MIDI_Backend::Ports::none);
    backend.setExternalDestination(std::make_unique<StalledPort>(shared));

    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    int blockNotes = 0;
    constexpr int blocks = 20000;
    for (int i = 0; i < blocks; ++i)
    {
        midi.clear();
        TrackerEvent events[] = {noteOn(i % 128)};
        backend.processEvents(events, nullptr, 1, midi, {});
        blockNotes += midi.getNumEvents();
        if (i == 0)
            StalledPort::waitUntilEntered(shared);
    }
    EXPECT_EQ(blockNotes, blocks);
    EXPECT_GT(backend.droppedMessages(), 0);

    StalledPort::release(shared);
    backend.waitUntilSent();
    std::lock_guard<std::mutex> guard(shared.lock);
    EXPECT_EQ(int(shared.received.size()) + backend.droppedMessages(), blocks);
    for (size_t i = 0; i < shared.received.size(); ++i)
        ASSERT_EQ(shared.received[i], int(i % 128)) << "message " << i;
}

// Closing or replacing a hanging port returns at once; the sender thread
// destroys the old port when it comes back from the device.
TEST(MidiSender, ClosingAStalledPortDoesNotWait)
{
    StalledPort::Shared shared;
    MidiSender sender(16);
    sender.setPort(MidiSender::externalPort, std::make_unique<StalledPort>(shared));
    ASSERT_TRUE(sender.post(MidiSender::externalPort, juce::MidiMessage::noteOn(1, 60, 0.5f)));
    StalledPort::waitUntilEntered(shared);

    std::vector<juce::MidiMessage> later;
    struct Recording : MidiSender::Port
    {
        explicit Recording(std::vector<juce::MidiMessage>& log) : log(log) {}
        void send(const juce::MidiMessage& m) override { log.push_back(m); }
        std::vector<juce::MidiMessage>& log;
    };
    sender.setPort(MidiSender::externalPort, std::make_unique<Recording>(later));
    ASSERT_TRUE(sender.post(MidiSender::externalPort, juce::MidiMessage::noteOn(1, 62, 0.5f)));
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        EXPECT_FALSE(shared.destroyed);
    }

    StalledPort::release(shared);
    sender.waitUntilIdle();
    std::lock_guard<std::mutex> guard(shared.lock);
    EXPECT_TRUE(shared.destroyed);
    EXPECT_EQ(shared.received, std::vector<int>{60});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].getNoteNumber(), 62);
}

TEST(MidiSender, QueueingAllocatesNothingAndRefusesWhatItCannotCarry)
{
    StalledPort::Shared shared;
    MidiSender sender(8);
    // Nothing is carried before a port exists.
    EXPECT_FALSE(sender.post(MidiSender::virtualPort, juce::MidiMessage::noteOn(1, 60, 0.5f)));
    sender.setPort(MidiSender::virtualPort, std::make_unique<StalledPort>(shared));

    const auto note = juce::MidiMessage::noteOn(1, 60, 0.5f);
    const juce::uint8 sysexBytes[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const juce::MidiMessage sysex(sysexBytes, int(sizeof(sysexBytes)));
    int accepted = 0;
    {
        allocation::Scope scope;
        EXPECT_FALSE(sender.post(MidiSender::virtualPort, sysex));
        for (int i = 0; i < 20; ++i)
            accepted += sender.post(MidiSender::virtualPort, note) ? 1 : 0;
        EXPECT_EQ(scope.count(), 0u);
    }
    // The stalled send holds one message; the queue holds capacity - 1 more.
    EXPECT_GE(accepted, 7);
    EXPECT_LE(accepted, 8);
    // Every refusal counts: before the port, the long message, the overflow.
    EXPECT_EQ(sender.droppedCount(), 2 + 20 - accepted);
    StalledPort::release(shared);
    sender.waitUntilIdle();
}

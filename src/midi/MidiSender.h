#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Carries MIDI from the audio thread to the device ports. The audio thread only
// copies the bytes into a lock-free queue and wakes the sender's own thread,
// which writes them to the ports: a stalled or slow port holds up that thread,
// never a block. When the queue is full, further messages are dropped and counted.
class MidiSender
{
  public:
    enum Target
    {
        virtualPort,
        externalPort,
        numTargets
    };

    // One device port (or a test's stand-in for one). Called on the sender thread.
    struct Port
    {
        virtual ~Port() = default;
        virtual void send(const juce::MidiMessage& message) = 0;
    };

    // Largest message carried: the conversion makes channel messages only.
    static constexpr int maxMessageBytes = 3;

    explicit MidiSender(int capacity = 4096);
    ~MidiSender();
    MidiSender(const MidiSender&) = delete;
    MidiSender& operator=(const MidiSender&) = delete;

    // Installs the port of a target (nullptr closes it). Message thread. Never
    // waits for a send in progress: the sender thread swaps the port between
    // two messages and destroys the old one itself.
    void setPort(Target target, std::unique_ptr<Port> port);

    // Queues a message for a target. Audio thread, one producer; never blocks,
    // locks or allocates. False when the message was dropped (queue full or too long).
    bool post(Target target, const juce::MidiMessage& message) noexcept;

    // Waits until every queued message and port change has been handled.
    // Message thread and tests; returns at once when nothing is pending.
    void waitUntilIdle() const;

    int droppedCount() const { return dropped.load(std::memory_order_relaxed); }

  private:
    struct Packet
    {
        juce::uint8 target = 0;
        juce::uint8 size = 0;
        std::array<juce::uint8, maxMessageBytes> bytes{};
    };

    void startThread();
    void run();
    void takePendingPorts();

    std::vector<Packet> ring;
    juce::AbstractFifo fifo;
    std::array<std::atomic<Port*>, numTargets> pending{};
    std::array<std::unique_ptr<Port>, numTargets> ports;
    std::atomic<long> posted{0};
    std::atomic<long> handled{0};
    std::atomic<int> dropped{0};
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    sem_t wake{};
    std::thread thread;
};

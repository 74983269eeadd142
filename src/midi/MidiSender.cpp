/*
 * Hands MIDI from the audio thread to a sender thread through a single-producer ring. post copies
 * up to three bytes into a slot claimed from the AbstractFifo, counts it in posted and signals the
 * semaphore. run drains each ready packet to its target's port and counts it in handled. Port
 * changes travel as atomic pointers in pending, with closedPort marking a close, and run swaps
 * them in between messages.
 */
#include "midi/MidiSender.h"

namespace
{
// Marks a pending change that closes a port, as opposed to no change at all.
struct ClosedPort final : MidiSender::Port
{
    void send(const juce::MidiMessage&) override {}
};
ClosedPort closedPort;
} // namespace

// ring and fifo have the same size, so every index the fifo hands out addresses a slot of ring.
MidiSender::MidiSender(int capacity) : ring(size_t(std::max(capacity, 2))), fifo(std::max(capacity, 2))
{
    sem_init(&wake, 0, 0);
    for (auto& p : pending)
        p.store(nullptr);
}

MidiSender::~MidiSender()
{
    if (thread.joinable())
    {
        stopping.store(true);
        sem_post(&wake);
        thread.join();
    }
    for (auto& p : pending)
        if (Port* left = p.exchange(nullptr); left != &closedPort)
            delete left;
    sem_destroy(&wake);
}

void MidiSender::startThread()
{
    if (!thread.joinable())
    {
        thread = std::thread([this] { run(); });
        started.store(true, std::memory_order_release);
    }
}

void MidiSender::setPort(Target target, std::unique_ptr<Port> port)
{
    // Closing a port that never was needs no thread.
    if (port == nullptr && !started.load())
        return;
    Port* next = port != nullptr ? port.release() : &closedPort;
    // A change the sender has not taken yet was never used: it can go here.
    if (Port* superseded = pending[size_t(target)].exchange(next); superseded != &closedPort)
        delete superseded;
    startThread();
    // Wakes the thread even when no message is queued, so it takes the change.
    sem_post(&wake);
}

bool MidiSender::post(Target target, const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > maxMessageBytes || !started.load(std::memory_order_acquire))
    {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    {
        const auto scope = fifo.write(1);
        // A full fifo gives no slot, and the message is dropped rather than waited on.
        if (scope.blockSize1 + scope.blockSize2 != 1)
        {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        Packet& packet = ring[size_t(scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
        packet.target = juce::uint8(target);
        packet.size = juce::uint8(size);
        std::copy(message.getRawData(), message.getRawData() + size, packet.bytes.begin());
    }
    // The write scope commits when it leaves the braces above, so the packet is ready before
    // posted counts it and the thread wakes.
    posted.fetch_add(1, std::memory_order_release);
    sem_post(&wake);
    return true;
}

void MidiSender::takePendingPorts()
{
    for (size_t t = 0; t < ports.size(); ++t)
        if (Port* next = pending[t].exchange(nullptr))
            ports[t].reset(next == &closedPort ? nullptr : next);
}

void MidiSender::run()
{
    while (true)
    {
        while (sem_wait(&wake) != 0)
        {
        }
        takePendingPorts();
        // Pending changes are taken before the stop check, so a last change ends up in ports and
        // is freed with them.
        if (stopping.load())
            break;
        while (fifo.getNumReady() > 0)
        {
            Packet packet;
            {
                const auto scope = fifo.read(1);
                packet = ring[size_t(scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
            }
            // A target without a port still counts as handled, and its message is discarded.
            if (Port* port = ports[packet.target].get())
                port->send(juce::MidiMessage(packet.bytes.data(), packet.size, 0.0));
            // Counted after the send, so waitUntilIdle also waits for the send to finish.
            handled.fetch_add(1, std::memory_order_release);
            // A port change made meanwhile applies from the next message on.
            takePendingPorts();
        }
    }
}

void MidiSender::waitUntilIdle() const
{
    auto busy = [this]
    {
        if (handled.load(std::memory_order_acquire) != posted.load(std::memory_order_acquire))
            return true;
        for (const auto& p : pending)
            if (p.load() != nullptr)
                return true;
        return false;
    };
    while (started.load() && busy())
        std::this_thread::yield();
}

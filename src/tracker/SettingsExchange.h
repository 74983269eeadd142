#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Hands a plain settings struct from the thread that writes it to the audio thread without a lock or
// an allocation: three slots, one the writer's, one the reader's, one shared; each side swaps its own
// with the shared one. The reader sees the latest settings written whole, never a mix of two.
// One writing thread at a time; the reader is the audio thread.
template <typename T> class SettingsExchange
{
  public:
    SettingsExchange() = default;
    explicit SettingsExchange(const T& initial) { slots.fill(initial); }

    void write(const T& value)
    {
        slots[writerSlot] = value;
        writerSlot =
            shared.exchange(static_cast<uint8_t>(writerSlot | kFresh), std::memory_order_acq_rel) & kSlot;
    }

    // The latest settings written; audio thread.
    const T& read()
    {
        if ((shared.load(std::memory_order_relaxed) & kFresh) != 0)
            readerSlot = shared.exchange(readerSlot, std::memory_order_acq_rel) & kSlot;
        return slots[readerSlot];
    }

  private:
    static constexpr uint8_t kSlot = 3;
    static constexpr uint8_t kFresh = 4;
    std::array<T, 3> slots{};
    std::atomic<uint8_t> shared{1};
    uint8_t writerSlot = 0;
    uint8_t readerSlot = 2;
};

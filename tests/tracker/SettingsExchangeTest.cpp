// Settings handed from a writing thread to the audio thread arrive whole and in order.
#include "tracker/SettingsExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
// Every field derives from one number: a torn read shows as fields that disagree.
struct Fields
{
    std::array<int, 12> values{};

    static Fields of(int n)
    {
        Fields f;
        for (size_t i = 0; i < f.values.size(); ++i)
            f.values[i] = n * 31 + static_cast<int>(i);
        return f;
    }

    int number() const { return values[0] / 31; }
    bool whole() const { return *this == of(number()); }
    bool operator==(const Fields& other) const { return values == other.values; }
};

TEST(SettingsExchange, ReadsTheInitialThenTheLatestWritten)
{
    SettingsExchange<Fields> exchange(Fields::of(7));
    EXPECT_EQ(exchange.read().number(), 7);
    exchange.write(Fields::of(8));
    exchange.write(Fields::of(9));
    EXPECT_EQ(exchange.read().number(), 9);
    EXPECT_EQ(exchange.read().number(), 9);
    exchange.write(Fields::of(10));
    EXPECT_EQ(exchange.read().number(), 10);
}

TEST(SettingsExchange, ReaderNeverSeesAMixOfTwoWrites)
{
    SettingsExchange<Fields> exchange(Fields::of(0));
    constexpr int kWrites = 200000;
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int n = 1; n <= kWrites; ++n)
                exchange.write(Fields::of(n));
            done.store(true);
        });
    int last = 0;
    int reads = 0;
    bool whole = true;
    bool ordered = true;
    // Bounded by the writer, which always finishes.
    while (!done.load() || last != kWrites)
    {
        const Fields& f = exchange.read();
        whole = whole && f.whole();
        ordered = ordered && f.number() >= last;
        last = f.number();
        if (++reads > 100000000)
            break;
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, kWrites);
}
} // namespace

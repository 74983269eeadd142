#pragma once

#include <cstddef>
#include <vector>

// Each index 0..size-1 with its bits reversed over log2(size) bits: the order in which a radix-2 FFT
// reads its input. `size` is a power of two.
inline std::vector<int> bitReversedOrder(int size)
{
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    std::vector<int> order(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        order[static_cast<std::size_t>(i)] = r;
    }
    return order;
}

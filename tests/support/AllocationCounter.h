#pragma once

#include <atomic>

// Counts heap allocations made through the global operator new while a
// scope is open (on any thread), to prove that audio paths allocate nothing.
namespace allocations
{
extern std::atomic<bool> counting;
extern std::atomic<long> count;

struct Scope
{
    Scope()
    {
        count.store(0);
        counting.store(true);
    }
    ~Scope() { counting.store(false); }
    long made() const { return count.load(); }
};
} // namespace allocations

#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is active.
// The test binary's global operator new reports to it.
namespace allocation
{
class Scope
{
  public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    std::size_t count() const;
};

// From now on this thread counts only allocations made with code of the shared object holding
// `address` among their callers (a loaded plug-in), leaving out a host's own allocations around
// it; nullptr counts every allocation again.
void countOnlyWithin(const void* address);
} // namespace allocation

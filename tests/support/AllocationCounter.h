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
} // namespace allocation

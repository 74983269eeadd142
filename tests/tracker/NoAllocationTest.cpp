// process() must never allocate: this binary replaces the global allocation functions and counts
// the calls made on the testing thread while a flag is raised.
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;

void* allocate(std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (countingAllocations)
        ++allocationCount;
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

class AllocationCounter
{
  public:
    AllocationCounter()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    long count() const { return allocationCount; }
};
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace
{
using namespace trackertest;

TEST(NoAllocationTest, CounterSeesAllocations)
{
    // Guards against the replacement not being linked in, which would pass the test below vacuously.
    AllocationCounter counter;
    auto* p = new std::vector<float>(100);
    delete p;
    EXPECT_GE(counter.count(), 2);
}

TEST(NoAllocationTest, ProcessAllocatesNothingWhilePlaying)
{
    // Every path: attacks, level sustain, pitch sustain with bends, legato changes, releases and
    // re-attacks, at two block sizes.
    const Signal signal =
        concat({saw(200, 13000, 0.3f), silence(3000), saw(150, 9000, 0.1f), saw(150, 9000, 0.3f),
                glide(220.0, 3.0, 30000, 0.3f), saw(300, 6000, 0.3f, 0.0), noise(20000, 0.01f),
                sine(25.06, 8000, 0.3f), silence(6000)});
    for (const Settings& s :
         {withSettings(false, false), withSettings(true, false), withSettings(false, true)})
    {
        auto tracker = makeTracker(s);
        std::vector<TrackerEvent> slots(4 * 512);
        int notes = 0;
        long allocations = 0;
        for (int block : {1, 512})
        {
            AllocationCounter counter;
            for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(block))
            {
                const int n =
                    static_cast<int>(std::min<size_t>(static_cast<size_t>(block), signal.size() - start));
                int count = 0;
                tracker->process(signal.data() + start, n, slots.data(), count,
                                 static_cast<int>(slots.size()));
                for (int e = 0; e < count; ++e)
                    notes += slots[static_cast<size_t>(e)].status == kNoteOn ? 1 : 0;
                (void)tracker->confidence();
                (void)tracker->levelDb();
            }
            allocations += counter.count();
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_GE(notes, 6);
    }
}
} // namespace

// The audio thread never allocates: every global operator new and every
// malloc-family call is counted while blocks are processed.
#include <gtest/gtest.h>

#include "ProcessorRunner.h"
#include "Signals.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <vector>

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void __libc_free(void*);
}

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
pthread_t countedThread;

void noteAllocation()
{
    if (counting.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), countedThread))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Counts the allocations made by this thread while it lives.
struct AllocationCount
{
    AllocationCount()
    {
        countedThread = pthread_self();
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    long value() const { return allocations.load(); }
};
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }
    void* calloc(size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc(n, size);
    }
    void* realloc(void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }
    void free(void* p)
    {
        __libc_free(p);
    }
}

void* operator new(size_t size)
{
    return allocate(size);
}
void* operator new[](size_t size)
{
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}

TEST(NoAllocation, TheCounterSeesAllocations)
{
    AllocationCount count;
    auto* p = new int(3);
    delete p;
    void* q = std::malloc(16);
    std::free(q);
    EXPECT_EQ(count.value(), 2);
}

struct ShapingCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<int> notes;
};

void PrintTo(const ShapingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoAllocationShaping : public ::testing::TestWithParam<ShapingCase>
{
};

TEST_P(NoAllocationShaping, ProcessingBlocksAllocatesNothing)
{
    const auto& c = GetParam();
    ProcessorRunner runner;
    for (const auto& [id, value] : c.settings)
        runner.set(id, value);
    runner.prepare();
    auto& processor = runner.processor;

    // Held notes pile up and bends flow: the busiest the stages get.
    auto input = signals::phrase(c.notes, 0.3, 0.1, runner.sampleRate, 0.5f);
    signals::append(input, signals::phrase(c.notes, 0.3, 0.0, runner.sampleRate, 0.6f));

    juce::AudioBuffer<float> buffer(2, runner.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(8192); // a host hands over a buffer with room
    int messages = 0;
    long allocated = 0;
    for (size_t pos = 0; pos + size_t(runner.blockSize) <= input.size(); pos += size_t(runner.blockSize))
    {
        buffer.clear();
        buffer.copyFrom(0, 0, input.data() + pos, runner.blockSize);
        midi.clear();
        if (pos == size_t(runner.blockSize) * 20)
            processor.percussion->previewRequest = 64;
        {
            AllocationCount count;
            processor.processBlock(buffer, midi);
            allocated += count.value();
        }
        messages += midi.getNumEvents();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_GT(messages, 4) << "the stages had work to do";
}

INSTANTIATE_TEST_SUITE_P(Stages, NoAllocationShaping,
                         ::testing::Values(ShapingCase{"AutoTuneAndHarmony",
                                                       {{"bends", 1},
                                                        {"key", 4},
                                                        {"mode", 3},
                                                        {"chord0", 3},
                                                        {"chord1", -5},
                                                        {"chord2", 8},
                                                        {"chord3", 2},
                                                        {"chord4", 1}},
                                                       {61, 62, 66, 70, 57, 50}},
                                           ShapingCase{"PercussionAndPreview",
                                                       {{"percEnabled", 1},
                                                        {"percInput0", 45},
                                                        {"percOutput0", 36},
                                                        {"percInput1", 50},
                                                        {"percDisabled1", 1},
                                                        {"percInput2", 57}},
                                                       {45, 47, 50, 57, 45}},
                                           ShapingCase{"Triggers",
                                                       {{"ccEnabled", 1},
                                                        {"ccTrigger", 45},
                                                        {"ccInput0", 50},
                                                        {"ccInput1", 52},
                                                        {"ccValue1", 3}},
                                                       {45, 50, 55, 45, 52, 45, 60}},
                                           ShapingCase{"AllTogether",
                                                       {{"key", 9},
                                                        {"mode", 7},
                                                        {"chord0", 3},
                                                        {"chord1", 5},
                                                        {"percEnabled", 1},
                                                        {"percInput0", 55},
                                                        {"percInput1", 57},
                                                        {"ccEnabled", 1},
                                                        {"ccTrigger", 45},
                                                        {"ccInput0", 50}},
                                                       {45, 50, 55, 57, 45, 57}}),
                         [](const auto& info) { return std::string(info.param.name); });

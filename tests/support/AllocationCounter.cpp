#include "AllocationCounter.h"

#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap: replacing malloc would hide
// its checks (and crash while it starts), so allocations are counted through its hooks instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUDRA_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LUDRA_SANITIZER_HEAP 1
#endif
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local const void* onlyWithin = nullptr; // base address of the shared object, or nullptr
thread_local bool attributing = false;

// Whether the shared object counted has a frame on the stack (allocations made meanwhile, by the
// unwinder itself, are not).
bool madeWithinCountedObject()
{
    if (onlyWithin == nullptr)
        return true;
    if (attributing)
        return false;
    attributing = true;
    void* frames[64];
    const int n = backtrace(frames, 64);
    bool found = false;
    for (int i = 0; i < n && !found; ++i)
    {
        Dl_info info;
        found = dladdr(frames[i], &info) != 0 && info.dli_fbase == onlyWithin;
    }
    attributing = false;
    return found;
}

void noteAllocation()
{
    if (counting && madeWithinCountedObject())
        ++allocations;
}
} // namespace

namespace allocation
{
Scope::Scope()
{
    allocations = 0;
    counting = true;
}

Scope::~Scope()
{
    counting = false;
}

std::size_t Scope::count() const
{
    return allocations;
}

void countOnlyWithin(const void* address)
{
    Dl_info info;
    onlyWithin = address != nullptr && dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
    // The first unwinding loads the unwinder; not while counting.
    void* frames[4];
    backtrace(frames, 4);
}
} // namespace allocation

#ifdef LUDRA_SANITIZER_HEAP
// From the sanitizer runtime (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
void onMalloc(const volatile void*, std::size_t)
{
    noteAllocation();
}
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace
#else
// glibc's own entry points, so the malloc family can be counted too.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);
}

namespace
{
void* allocate(std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }
    void* calloc(std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(n, size);
    }
    void* realloc(void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }
    void free(void* p)
    {
        __libc_free(p);
    }
}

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
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
#endif

#include "AllocationCounter.h"

#include <cstddef>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void note() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

namespace testing_support
{
long allocationsOnThisThread() noexcept { return allocations; }

ScopedCount::ScopedCount() noexcept : start (allocations), wasCounting (counting) { counting = true; }
ScopedCount::~ScopedCount() { counting = wasCounting; }
long ScopedCount::count() const noexcept { return allocations - start; }
} // namespace testing_support

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TELLANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TELLANE_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef TELLANE_SANITIZER_ALLOCATOR
// The sanitizer owns the allocator and reports every allocation, new or malloc, to a hook.
#include <sanitizer/allocator_interface.h>

namespace
{
void onMalloc (const volatile void*, std::size_t) { note(); }
void onFree (const volatile void*) {}

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace
#else
// Elsewhere the C allocator is wrapped: operator new and the framework's containers both end in it.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size);
    void* calloc (std::size_t count, std::size_t size);
    void* realloc (void* block, std::size_t size);

    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size)
    {
        note();
        return __libc_realloc (block, size);
    }
}
#endif

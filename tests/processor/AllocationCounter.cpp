#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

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

#if defined(__SANITIZE_ADDRESS__)
 #define TELLANE_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TELLANE_SANITIZED 1
 #endif
#endif

#ifndef TELLANE_SANITIZED
// The sanitizers own malloc; elsewhere the C allocator is wrapped too, because the framework's
// containers allocate with malloc rather than new.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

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

// Without the sanitizers, new reaches the wrapped malloc and is counted there.
#ifdef TELLANE_SANITIZED
 #define NOTE_NEW() note()
#else
 #define NOTE_NEW()
#endif

void* operator new (std::size_t size)
{
    NOTE_NEW();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    NOTE_NEW();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

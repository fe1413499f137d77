#pragma once

/** Counts heap allocations made by the calling thread while a ScopedCount is alive.

    Replaces the global operator new (and, outside sanitizer builds, malloc and its relatives), so
    containers, strings and raw mallocs all count. */
namespace testing_support
{
long allocationsOnThisThread() noexcept;

class ScopedCount final
{
public:
    ScopedCount() noexcept;
    ~ScopedCount();
    ScopedCount (const ScopedCount&) = delete;
    ScopedCount& operator= (const ScopedCount&) = delete;

    /** Allocations on this thread since construction. */
    long count() const noexcept;

private:
    long start;
    bool wasCounting;
};
} // namespace testing_support

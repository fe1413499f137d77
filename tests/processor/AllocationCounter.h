#pragma once

/** Counts heap allocations made by the calling thread while a ScopedCount is alive: operator new,
    malloc and its relatives alike. */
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

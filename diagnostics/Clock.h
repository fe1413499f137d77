#pragma once

#include <juce_core/juce_core.h>

namespace norldiag
{
/** The monotonic time source of the trace and its watchdog.

    Everything the diagnostics measure (block durations, silences, ping answers, line times)
    comes from one clock, so a test can drive it by hand and check windows and stalls in
    microseconds of run time instead of waiting for them.
*/
class Clock
{
public:
    virtual ~Clock() = default;

    /** Ticks of a monotonic counter; called on the audio thread, so it must not block. */
    virtual juce::int64 getTicks() const noexcept = 0;

    /** How many ticks make one second. */
    virtual double getTicksPerSecond() const noexcept = 0;

    /** The current time in milliseconds on the same counter. */
    double getMilliseconds() const noexcept { return ticksToMilliseconds (getTicks()); }

    /** Converts a tick count (or a difference of two) to milliseconds. */
    double ticksToMilliseconds (juce::int64 ticks) const noexcept
    {
        return static_cast<double> (ticks) * 1000.0 / getTicksPerSecond();
    }

    /** The framework's high-resolution counter, shared by every trace of the process. */
    static const Clock& system() noexcept;
};

} // namespace norldiag

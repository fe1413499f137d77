#include "Clock.h"

namespace norldiag
{
namespace
{
class SystemClock final : public Clock
{
public:
    juce::int64 getTicks() const noexcept override { return juce::Time::getHighResolutionTicks(); }

    double getTicksPerSecond() const noexcept override
    {
        return static_cast<double> (juce::Time::getHighResolutionTicksPerSecond());
    }
};
} // namespace

const Clock& Clock::system() noexcept
{
    // Never destroyed: an audio or watchdog thread still running during static destruction at
    // exit must not call into a clock whose virtual table has been torn down.
    static const auto* const clock = new SystemClock();
    return *clock;
}

} // namespace norldiag

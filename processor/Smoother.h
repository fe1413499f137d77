#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cfloat>
#include <cmath>

namespace norl
{

/** True when a and b are equal within an absolute tolerance of the smallest normal float or a
    relative tolerance of float epsilon. */
inline bool approximatelyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= FLT_MIN || diff <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
}

/** A per-sample ramp with the framework's smoothed-value semantics, except that a new target
    approximately equal to the present one leaves a running ramp alone (the framework compares
    exactly, so float noise in a parameter would restart ramps). */
template <typename Smoothing = juce::ValueSmoothingTypes::Linear>
class Smoother final
{
public:
    /** Sets the ramp length to floor(seconds × rate) samples and snaps to the target. */
    void reset (double sampleRate, double rampSeconds) noexcept { value.reset (sampleRate, rampSeconds); }

    void setTarget (float target) noexcept
    {
        if (! approximatelyEqual (target, value.getTargetValue()))
            value.setTargetValue (target);
    }

    /** Current value and target both become v; no ramp. */
    void snap (float v) noexcept { value.setCurrentAndTargetValue (v); }

    float next() noexcept { return value.getNextValue(); }

    /** Jumps to the target if at most n steps remain, else advances n steps. */
    float skip (int n) noexcept { return value.skip (n); }

    bool isRamping() const noexcept { return value.isSmoothing(); }
    float getCurrent() const noexcept { return value.getCurrentValue(); }
    float getTarget() const noexcept { return value.getTargetValue(); }

private:
    juce::SmoothedValue<float, Smoothing> value;
};

} // namespace norl

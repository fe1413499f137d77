#pragma once

#include <cmath>

namespace norl
{
// The input's soft clip starts at kInputKnee and approaches kInputKnee + kInputRange; it is then
// quantised to kInputSteps steps either side of zero. The output limiter starts at kOutputKnee
// and approaches kOutputKnee + kOutputRange.
inline constexpr float kInputKnee = 0.944f, kInputRange = 0.056f, kInputSteps = 32767.0f;
inline constexpr float kOutputKnee = 0.891f, kOutputRange = 0.109f;

/** Input soft clip above 0.944 and 16-bit quantisation, rounding halves away from zero.
    A non-finite sample becomes 0: it would pass the clip (every comparison with NaN is false)
    and then circulate in the feedback networks for good. */
inline float conditionInput (float x) noexcept
{
    constexpr float knee = kInputKnee, range = kInputRange, steps = kInputSteps;

    if (! std::isfinite (x))
        return 0.0f;

    const float magnitude = std::abs (x);
    if (magnitude > knee)
        x = std::copysign (knee + range * std::tanh ((magnitude - knee) / range), x);

    return std::round (x * steps) / steps;
}

/** Output limiter: unchanged up to 0.891, then a soft approach to 1.0 that never reaches it. */
inline float limitOutput (float w) noexcept
{
    constexpr float knee = kOutputKnee, range = kOutputRange;

    const float magnitude = std::abs (w);
    if (magnitude <= knee)
        return w;

    const float k = (magnitude - knee) / range;
    return std::copysign (knee + range * k / (1.0f + k), w);
}

} // namespace norl

// The audio path's per-sample steps before and after the engines: the input's soft clip and
// quantisation, and the output limiter. processor/Stages.h includes this inside norl, and each
// instruction set's kernel unit inside its own namespace, for the lanes its run forms hand back to
// the one-sample form. No include guard: the includer includes <cfloat> and <math.h> first.
//
// The C library's functions, not <cmath>'s inline wrappers: in an unoptimised build a wrapper
// stays out of line, and the copy compiled for AVX2 could be the one the linker keeps for all.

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

    const float magnitude = fabsf (x);
    if (! (magnitude <= FLT_MAX)) // infinite or NaN
        return 0.0f;

    if (magnitude > knee)
        x = copysignf (knee + range * tanhf ((magnitude - knee) / range), x);

    return roundf (x * steps) / steps;
}

/** Output limiter: unchanged up to 0.891, then a soft approach to 1.0 that never reaches it. */
inline float limitOutput (float w) noexcept
{
    constexpr float knee = kOutputKnee, range = kOutputRange;

    const float magnitude = fabsf (w);
    if (magnitude <= knee)
        return w;

    const float k = (magnitude - knee) / range;
    return copysignf (knee + range * k / (1.0f + k), w);
}

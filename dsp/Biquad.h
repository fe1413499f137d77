#pragma once

namespace norl::dsp
{
/** One second-order filter section in transposed direct form II.

    Coefficients are designed in double precision and stored as float, normalised so that a0 = 1.
    A default-constructed section is the identity.
*/
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Zeroes the state only; the coefficients stay. */
    void clear() noexcept { s1 = s2 = 0.0f; }

    /** Makes the section pass its input unchanged; the state is kept. */
    void setIdentity() noexcept;

    /** Low-pass at frequency f; twoQ is the divisor of sin(w) in alpha = sin(w) / twoQ. */
    void setLowpass (double sampleRate, double frequency, double twoQ) noexcept;

    /** High-pass at frequency f; twoQ as for setLowpass. */
    void setHighpass (double sampleRate, double frequency, double twoQ) noexcept;

    /** Low shelf with slope 1 and the given gain in dB. */
    void setLowShelf (double sampleRate, double frequency, double gainDb) noexcept;

    bool isIdentity() const noexcept { return b0 == 1.0f && b1 == 0.0f && b2 == 0.0f && a1 == 0.0f && a2 == 0.0f; }

private:
    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;
};
} // namespace norl::dsp

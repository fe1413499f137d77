/*
 * Designs second-order sections in double precision and stores them as five float coefficients.
 * Each shaping method derives six raw terms and hands them to setNormalised, whose division by na0
 * leaves the leading feedback term an implied 1, so na0 must not be zero. The setters assign
 * coefficients only and leave clearing to the caller.
 */
#include "Biquad.h"

#include <cmath>

namespace norl::reference
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void Biquad::setIdentity() noexcept
{
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void Biquad::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = static_cast<float> (nb0 / na0);
    b1 = static_cast<float> (nb1 / na0);
    b2 = static_cast<float> (nb2 / na0);
    a1 = static_cast<float> (na1 / na0);
    a2 = static_cast<float> (na2 / na0);
}

void Biquad::setLowpass (double sampleRate, double frequency, double twoQ) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / twoQ;
    // Numerator and denominator both sum to 2(1 - c), so the gain at 0 Hz is 1 whatever twoQ is.
    setNormalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighpass (double sampleRate, double frequency, double twoQ) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / twoQ;
    setNormalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setLowShelf (double sampleRate, double frequency, double gainDb) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double c = std::cos (w);
    const double sigma = std::sin (w);
    // Dividing by 40 gives the square root of the linear gain, because the shelf's gain at 0 Hz
    // comes out as a squared: 6 dB gives a = 1.413 and a gain of 1.995.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt (a) * (sigma / 2.0) * std::sqrt (2.0);

    setNormalised (a * ((a + 1.0) - (a - 1.0) * c + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                   a * ((a + 1.0) - (a - 1.0) * c - beta), (a + 1.0) + (a - 1.0) * c + beta, -2.0 * ((a - 1.0) + (a + 1.0) * c),
                   (a + 1.0) + (a - 1.0) * c - beta);
}
} // namespace norl::reference

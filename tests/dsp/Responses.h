#pragma once

#include <AntiAliasLowpass.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

/** Measuring helpers for the short-delay engines' tests. */
namespace responses
{

/** One echo of a response: its gain (the sum of its samples, so a copy of the low-passed impulse
    scaled by g has gain g) and its arrival (the centroid of its samples, in samples). */
struct Echo
{
    double gain;
    double time;
};

/** Splits a response into echoes: runs of samples above a millionth of the peak, separated by
    more than `gap` quieter samples. */
inline std::vector<Echo> findEchoes (const std::vector<float>& x, int gap)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max (peak, std::abs (v));
    const float floor = 1.0e-6f * peak;

    std::vector<Echo> echoes;
    std::ptrdiff_t start = -1, lastLoud = -1;
    const auto close = [&] {
        double sum = 0.0, moment = 0.0;
        for (auto n = start; n <= lastLoud; ++n)
        {
            const auto v = static_cast<double> (x[static_cast<std::size_t> (n)]);
            sum += v;
            moment += static_cast<double> (n) * v;
        }
        echoes.push_back ({ sum, moment / sum });
    };

    for (std::ptrdiff_t n = 0; n < static_cast<std::ptrdiff_t> (x.size()); ++n)
    {
        if (std::abs (x[static_cast<std::size_t> (n)]) <= floor)
            continue;
        if (start >= 0 && n - lastLoud > gap)
        {
            close();
            start = -1;
        }
        if (start < 0)
            start = n;
        lastLoud = n;
    }
    if (start >= 0)
        close();

    return echoes;
}

/** The echo finder's gap for a rate: 5 ms, longer than any lull in the anti-alias low-pass's
    ringing, shorter than any two taps of the engines lie apart. */
inline int gapFor (double fs) { return static_cast<int> (fs * 0.005); }

/** Arrival of the anti-alias low-pass's own impulse response, which every echo carries. Near
    8 kHz the corner sits close to Nyquist and the response rings for about 130 ms, so the tests
    render every echo in full. */
inline double lowpassDelay (double fs)
{
    norl::dsp::AntiAliasLowpass lowpass;
    lowpass.prepare (fs);
    std::vector<float> response (static_cast<std::size_t> (fs * 0.3));
    for (std::size_t n = 0; n < response.size(); ++n)
        response[n] = lowpass.process (n == 0 ? 1.0f : 0.0f);
    return findEchoes (response, gapFor (fs)).front().time;
}

/** Tolerance for an arrival time: a hundredth of a sample, plus the float resolution of a delay
    that many samples long. */
inline double arrivalTolerance (double samples) { return 0.01 + 2.0e-7 * samples; }

/** Uniform noise in [-amplitude, amplitude], the same for every run. */
inline std::vector<float> noise (std::size_t length, float amplitude, unsigned seed = 1)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> x (length);
    for (auto& v : x)
        v = distribution (generator);
    return x;
}

} // namespace responses

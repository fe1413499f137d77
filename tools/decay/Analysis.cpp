#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace norlrender::analysis
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kSilenceDb = -300.0;

/** The three section Qs of a sixth-order Butterworth filter: 1 / (2 cos(k pi/12)) for k = 1, 3
    and 5. */
constexpr double kButterworthQ[3] = { 0.51763809020504, 0.70710678118655, 1.9318516525781 };

/** Decay fit ranges, in dB below the start of the curve. */
constexpr double kFitStartDb = -5.0, kT20EndDb = -25.0, kT30EndDb = -35.0;

/** One second-order section in transposed direct form II, in double precision: the lowest band's
    poles lie within 1e-2 of the unit circle at 48 kHz, where float coefficients would move them. */
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

/** A low- or high-pass section with the bilinear transform's frequency warping compensated. */
Section makeSection (bool highpass, double rate, double hz, double q)
{
    const double w = 2.0 * kPi * hz / rate;
    const double cosw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    Section s;
    const double k = highpass ? (1.0 + cosw) / 2.0 : (1.0 - cosw) / 2.0;
    s.b0 = k / a0;
    s.b1 = (highpass ? -2.0 * k : 2.0 * k) / a0;
    s.b2 = k / a0;
    s.a1 = -2.0 * cosw / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

double toDb (double energyRatio) noexcept
{
    return energyRatio > 0.0 ? std::max (kSilenceDb, 10.0 * std::log10 (energyRatio)) : kSilenceDb;
}

/** The first index at or after `from` where the curve is at or below `level`; size() if none. */
size_t firstAtOrBelow (const std::vector<double>& curve, size_t from, double level)
{
    const auto it = std::find_if (curve.begin() + static_cast<std::ptrdiff_t> (std::min (from, curve.size())), curve.end(),
                                  [level] (double v) { return v <= level; });
    return static_cast<size_t> (it - curve.begin());
}

/** The least-squares slope, in samples per dB, of the time at which a falling curve first reaches
    each level from `from` down to `to`, in steps of 0.1 dB. */
double samplesPerDb (const std::vector<double>& curve, double from, double to)
{
    constexpr double kStepDb = 0.1;
    const auto steps = static_cast<int> (std::lround ((from - to) / kStepDb));

    std::vector<double> times;
    size_t i = 0;
    for (int k = 0; k <= steps; ++k)
    {
        i = firstAtOrBelow (curve, i, from - k * kStepDb);
        times.push_back (static_cast<double> (i));
    }

    // Levels centred on their mean, so the sums stay small.
    const double meanTime = std::accumulate (times.begin(), times.end(), 0.0) / static_cast<double> (times.size());
    double sxy = 0.0, sxx = 0.0;
    for (int k = 0; k <= steps; ++k)
    {
        const double level = -(k - 0.5 * steps) * kStepDb;
        sxy += level * (times[static_cast<size_t> (k)] - meanTime);
        sxx += level * level;
    }
    return sxx > 0.0 ? sxy / sxx : 0.0;
}
} // namespace

std::vector<double> octaveBand (const std::vector<double>& x, double rate, double centreHz, bool backwards)
{
    const double lowEdge = centreHz / std::sqrt (2.0), highEdge = centreHz * std::sqrt (2.0);

    std::vector<Section> sections;
    for (const double q : kButterworthQ)
        sections.push_back (makeSection (true, rate, lowEdge, q));
    if (highEdge < 0.45 * rate)
        for (const double q : kButterworthQ)
            sections.push_back (makeSection (false, rate, highEdge, q));

    std::vector<double> y (x);
    const auto run = [&sections] (auto first, auto last) {
        for (auto it = first; it != last; ++it)
            for (auto& s : sections)
                *it = s.process (*it);
    };

    if (backwards)
        run (y.rbegin(), y.rend());
    else
        run (y.begin(), y.end());
    return y;
}

DecayFit fitDecay (const std::vector<double>& curveDb, double rate)
{
    for (const auto& [end, range] : { std::pair { kT30EndDb, FitRange::t30 }, std::pair { kT20EndDb, FitRange::t20 } })
    {
        if (firstAtOrBelow (curveDb, 0, end) >= curveDb.size())
            continue;

        const double slope = samplesPerDb (curveDb, kFitStartDb, end) / rate; // seconds per dB
        if (! (slope < 0.0))
            return {};

        return { range, -60.0 * slope };
    }
    return {};
}

namespace
{
/** The energy of all channels at each sample. */
std::vector<double> energyOf (const Channels& x)
{
    std::vector<double> energy (x.empty() ? 0 : x.front().size(), 0.0);
    for (const auto& channel : x)
        for (size_t i = 0; i < energy.size(); ++i)
            energy[i] += channel[i] * channel[i];
    return energy;
}

std::vector<double> integrateBackwardsDb (const std::vector<double>& energy, double energyBeyond)
{
    std::vector<double> curve (energy.size());
    double sum = energyBeyond;
    for (size_t i = energy.size(); i-- > 0;)
    {
        sum += energy[i];
        curve[i] = sum;
    }

    const double total = curve.empty() ? 0.0 : curve.front();
    for (auto& v : curve)
        v = total > 0.0 ? toDb (v / total) : kSilenceDb;
    return curve;
}

/** A fit to the Schroeder curve of an energy decay, with the energy beyond its end estimated
    from its last tenth. */
DecayFit fitEnergyDecay (const std::vector<double>& energy, double rate)
{
    auto fit = fitDecay (integrateBackwardsDb (energy, 0.0), rate);

    const size_t window = energy.size() / 10;
    if (window == 0)
        return fit;

    const double tailMean =
        std::accumulate (energy.end() - static_cast<std::ptrdiff_t> (window), energy.end(), 0.0) / static_cast<double> (window);

    // With the energy falling by the factor r each sample, a window of mean m ending on e holds
    // e (1 + 1/r + ... + 1/r^(W-1)) = m W, and the samples after it e (r + r^2 + ...) = e r / (1 - r).
    // Two rounds settle it: the second fit moves the slope by far less than the first.
    for (int round = 0; round < 2 && fit.valid(); ++round)
    {
        const double r = std::pow (10.0, -6.0 / (fit.rt60 * rate));
        const double inverseSum = (std::pow (r, -static_cast<double> (window)) - 1.0) / (1.0 / r - 1.0);
        if (! std::isfinite (inverseSum) || ! (r < 1.0))
            break; // a decay so fast that nothing is left to add

        const double last = tailMean * static_cast<double> (window) / inverseSum;
        const auto refit = fitDecay (integrateBackwardsDb (energy, last * r / (1.0 - r)), rate);
        if (! refit.valid())
            return refit; // with what it would still hold, the decay never fell far enough
        fit = refit;
    }
    return fit;
}
} // namespace

std::vector<double> backwardIntegralDb (const Channels& x, double energyBeyond)
{
    return integrateBackwardsDb (energyOf (x), energyBeyond);
}

DecayFit impulseDecay (const Channels& response, double rate) { return fitEnergyDecay (energyOf (response), rate); }

DecayFit burstDecay (const std::vector<Channels>& decays, double rate)
{
    std::vector<double> energy;
    for (const auto& decay : decays)
    {
        const auto e = energyOf (decay);
        energy.resize (std::max (energy.size(), e.size()), 0.0);
        for (size_t i = 0; i < e.size(); ++i)
            energy[i] += e[i] / static_cast<double> (decays.size());
    }
    return fitEnergyDecay (energy, rate);
}

std::vector<double> envelopeDb (const std::vector<double>& x, size_t window, double reference)
{
    std::vector<double> levels;
    if (window == 0)
        return levels;

    for (size_t start = 0; start < x.size(); start += window)
    {
        const size_t end = std::min (x.size(), start + window);
        double sum = 0.0;
        for (size_t i = start; i < end; ++i)
            sum += x[i] * x[i];
        levels.push_back (toDb (sum / static_cast<double> (end - start) / (reference * reference)));
    }
    return levels;
}

std::vector<Echo> findEchoes (const std::vector<double>& x, double rate, double reference, double rangeDb, double minGapSeconds,
                              size_t maxCount)
{
    if (x.size() < 3 || maxCount == 0)
        return {};

    const auto magnitude = [&x] (size_t i) { return std::abs (x[i]); };
    double largest = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        largest = std::max (largest, magnitude (i));
    if (! (largest > 0.0))
        return {};

    // Local maxima (the first sample of a plateau), strongest first.
    const double floor = largest * std::pow (10.0, -rangeDb / 20.0);
    std::vector<size_t> candidates;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double m = magnitude (i);
        const bool aboveLeft = i == 0 || m > magnitude (i - 1);
        const bool notBelowRight = i + 1 == x.size() || m >= magnitude (i + 1);
        if (m >= floor && aboveLeft && notBelowRight)
            candidates.push_back (i);
    }
    std::stable_sort (candidates.begin(), candidates.end(),
                      [&magnitude] (size_t a, size_t b) { return magnitude (a) > magnitude (b); });

    const double gap = minGapSeconds * rate;
    std::vector<Echo> echoes;
    std::vector<double> taken; // in samples
    for (const size_t i : candidates)
    {
        double position = static_cast<double> (i), peak = magnitude (i);
        if (i > 0 && i + 1 < x.size())
        {
            // The parabola through the three magnitudes: vertex offset and height.
            const double a = magnitude (i - 1), b = peak, c = magnitude (i + 1);
            const double denominator = a - 2.0 * b + c;
            if (denominator < 0.0)
            {
                const double offset = 0.5 * (a - c) / denominator;
                position += offset;
                peak = b - 0.25 * (a - c) * offset;
            }
        }

        const bool clear = std::none_of (taken.begin(), taken.end(), [&] (double t) { return std::abs (t - position) < gap; });
        if (! clear)
            continue;

        taken.push_back (position);
        echoes.push_back ({ position / rate, 20.0 * std::log10 (peak / reference) });
        if (echoes.size() == maxCount)
            break;
    }

    std::sort (echoes.begin(), echoes.end(), [] (const Echo& a, const Echo& b) { return a.seconds < b.seconds; });
    return echoes;
}

std::vector<double> axisTicks (double low, double high, int wanted)
{
    std::vector<double> ticks;
    if (! (high > low) || wanted < 1)
        return ticks;

    // The 1-2-5 step nearest, on a log scale, to an even division of the range.
    const double rough = (high - low) / wanted;
    const double power = std::pow (10.0, std::floor (std::log10 (rough)));
    double step = power;
    for (const double m : { 2.0, 5.0, 10.0 })
        if (std::abs (std::log (m * power / rough)) < std::abs (std::log (step / rough)))
            step = m * power;

    // Counted in whole steps, so that the values carry no accumulated rounding.
    for (auto k = static_cast<long long> (std::ceil (low / step - 1e-9)); static_cast<double> (k) * step <= high + step * 1e-9;
         ++k)
        ticks.push_back (static_cast<double> (k) * step);
    return ticks;
}
} // namespace norlrender::analysis

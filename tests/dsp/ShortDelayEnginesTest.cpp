#include "Responses.h"

#include <DoubleEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

using namespace norl::dsp;

namespace
{
enum class Program
{
    slap,
    symphony,
    doubler
};

/** One program with its controls, in the order its engine takes them. */
struct Setting
{
    const char* name;
    Program program;
    float controls[4];
};

std::ostream& operator<< (std::ostream& os, const Setting& s) { return os << s.name; }

/** The three engines behind one call, as the processor drives them. */
struct Engines
{
    explicit Engines (const Setting& s) : setting (s) {}

    void prepare (double fs)
    {
        slap.prepare (fs);
        symphony.prepare (fs);
        doubler.prepare (fs);
    }

    void clear()
    {
        slap.clear();
        symphony.clear();
        doubler.clear();
    }

    void process (float u, float& left, float& right)
    {
        const auto& c = setting.controls;
        switch (setting.program)
        {
            case Program::slap:
                slap.process (u, c[0], c[1], c[2], left, right);
                break;
            case Program::symphony:
                symphony.process (u, c[0], c[1], left, right);
                break;
            case Program::doubler:
                doubler.process (u, c[0], c[1], c[2], c[3], left, right);
                break;
        }
    }

    Setting setting;
    SlapEngine slap;
    SymphonyEngine symphony;
    DoubleEngine doubler;
};

// Every control at the ends of its range: SLAP ltime, rtime, feedback; SYMPHONY speed, depth;
// DOUBLE left and right cents, ldelay, rdelay.
const Setting kExtremes[] = {
    { "SlapLongLeft", Program::slap, { 1000.0f, 1.0f, 0.99f, 0.0f } },
    { "SlapShortLeft", Program::slap, { 1.0f, 1000.0f, 0.99f, 0.0f } },
    { "SlapShortest", Program::slap, { 1.0f, 1.0f, 0.0f, 0.0f } },
    { "SymphonyFastDeep", Program::symphony, { 10.0f, 100.0f, 0.0f, 0.0f } },
    { "SymphonySlowDeep", Program::symphony, { 0.05f, 100.0f, 0.0f, 0.0f } },
    { "SymphonyStill", Program::symphony, { 0.05f, 0.0f, 0.0f, 0.0f } },
    { "DoubleUpLongest", Program::doubler, { 1250.0f, -1250.0f, 250.0f, 0.1f } },
    { "DoubleDownLongest", Program::doubler, { -1250.0f, 1250.0f, 0.1f, 250.0f } },
    { "DoubleUpShortest", Program::doubler, { 1250.0f, 1250.0f, 0.1f, 0.1f } },
};

class ShortDelayExtremes : public ::testing::TestWithParam<Setting>
{
};
} // namespace

// Loud noise for a few seconds at every rate the processor prepares, with the controls at their
// extremes: the output stays finite and bounded. (The sanitizer run shows that no read leaves its
// memory.)
TEST_P (ShortDelayExtremes, LoudNoiseStaysFiniteAtEveryRate)
{
    for (const double fs : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        Engines engines (GetParam());
        engines.prepare (fs);

        const auto input = responses::noise (static_cast<std::size_t> (fs * 0.5), 1.0f);
        float largest = 0.0f;
        bool finite = true;
        for (int n = 0; n < static_cast<int> (fs * 3.0); ++n)
        {
            float left = 0.0f, right = 0.0f;
            engines.process (input[static_cast<std::size_t> (n) % input.size()], left, right);
            finite = finite && std::isfinite (left) && std::isfinite (right);
            largest = std::max ({ largest, std::abs (left), std::abs (right) });
        }
        EXPECT_TRUE (finite);
        EXPECT_LT (largest, 1000.0f);
        EXPECT_GT (largest, 0.1f);
    }
}

// After clear an engine plays exactly as a freshly prepared one: memory, filter states and
// modulator or sweep phases all back at their start.
TEST_P (ShortDelayExtremes, ClearRestartsFromTheBeginning)
{
    constexpr double fs = 44100.0;
    Engines used (GetParam()), fresh (GetParam());
    used.prepare (fs);
    fresh.prepare (fs);

    const auto input = responses::noise (static_cast<std::size_t> (fs * 1.7), 0.8f);
    float left = 0.0f, right = 0.0f;
    for (const float u : input)
        used.process (u, left, right);
    used.clear();

    for (std::size_t n = 0; n < static_cast<std::size_t> (fs * 2.5); ++n)
    {
        const float u = input[n % input.size()];
        float usedL, usedR, freshL, freshR;
        used.process (u, usedL, usedR);
        fresh.process (u, freshL, freshR);
        ASSERT_EQ (usedL, freshL) << n;
        ASSERT_EQ (usedR, freshR) << n;
    }
}

INSTANTIATE_TEST_SUITE_P (ShortDelay, ShortDelayExtremes, ::testing::ValuesIn (kExtremes),
                          [] (const auto& test) { return std::string (test.param.name); });

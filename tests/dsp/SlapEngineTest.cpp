#include "Responses.h"

#include <SlapEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

using namespace norl::dsp;

namespace
{
struct SlapResponse
{
    std::vector<float> left, right;
};

// The engine is built anew for each call, so no tail from an earlier case can leak into the
// response. The times and feedback stay constant throughout.
SlapResponse impulseResponse (double fs, float ltimeMs, float rtimeMs, float feedback, std::size_t length)
{
    SlapEngine slap;
    slap.prepare (fs);
    SlapResponse response { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t n = 0; n < length; ++n)
        slap.process (n == 0 ? 1.0f : 0.0f, ltimeMs, rtimeMs, feedback, response.left[n], response.right[n]);
    return response;
}

struct SlapCase
{
    double fs;
    float ltimeMs, rtimeMs;
};

std::ostream& operator<< (std::ostream& os, const SlapCase& c)
{
    return os << c.fs << " Hz, ltime " << c.ltimeMs << " ms, rtime " << c.rtimeMs << " ms";
}

class SlapWithoutFeedback : public ::testing::TestWithParam<SlapCase>
{
};
} // namespace

// Each side repeats once: the left "ltime" + 1 samples and the right 0.999 × "rtime" + 1 samples after
// the sample entered the low-pass (the taps are read before the write).
TEST_P (SlapWithoutFeedback, RepeatsOncePerSide)
{
    const auto c = GetParam();
    const double samplesPerMs = c.fs / 1000.0;
    const double lowpass = responses::lowpassDelay (c.fs);
    // The longest tap is 1000 ms, so 1.3 s leaves about 0.3 s for the low-pass delay and its
    // ringing.
    const auto length = static_cast<std::size_t> (c.fs * 1.3);
    const auto response = impulseResponse (c.fs, c.ltimeMs, c.rtimeMs, 0.0f, length);

    const auto left = responses::findEchoes (response.left, responses::gapFor (c.fs));
    ASSERT_EQ (left.size(), 1u);
    EXPECT_NEAR (left[0].gain, 1.2, 1.0e-4);
    // For 100 ms at 48 kHz this is 4800 + 1 = 4801 samples plus the low-pass delay; a right time
    // of 200 ms gives 9590.4 + 1.
    const double leftArrival = c.ltimeMs * samplesPerMs + 1.0 + lowpass;
    EXPECT_NEAR (left[0].time, leftArrival, responses::arrivalTolerance (leftArrival));

    const auto right = responses::findEchoes (response.right, responses::gapFor (c.fs));
    ASSERT_EQ (right.size(), 1u);
    EXPECT_NEAR (right[0].gain, 1.47, 1.0e-4);
    const double rightArrival = 0.999 * c.rtimeMs * samplesPerMs + 1.0 + lowpass;
    EXPECT_NEAR (right[0].time, rightArrival, responses::arrivalTolerance (rightArrival));
}

INSTANTIATE_TEST_SUITE_P (Slap, SlapWithoutFeedback,
                          ::testing::Values (SlapCase { 48000.0, 100.0f, 200.0f }, SlapCase { 44100.0, 37.3f, 999.9f },
                                             SlapCase { 96000.0, 1000.0f, 1.0f }, SlapCase { 192000.0, 1.0f, 1000.0f }));

// At "ltime" 1000 ms the long feedback path, 1996.06 ms, must still fit the memory. The third left
// repeat is where it shows: the short path taken twice and the long path once arrive 1.88 samples
// apart and merge into one echo.
TEST (Slap, LongFeedbackTapFitsAtTheLongestTime)
{
    constexpr double fs = 48000.0;
    const double lowpass = responses::lowpassDelay (fs);
    const auto response = impulseResponse (fs, 1000.0f, 200.0f, 0.99f, 150000);
    const auto left = responses::findEchoes (response.left, responses::gapFor (fs));
    ASSERT_EQ (left.size(), 3u);

    constexpr double gShort = 0.58, gLong = 0.4;
    const double first = 48000.0 + 1.0;
    const double shortTrip = 0.998 * 48000.0 + 1.0;
    const double longTrip = (2.0 * 0.998 * 1000.0 + 0.06) * 48.0 + 1.0;
    const double mergedGain = gShort * gShort + gLong;

    EXPECT_NEAR (left[0].time, first + lowpass, 0.01);
    EXPECT_NEAR (left[0].gain, 1.2, 1.0e-4);
    EXPECT_NEAR (left[1].time, first + shortTrip + lowpass, 0.01);
    EXPECT_NEAR (left[1].gain, 1.2 * gShort, 1.0e-4);
    EXPECT_NEAR (left[2].time, first + (gShort * gShort * 2.0 * shortTrip + gLong * longTrip) / mergedGain + lowpass, 0.02);
    EXPECT_NEAR (left[2].gain, 1.2 * mergedGain, 1.0e-4);
}

// At the largest feedback the repeats must die away: the loop gain stays below 1 whatever the
// left time.
TEST (Slap, RepeatsDecayAtTheLargestFeedback)
{
    constexpr double fs = 48000.0;
    for (const float ltimeMs : { 10.0f, 50.0f, 250.0f })
    {
        SCOPED_TRACE (ltimeMs);
        const auto response = impulseResponse (fs, ltimeMs, 200.0f, 0.99f, static_cast<std::size_t> (fs * 12.0));

        std::vector<float> peaks;
        // The first second, which holds the initial repeats, is skipped. The render is a whole
        // number of seconds, so the inner loop's last window ends exactly at the end of the
        // buffer.
        for (std::size_t start = static_cast<std::size_t> (fs); start < response.left.size();
             start += static_cast<std::size_t> (fs))
        {
            float peak = 0.0f;
            for (std::size_t n = start; n < start + static_cast<std::size_t> (fs); ++n)
                peak = std::max (peak, std::abs (response.left[n]));
            peaks.push_back (peak);
        }

        for (std::size_t i = 1; i < peaks.size(); ++i)
            EXPECT_LT (peaks[i], peaks[i - 1]) << "second " << i + 1;
        // A strict fall between windows could be minute, so the last peak must also be under half
        // the first.
        EXPECT_LT (peaks.back(), 0.5f * peaks.front());
    }
}

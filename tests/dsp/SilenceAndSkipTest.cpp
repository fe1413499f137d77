// An engine that falls silent and has its modulators moved on (silence, then skip) must meet the
// next sound exactly as one that ran through the same stretch on silent input and was silenced
// after it: the same phases, and the same output bit for bit. Each engine is driven by its run
// form, as the processor drives it, with the control that sets its modulators' speed ramping
// sample by sample for part of the stretch and then holding.

#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SymphonyEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace norl::dsp;

namespace
{
/** One engine behind a common face. `control` is what sets its modulators' speed: SYMPHONY's
    speed in Hz, DOUBLE's detune in cents (the right side takes -0.6 times it); the reverbs have
    none. */
class Subject
{
public:
    virtual ~Subject() = default;

    /** Up to 128 samples through the run form with the control held. */
    virtual void run (const float* in, float* left, float* right, int n, float control) = 0;
    virtual void silence() = 0;
    virtual void skip (int n, float control) = 0;
    virtual std::vector<float> phases() const = 0;
};

class Reverb final : public Subject
{
public:
    Reverb (double fs, const ReverbVoice& voice)
    {
        engine.prepare (fs);
        engine.setVoice (&voice, true);
        engine.setDecay (1.5f, 0.6f);
    }

    void run (const float* in, float* left, float* right, int n, float) override { engine.process (in, left, right, n); }
    void silence() override { engine.silence(); }
    void skip (int n, float) override { engine.skip (n); }

    std::vector<float> phases() const override
    {
        return { engine.getLfoPhase (0), engine.getLfoPhase (1), engine.getLfoPhase (2), engine.getLfoPhase (3) };
    }

private:
    ReverbEngine engine;
};

class Symphony final : public Subject
{
public:
    explicit Symphony (double fs) { engine.prepare (fs); }

    void run (const float* in, float* left, float* right, int n, float speed) override
    {
        engine.process (in, speed, 100.0f, left, right, n);
    }
    void silence() override { engine.silence(); }
    void skip (int n, float speed) override { engine.skip (n, speed); }
    std::vector<float> phases() const override { return { engine.getPhase (0), engine.getPhase (1) }; }

private:
    SymphonyEngine engine;
};

class Double final : public Subject
{
public:
    explicit Double (double fs) { engine.prepare (fs); }

    void run (const float* in, float* left, float* right, int n, float cents) override
    {
        engine.process (in, cents, -0.6f * cents, 30.0f, 5.0f, left, right, n);
    }
    void silence() override { engine.silence(); }
    void skip (int n, float cents) override { engine.skip (n, cents, -0.6f * cents); }
    std::vector<float> phases() const override { return { engine.getPhase (0), engine.getPhase (1) }; }

private:
    DoubleEngine engine;
};

struct Case
{
    const char* name;
    std::function<std::unique_ptr<Subject> (double fs)> make;
    float from, to; // the control ramps from `from` to `to`, then holds
};

/** A repeatable uniform source in [-1, 1). */
float noise (std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (SilenceAndSkip, MeetTheNextSoundAsEnginesThatRanThroughTheSilence)
{
    const Case cases[] = {
        { "HALL", [] (double fs) { return std::make_unique<Reverb> (fs, kHall); }, 0.0f, 0.0f },
        { "PLATE", [] (double fs) { return std::make_unique<Reverb> (fs, kPlate); }, 0.0f, 0.0f },
        { "SYMPHONY", [] (double fs) { return std::make_unique<Symphony> (fs); }, 0.3f, 9.7f },
        { "DOUBLE", [] (double fs) { return std::make_unique<Double> (fs); }, -1250.0f, 730.0f },
    };
    constexpr int maxRun = 128;

    for (const auto& c : cases)
        for (const double fs : { 8000.0, 44100.0, 96000.0 })
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (static_cast<int> (fs)) + " Hz");
            auto skipping = c.make (fs);
            auto running = c.make (fs);

            // Both through the same sound, in runs of every length.
            std::uint32_t state = 1;
            std::vector<float> in (maxRun), left (maxRun), right (maxRun);
            for (int at = 0, k = 0; at < static_cast<int> (0.3 * fs); ++k)
            {
                const int n = 1 + k % maxRun;
                for (int i = 0; i < n; ++i)
                    in[static_cast<std::size_t> (i)] = 0.5f * noise (state);
                for (auto* subject : { skipping.get(), running.get() })
                    subject->run (in.data(), left.data(), right.data(), n, c.from);
                at += n;
            }

            // The stretch: a ramp of 50 ms sample by sample, then 3.7 s held, long enough for every
            // modulator to wrap round its cycle or window more than once.
            skipping->silence();
            const int ramp = static_cast<int> (0.05 * fs), held = static_cast<int> (3.7 * fs);
            std::vector<float> zeros (maxRun, 0.0f);
            for (int i = 0; i < ramp; ++i)
            {
                const float control = c.from + (c.to - c.from) * static_cast<float> (i + 1) / static_cast<float> (ramp);
                skipping->skip (1, control);
                running->run (zeros.data(), left.data(), right.data(), 1, control);
            }
            skipping->skip (held, c.to);
            for (int at = 0; at < held; at += maxRun)
                running->run (zeros.data(), left.data(), right.data(), std::min (maxRun, held - at), c.to);
            running->silence();

            EXPECT_TRUE (sameBits (skipping->phases(), running->phases()));

            // The next sound comes out the same from both, bit for bit.
            std::vector<float> fromSkipping, fromRunning;
            for (int at = 0, k = 0; at < static_cast<int> (0.5 * fs); ++k)
            {
                const int n = 1 + (k * 37) % maxRun;
                for (int i = 0; i < n; ++i)
                    in[static_cast<std::size_t> (i)] = 0.5f * noise (state);
                for (auto [subject, out] :
                     { std::pair { skipping.get(), &fromSkipping }, std::pair { running.get(), &fromRunning } })
                {
                    subject->run (in.data(), left.data(), right.data(), n, c.to);
                    out->insert (out->end(), left.begin(), left.begin() + n);
                    out->insert (out->end(), right.begin(), right.begin() + n);
                }
                at += n;
            }
            EXPECT_TRUE (sameBits (fromSkipping, fromRunning));
        }
}

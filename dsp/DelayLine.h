#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace norl::dsp
{
/** A ring buffer with fractional reads and an allpass step.

    The newest stored sample sits at writeIndex - 1, so a read taken after the current sample was
    written returns x[n - d], and a read taken before it returns x[n - 1 - d]. Callers keep their
    delays inside the buffer: floor(d) + 2 <= size().

    The ring is stored twice, one copy after the other, behind a slot that repeats its last
    sample: ring index i lives at 1 + i and at 1 + N + i, and ring index N - 1 also at 0. A read
    then finds both of its samples side by side without wrapping, which matters because the
    reverb reads its lines more often than it writes them.
*/
class DelayLine final
{
public:
    /** A delay split once into whole samples and the fraction between them, for delays that stay
        fixed while the line runs. */
    struct Tap
    {
        int whole = 0;
        float fraction = 0.0f;
    };

    static Tap tap (float d) noexcept
    {
        const int k = static_cast<int> (d);
        return { k, d - static_cast<float> (k) };
    }

    /** Allocates n zeroed samples and rewinds; the only call that allocates. */
    void resize (int n);

    /** Zeroes the buffer and rewinds, without allocating. */
    void clear() noexcept;

    int size() const noexcept { return length; }
    int getWriteIndex() const noexcept { return writeIndex; }

    void write (float x) noexcept { store (x); }

    /** Linear interpolation between the samples d and d + 1 back from the newest. */
    float read (float d) const noexcept { return read (tap (d)); }

    float read (Tap t) const noexcept
    {
        // A read past the ring lands in its second copy and returns a valid but wrong sample,
        // which no memory checker would notice.
        assert (t.whole >= 0 && t.whole + 2 <= length && t.fraction >= 0.0f && t.fraction < 1.0f);
        // Ring index writeIndex - 1 - whole, in the second copy when it would be negative.
        const float* p = buffer.data() + (writeIndex + length - t.whole);
        return p[0] + t.fraction * (p[-1] - p[0]);
    }

    /** Where read (t) finds its samples: the newest stored sample, with older ones below it, so that
        read (t) == p[-t.whole] + t.fraction × (p[-t.whole - 1] - p[-t.whole]) for p = newest(). Valid
        until the next write moves it on by one (or back to the start of the second copy). */
    const float* newest() const noexcept { return buffer.data() + (writeIndex + length); }

    /** Schroeder allpass stage with gain `coefficient`; the delay is the whole buffer. */
    float allpass (float x) noexcept
    {
        const float v = buffer[static_cast<std::size_t> (1 + writeIndex)] - coefficient * x;
        store (x + coefficient * v);
        return v;
    }

    float coefficient = 0.0f;

private:
    void store (float x) noexcept
    {
        float* data = buffer.data();
        data[1 + writeIndex] = x;
        data[1 + length + writeIndex] = x;
        if (++writeIndex == length)
        {
            data[0] = x;
            writeIndex = 0;
        }
    }

    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;
};
} // namespace norl::dsp

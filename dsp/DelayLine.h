#pragma once

#include <cstddef>
#include <vector>

/** A ring buffer with fractional reads and an allpass step.

    The newest stored sample sits at writeIndex - 1, so a read taken after the current sample was
    written returns x[n - d], and a read taken before it returns x[n - 1 - d]. Callers keep their
    delays inside the buffer: floor(d) + 2 <= size().
*/
class DelayLine final
{
public:
    /** Allocates n zeroed samples and rewinds; the only call that allocates. */
    void resize (int n);

    /** Zeroes the buffer and rewinds, without allocating. */
    void clear() noexcept;

    int size() const noexcept { return length; }
    int getWriteIndex() const noexcept { return writeIndex; }

    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        if (++writeIndex == length)
            writeIndex = 0;
    }

    /** Linear interpolation between the samples d and d + 1 back from the newest. */
    float read (float d) const noexcept
    {
        const int k = static_cast<int> (d);
        const float f = d - static_cast<float> (k);
        int j = writeIndex - 1 - k;
        if (j < 0)
            j += length;
        const int j2 = (j == 0 ? length : j) - 1;
        const float* data = buffer.data();
        return data[j] + f * (data[j2] - data[j]);
    }

    /** Schroeder allpass stage with gain `coefficient`; the delay is the whole buffer. */
    float allpass (float x) noexcept
    {
        float& slot = buffer[static_cast<std::size_t> (writeIndex)];
        const float v = slot - coefficient * x;
        slot = x + coefficient * v;
        if (++writeIndex == length)
            writeIndex = 0;
        return v;
    }

    float coefficient = 0.0f;

private:
    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;
};

#pragma once

#include <algorithm>
#include <vector>

namespace norl::reference
{
/** A plain ring buffer of N samples with linearly interpolated reads and an allpass step.

    The newest stored sample sits at writeIndex - 1, so a read taken after the current sample was
    written returns x[n - d], and a read taken before it returns x[n - 1 - d].
*/
class DelayLine final
{
public:
    void resize (int n)
    {
        buffer.assign (static_cast<std::size_t> (std::max (n, 1)), 0.0f);
        writeIndex = 0;
    }

    void clear()
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    int size() const { return static_cast<int> (buffer.size()); }

    void write (float x)
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        if (++writeIndex == size())
            writeIndex = 0;
    }

    float read (float d) const
    {
        const int k = static_cast<int> (d); // d >= 0, so truncation is the floor
        const float f = d - static_cast<float> (k);
        int j = writeIndex - 1 - k;
        if (j < 0)
            j += size();
        const int j2 = j == 0 ? size() - 1 : j - 1;
        const float a = buffer[static_cast<std::size_t> (j)];
        const float b = buffer[static_cast<std::size_t> (j2)];
        return a + f * (b - a);
    }

    float allpass (float x)
    {
        const float v = buffer[static_cast<std::size_t> (writeIndex)] - coefficient * x;
        write (x + coefficient * v);
        return v;
    }

    float coefficient = 0.0f;

private:
    std::vector<float> buffer;
    int writeIndex = 0;
};
} // namespace norl::reference

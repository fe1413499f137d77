/*
 * Sizes and zeroes the ring; resize must come before the first write.
 */
#include "DelayLine.h"

#include <algorithm>

namespace norl::dsp
{
void DelayLine::resize (int n)
{
    length = std::max (n, 1);
    // A length of 4 takes 9 floats.
    buffer.assign (2 * static_cast<std::size_t> (length) + 1, 0.0f);
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}
} // namespace norl::dsp

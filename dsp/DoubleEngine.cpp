#include "DoubleEngine.h"

void DoubleEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (1);
}

void DoubleEngine::clear() noexcept { line.clear(); }

void DoubleEngine::process (float, float, float, float, float, float& left, float& right) noexcept
{
    left = right = 0.0f;
}

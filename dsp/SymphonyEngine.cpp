#include "SymphonyEngine.h"

void SymphonyEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (1);
}

void SymphonyEngine::clear() noexcept { line.clear(); }

void SymphonyEngine::process (float, float, float, float& left, float& right) noexcept
{
    left = right = 0.0f;
}

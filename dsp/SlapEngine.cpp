#include "SlapEngine.h"

void SlapEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (1);
}

void SlapEngine::clear() noexcept { line.clear(); }

void SlapEngine::process (float, float, float, float, float& left, float& right) noexcept
{
    left = right = 0.0f;
}

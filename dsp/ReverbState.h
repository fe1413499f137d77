#pragma once

#include "DelayLine.h"
#include "ReverbVoice.h"

#include <cstdint>

namespace norl::dsp::reverb
{
#include "kernels/Ring.h"

inline constexpr float kDiffuserGain = 0.62f;
inline constexpr float kInputGain = 0.35f;

/** What ReverbEngine's group kernels (kernels/ReverbGroup.h) work on: the memories, the taps and
    the per-lane tables, which the engine sets up and its one-sample form shares. */
struct GroupState
{
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    const ReverbVoice* voice = &kHall;

    // Every ring has a power-of-two length M and is indexed by one free-running sample counter, so
    // a position is a subtraction and a mask. Ring index i is stored at 1 + i and ring index M - 1
    // also at 0, so that an interpolated read finds both of its samples side by side in one load.
    // The diffusers share one ring of four-sample rows, one lane each. The engine owns the
    // memories; these point into them.
    float* lineData = nullptr;
    float* earlyData = nullptr;
    float* diffuserData = nullptr;
    std::int32_t counter = 0, counterMask = 0;
    std::int32_t lineMask = 0, lineStride = 0, earlyMask = 0, diffuserMask = 0;
    int diffuserLength[numDiffusers] {};

    // The eight lines run as eight lanes: lanes 0 to 3 are the even lines 0, 2, 4, 6 and lanes 4
    // to 7 the odd, modulated lines 1, 3, 5, 7, so the four modulators fill one vector.
    // Per lane, in lane order.
    alignas (32) std::int32_t lineBase[numLines] {};    // where the lane's ring starts
    alignas (32) std::int32_t lineOffset[numLines] {};  // 1 + whole delay of the line tap
    alignas (32) float lineFraction[numLines] {};       // zero: the line lengths are whole
    alignas (32) std::int32_t innerOffset[numLines] {}; // 1 + whole delay of the inner tap
    alignas (32) float innerFraction[numLines] {};
    alignas (32) float laneGain[numLines] {};
    alignas (32) float laneDamping[numLines] {};
    alignas (32) float dampState[numLines] {};

    // The modulators: their phases in 2^-32 cycles (see PhaseCount.h) and steps per sample, the
    // odd lines' lengths and the depth they move them by.
    alignas (16) std::uint32_t lfoPhase[4] {};
    alignas (16) std::uint32_t lfoStep[4] {};
    alignas (16) float oddLength[4] {};
    float modDepth = 6.0f;

    // The modulator phases and the odd lines' delays for the next samples, from modulationIndex on.
    static constexpr int kModulationBlock = 16;
    alignas (16) std::uint32_t nextPhase[kModulationBlock][4] {};
    alignas (16) std::int32_t nextOddOffset[kModulationBlock][4] {};
    alignas (16) float nextOddFraction[kModulationBlock][4] {};
    int modulationIndex = kModulationBlock;

    /** Works out the next kModulationBlock samples' entries from the present phases. */
    void prepareModulation() noexcept;

    // Early taps in groups of four lanes { left i, right i, left i + 1, right i + 1 }; unused
    // lanes have gain zero.
    static constexpr int kMaxTapGroups = 3;
    alignas (16) std::int32_t tapWhole[kMaxTapGroups][4] {};
    alignas (16) float tapFraction[kMaxTapGroups][4] {};
    alignas (16) float tapGain[kMaxTapGroups][4] {};
    alignas (16) std::int32_t tapIsNewest[kMaxTapGroups][4] {}; // all ones where the delay is under one sample
    int numTapGroups = 0;
    DelayLine::Tap onsetDelay;

    // The taps' gains and fractions, and the lines', each as four copies for the kernels (see
    // spread in the vocabulary): four lanes load them as they are, eight broadcast the first.
    alignas (16) float tapGainSpread[kMaxTapGroups][4][4] {}, tapFractionSpread[kMaxTapGroups][4][4] {};
    alignas (16) float lineFractionSpread[numLines][4] {}, innerFractionSpread[numLines][4] {};
    bool hasOnset = false;
};

/** The decay of four samples, one row per quantity holding its four samples: each lane's line
    gain, and the wet gain × 0.25. */
struct FourDecays
{
    alignas (16) float gain[GroupState::numLines][4];
    alignas (16) float wet[4];
};
} // namespace norl::dsp::reverb

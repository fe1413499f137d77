// The kernels' entry points of one instruction set: Kernels.h declares them inside norl::dsp::sse2
// and (where the AVX2 unit is built) norl::dsp::avx2, and each unit defines its own. Every one
// works a whole number of groups of kGroup samples, the same arithmetic in each lane whatever the
// width. No include guard.

/** Samples per group of this instruction set's kernels. */
extern const int kGroup;

/** The stages (processor/Stages.h): see RunStages.h. */
int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept;
int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain, float& peak) noexcept;
int skipZeros (const float* left, const float* right, int i, int end) noexcept;

/** One side of DoubleEngine's run form: see DoubleTaps.h. */
void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
               float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept;

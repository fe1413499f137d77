// The kernels' entry points of one instruction set: Kernels.h declares them inside
// norl::dsp::baseline and (where the AVX2 unit is built) norl::dsp::avx2, and each unit defines its
// own, the same arithmetic in each lane whatever the width. Only the line gains have a plain C++
// form; the rest need the vector units. No include guard.

/** ReverbEngine's line gains while "time" glides: see LineGains.h. */
int lineGainSeries (double shift, const double* coefficient, const double* anchor, double margin, float* gains) noexcept;

#if NORL_DSP_SSE2
/** ReverbEngine's run forms up to the output filters, one group: see ReverbGroup.h. */
void reverbGroup (reverb::GroupState& state, const float* in, float* wetPairs, float* earlyPairs, const reverb::FourDecays& first,
                  const reverb::FourDecays& second) noexcept;

/** The stages (processor/Stages.h): see RunStages.h. */
int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept;
int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain, float& peak) noexcept;
int skipZeros (const float* left, const float* right, int i, int end) noexcept;

/** One side of DoubleEngine's run form: see DoubleTaps.h. */
void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
               float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept;
#endif

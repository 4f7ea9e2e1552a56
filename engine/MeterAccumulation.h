#pragma once

#include "model/MeterState.h"

/**
    A meter's per-sample work for a whole block, four samples at a time: the
    block peak (the largest magnitude, a NaN sample ignored as the one-sample
    path ignores it) and the sum of squares for the RMS window. The peak is
    exactly the one-sample result; the sum adds in another order and so may
    differ by float rounding. Audio thread; nothing here allocates.
*/
namespace MeterAccumulation
{
    /** Feeds numSamples contiguous samples to one meter. */
    void addBlock (MeterState& meter, const float* samples, int numSamples, int meterType) noexcept;

    /** Feeds an interleaved stereo block to a left and a right meter. */
    void addInterleaved (MeterState& left, MeterState& right, const float* stereo, int numSamples, int meterType) noexcept;

    /** The largest magnitude of numSamples samples (0 for none). */
    float blockPeak (const float* samples, int numSamples) noexcept;
} // namespace MeterAccumulation

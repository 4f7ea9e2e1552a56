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

    /** Whether the metered gain passes below take a block of numFrames; the
        caller otherwise runs the gain loop and the meters one after another.
        Inline: every channel asks it every block. */
    inline bool takesMeteredGain (int numFrames) noexcept
    {
        // Whole steps of the passes' four-lane loops on input and output
        // alike, so no lane takes a tail the separate calls would give another lane.
#if defined(__SSE2__) || defined(_M_X64)
        return numFrames > 0 && numFrames % 8 == 0;
#else
        static_cast<void> (numFrames);
        return false;
#endif
    }

    /** In one pass: addBlock of the mono input to inputMeter, SampleLoops::
        gainAndPan into stereo, and addInterleaved of the result to the two
        output meters, each giving bit for bit what the separate call gives.
        Only for a block takesMeteredGain accepts. */
    void gainAndPanMetered (MeterState& inputMeter, MeterState& outputLeft, MeterState& outputRight, float* stereo,
                            const float* mono, float gain, float left, float right, int numFrames, int meterType) noexcept;

    /** The same for an interleaved stereo input, its meters and SampleLoops::
        gainAndBalance. */
    void gainAndBalanceMetered (MeterState& inputLeft, MeterState& inputRight, MeterState& outputLeft,
                                MeterState& outputRight, float* out, const float* in, float gain, float left,
                                float right, int numFrames, int meterType) noexcept;

    /** gainAndPanMetered of the mono input SampleLoops::storeScaled would
        give (0 + factor × source), formed in registers; copied to inputCopy
        too when that is not null. */
    void gainAndPanMeteredFrom (MeterState& inputMeter, MeterState& outputLeft, MeterState& outputRight, float* stereo,
                                const float* source, float factor, float* inputCopy, float gain, float left,
                                float right, int numFrames, int meterType) noexcept;

    /** gainAndBalanceMetered of the interleaved input a store of each side
        would give (0 + factor × source; a null side +0), formed in registers;
        copied to inputCopy too when that is not null. */
    void gainAndBalanceMeteredFrom (MeterState& inputLeft, MeterState& inputRight, MeterState& outputLeft,
                                    MeterState& outputRight, float* out, const float* leftSource, float leftFactor,
                                    const float* rightSource, float rightFactor, float* inputCopy, float gain,
                                    float left, float right, int numFrames, int meterType) noexcept;

    /** In one pass: each float of the interleaved stereo block becomes
        (start + inputs[0][i] + ... + inputs[7][i]) × gain, added in that order
        with start +0 (ontoZero) or the float itself, and the result goes to
        addInterleaved of the left and right meters, bit for bit as
        SampleLoops' sums, the gain loop and addInterleaved give it. Only for
        eight inputs, none null, and a whole number of four frames; returns
        false, having done nothing, for any other block. */
    bool sumGainAndMeter (MeterState& left, MeterState& right, float* stereo, const float* const* inputs,
                          int numInputs, bool ontoZero, float gain, int numFrames, int meterType) noexcept;

    /** The largest magnitude of numSamples samples (0 for none). */
    float blockPeak (const float* samples, int numSamples) noexcept;

    /** A mono buffer written from one side of an interleaved stereo block. */
    struct SideStore
    {
        float* destination = nullptr;
        float factor = 0.0f;
        float* peak = nullptr; // receives the written floats' blockPeak
    };

    /** Each store's destination gets 0 + factor × its side's floats (the left
        side's for left, the right's for right), as SampleLoops::
        storeScaledFromSide gives them, and its peak what blockPeak gives for
        them; up to two stores a side share one pass over the block. */
    void storeSidesWithPeaks (const float* stereo, const SideStore* left, int numLeft, const SideStore* right,
                              int numRight, int numFrames) noexcept;
} // namespace MeterAccumulation

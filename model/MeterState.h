#pragma once

#include "model/MeteringSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

/**
    The ballistics behind one level the console shows. The first three floats
    are the level record that the views read (peak, hold and RMS in dB, -100
    when silent); a pointer to a MeterState is a pointer to that record.

    The audio thread feeds samples with accumulate and turns them into levels
    once per block with update. The message thread reads the levels, and may
    reset, without a lock: every field is a relaxed atomic, which costs the
    audio thread nothing more than plain loads and stores.
*/
struct alignas (64) MeterState
{
    static constexpr float silentDb = -100.0f;

    MeterState() = default;

    /** Feeds one sample: its magnitude into the block peak for peak meters,
        its square into the RMS window for RMS meters. */
    void accumulate (float sample, int meterType) noexcept
    {
        if (meterType == MeteringSettings::peakOnly || meterType == MeteringSettings::peakAndRms)
        {
            auto const magnitude = std::abs (sample);

            if (magnitude > blockPeak.load (std::memory_order_relaxed))
                blockPeak.store (magnitude, std::memory_order_relaxed);
        }

        if (meterType == MeteringSettings::rmsOnly || meterType == MeteringSettings::peakAndRms)
        {
            sumOfSquares.store (sumOfSquares.load (std::memory_order_relaxed) + sample * sample, std::memory_order_relaxed);
            sampleCount.store (sampleCount.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    }

    /** Feeds numSamples samples taken every stride floats, with the same
        arithmetic as accumulate sample by sample but with the accumulators
        kept in registers for the block. */
    void accumulateBlock (const float* samples, int stride, int numSamples, int meterType) noexcept
    {
        Accumulators block (*this, meterType);

        for (int i = 0; i < numSamples; ++i)
            block.add (samples[i * stride]);

        block.storeInto (*this, numSamples);
    }

    /** Feeds the left and right samples of an interleaved stereo block to two
        meters in one pass. */
    static void accumulateInterleaved (MeterState& left, MeterState& right, const float* stereo, int numSamples,
                                       int meterType) noexcept
    {
        Accumulators l (left, meterType), r (right, meterType);

        for (int i = 0; i < numSamples; ++i)
        {
            l.add (stereo[2 * i]);
            r.add (stereo[2 * i + 1]);
        }

        l.storeInto (left, numSamples);
        r.storeInto (right, numSamples);
    }

    /** Turns the block's samples into peak, hold and RMS levels. Once per
        block, after the block's samples were accumulated. */
    void update (const MeteringSettings& settings, float sampleRate) noexcept;

    /** The same with the steady-clock time read once by the caller, so a block
        that closes thousands of meters reads the clock once. */
    void update (const MeteringSettings& settings, float sampleRate, std::uint64_t now) noexcept;

    /** What update derives from the settings, the sample rate and the time,
        formed once for every meter a block closes. */
    struct Closing
    {
        Closing (const MeteringSettings& settings, float sampleRate, std::uint64_t nowMs) noexcept;

        std::uint64_t now;
        std::uint64_t holdMs;
        float peakDecayRate;
        float window; // samples, not rounded
        /** The fewest samples below 2^24 that fill the window; 2^24 when
            none does. */
        int fullCount;
    };

    /** update with the block's closing values: the same arithmetic, inlined
        into the loops that close many meters. */
    inline void update (const Closing& closing) noexcept;

    /** The dB of a linear peak, converted only when it differs from the one
        converted last (the meter's writing thread only). */
    inline float convertPeakDb (float linear) noexcept;

    /** Every level to -100 dB, the hold time and the accumulators to zero. */
    void reset() noexcept;

    /** Every level, the hold time and the accumulators as another meter has
        them: a record that succeeds another carries on where it stood. */
    void copyFrom (const MeterState& other) noexcept;

    static float toDb (float linear) noexcept;
    static std::uint64_t nowMs() noexcept;

    /** A meter's accumulators held locally over one block. */
    struct Accumulators
    {
        Accumulators (const MeterState& meter, int meterType) noexcept
            : peak (meter.blockPeak.load (std::memory_order_relaxed))
            , sum (meter.sumOfSquares.load (std::memory_order_relaxed))
            , peaks (meterType == MeteringSettings::peakOnly || meterType == MeteringSettings::peakAndRms)
            , squares (meterType == MeteringSettings::rmsOnly || meterType == MeteringSettings::peakAndRms)
        {
        }

        void add (float sample) noexcept
        {
            if (peaks)
                peak = std::max (peak, std::abs (sample));

            if (squares)
                sum = sum + sample * sample;
        }

        // Always inlined: GCC otherwise splits it and calls the outlined part from every metered pass.
        [[gnu::always_inline]] void storeInto (MeterState& meter, int numSamples) const noexcept
        {
            if (numSamples <= 0)
                return;

            if (peaks)
                meter.blockPeak.store (peak, std::memory_order_relaxed);

            if (squares)
            {
                meter.sumOfSquares.store (sum, std::memory_order_relaxed);
                meter.sampleCount.store (meter.sampleCount.load (std::memory_order_relaxed) + numSamples,
                                         std::memory_order_relaxed);
            }
        }

        float peak, sum;
        bool peaks, squares;
    };

    // Level record, read by the views.
    std::atomic<float> peakDb{ silentDb };
    std::atomic<float> holdDb{ silentDb };
    std::atomic<float> rmsDb{ silentDb };
    std::atomic<std::uint64_t> holdStartMs{ 0 };

    // Per-sample accumulators, on a cache line of their own so that the audio
    // thread's writes do not disturb the line the views read.
    alignas (64) std::atomic<float> blockPeak{ 0.0f };
    std::atomic<float> sumOfSquares{ 0.0f };
    std::atomic<int> sampleCount{ 0 };

    // The last block peak turned into dB, so a level that stays the same
    // (silence above all) costs no logarithm. Written by update only.
    std::atomic<float> convertedPeak{ -1.0f };
    std::atomic<float> convertedPeakDb{ silentDb };
};

inline float MeterState::convertPeakDb (float linear) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    if (linear == convertedPeak.load (relaxed))
        return convertedPeakDb.load (relaxed);

    auto const level = toDb (linear);
    convertedPeak.store (linear, relaxed);
    convertedPeakDb.store (level, relaxed);
    return level;
}

inline void MeterState::update (const Closing& closing) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    auto const peak = convertPeakDb (blockPeak.load (relaxed));
    peakDb.store (peak, relaxed);

    auto const held = holdDb.load (relaxed);
    auto const now = closing.now;

    if (peak > held)
    {
        holdDb.store (peak, relaxed);
        holdStartMs.store (now, relaxed);
    }
    else
    {
        auto const elapsed = now - holdStartMs.load (relaxed);

        if (elapsed > closing.holdMs)
        {
            auto const decayed = held - (static_cast<float> (elapsed) / 1000.0f) * closing.peakDecayRate;
            holdDb.store (std::max (peak, decayed), relaxed);
            holdStartMs.store (now, relaxed);
        }
    }

    blockPeak.store (0.0f, relaxed);

    auto const count = sampleCount.load (relaxed);

    if (count <= 0)
        return;

    // While count + 1 is exact as a float, the window is full from the
    // count the closing values worked out once for every meter.
    auto const windowFull = count < (1 << 24) ? count >= closing.fullCount
                                              : static_cast<float> (count) >= std::floor (closing.window);

    if (windowFull)
    {
        auto const rms = std::sqrt (sumOfSquares.load (relaxed) / static_cast<float> (count));
        rmsDb.store (toDb (rms), relaxed);
        sumOfSquares.store (0.0f, relaxed);
        sampleCount.store (0, relaxed);
    }
}

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
               "meter fields are read across threads without locks");
static_assert (sizeof (std::atomic<float>) == sizeof (float), "the level record is three plain floats");
static_assert (alignof (MeterState) == 64 && sizeof (MeterState) == 128);

#include "model/MeterState.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>

static_assert (offsetof (MeterState, blockPeak) == 64, "accumulators start on their own cache line");

namespace
{
    // Converting a negative, NaN or huge float to an unsigned integer is
    // undefined; settings read from a file may hold any of them.
    std::uint64_t toWholeMs (float ms) noexcept
    {
        if (! (ms > 0.0f))
            return 0;

        if (ms >= 1.0e18f)
            return std::numeric_limits<std::uint64_t>::max();

        return static_cast<std::uint64_t> (ms);
    }
} // namespace

float MeterState::toDb (float linear) noexcept
{
    // Silence is -100 dB, never minus infinity.
    return linear <= 0.0f ? silentDb : 20.0f * std::log10 (linear);
}

std::uint64_t MeterState::nowMs() noexcept
{
    auto const since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t> (std::chrono::duration_cast<std::chrono::milliseconds> (since).count());
}

void MeterState::update (const MeteringSettings& settings, float sampleRate) noexcept
{
    update (settings, sampleRate, nowMs());
}

void MeterState::update (const MeteringSettings& settings, float sampleRate, std::uint64_t now) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    auto const linear = blockPeak.load (relaxed);
    auto peak = convertedPeakDb.load (relaxed);

    if (! (linear == convertedPeak.load (relaxed)))
    {
        peak = toDb (linear);
        convertedPeak.store (linear, relaxed);
        convertedPeakDb.store (peak, relaxed);
    }

    peakDb.store (peak, relaxed);

    auto const held = holdDb.load (relaxed);

    if (peak > held)
    {
        holdDb.store (peak, relaxed);
        holdStartMs.store (now, relaxed);
    }
    else
    {
        auto const elapsed = now - holdStartMs.load (relaxed);
        auto const holdMs = toWholeMs (settings.peakHoldTimeMs);

        if (elapsed > holdMs)
        {
            auto const decayed = held - (static_cast<float> (elapsed) / 1000.0f) * settings.peakDecayRate;
            holdDb.store (std::max (peak, decayed), relaxed);
            holdStartMs.store (now, relaxed);
        }
    }

    blockPeak.store (0.0f, relaxed);

    auto const count = sampleCount.load (relaxed);

    if (count <= 0)
        return;

    // For a whole count, count >= floor (window) is window < count + 1: no
    // rounding call while count + 1 is exact as a float.
    auto const window = sampleRate * settings.rmsWindowMs / 1000.0f;
    auto const windowFull = count < (1 << 24) ? window < static_cast<float> (count) + 1.0f
                                              : static_cast<float> (count) >= std::floor (window);

    if (windowFull)
    {
        auto const rms = std::sqrt (sumOfSquares.load (relaxed) / static_cast<float> (count));
        rmsDb.store (toDb (rms), relaxed);
        sumOfSquares.store (0.0f, relaxed);
        sampleCount.store (0, relaxed);
    }
}

void MeterState::reset() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    peakDb.store (silentDb, relaxed);
    holdDb.store (silentDb, relaxed);
    rmsDb.store (silentDb, relaxed);
    holdStartMs.store (0, relaxed);
    blockPeak.store (0.0f, relaxed);
    sumOfSquares.store (0.0f, relaxed);
    sampleCount.store (0, relaxed);
}

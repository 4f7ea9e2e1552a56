#include "model/MeterState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

MeterState::Closing::Closing (const MeteringSettings& settings, float sampleRate, std::uint64_t nowMs) noexcept
    : now (nowMs)
    , holdMs (toWholeMs (settings.peakHoldTimeMs))
    , peakDecayRate (settings.peakDecayRate)
    , window (sampleRate * settings.rmsWindowMs / 1000.0f)
{
    // A whole count below 2^24 fills the window when window < count + 1,
    // that is from floor (window) on, and at least from 1; never for a NaN
    // or a window of 2^24 and more.
    fullCount = window < 1.0f ? 1 : window < 16777216.0f ? static_cast<int> (std::floor (window))
                                                         : (1 << 24);
}

void MeterState::update (const MeteringSettings& settings, float sampleRate, std::uint64_t now) noexcept
{
    update (Closing (settings, sampleRate, now));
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

void MeterState::copyFrom (const MeterState& other) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    peakDb.store (other.peakDb.load (relaxed), relaxed);
    holdDb.store (other.holdDb.load (relaxed), relaxed);
    rmsDb.store (other.rmsDb.load (relaxed), relaxed);
    holdStartMs.store (other.holdStartMs.load (relaxed), relaxed);
    blockPeak.store (other.blockPeak.load (relaxed), relaxed);
    sumOfSquares.store (other.sumOfSquares.load (relaxed), relaxed);
    sampleCount.store (other.sampleCount.load (relaxed), relaxed);
    convertedPeak.store (other.convertedPeak.load (relaxed), relaxed);
    convertedPeakDb.store (other.convertedPeakDb.load (relaxed), relaxed);
}

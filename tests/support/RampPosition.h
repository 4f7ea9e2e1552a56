#pragma once

// Where a block of a recording sits in a ramp: each sample of the ramp
// "ramp:2^24:<amplitude>" tells its own position. No gtest here: benchmark
// programs include it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OkariTest
{
    /** The ramp "ramp:2^24:<amplitude>" with a power-of-two amplitude: below
        2^24 every sample is exact in a float and tells its own position. */
    constexpr std::uint64_t rampPeriod = 1u << 24;

    inline std::string rampSignal (double amplitude)
    {
        return "ramp:" + std::to_string (rampPeriod) + ":" + std::to_string (amplitude);
    }

    /** What one block of a recording holds. */
    enum BlockContent : long
    {
        silentBlock = -1,
        foreignBlock = -2 // neither silence nor one whole, aligned block of the ramp
    };

    /** Where the block of n samples at `start` sits in a ramp of `amplitude`:
        the ramp position of its first sample when it holds n consecutive ramp
        samples from any position, else one of BlockContent. */
    inline long rampPositionOf (const std::vector<float>& samples, std::size_t start, int n, double amplitude)
    {
        bool silent = true;

        for (int i = 0; i < n; ++i)
            silent = silent && samples[start + (std::size_t)i] == 0.0f;

        if (silent)
            return silentBlock;

        // The last sample names the block: the first may be position 0.
        auto const last = (double)samples[start + (std::size_t)n - 1] / amplitude * (double)rampPeriod;
        auto const first = (long long)last - (n - 1);

        if (first < 0)
            return foreignBlock;

        for (int i = 0; i < n; ++i)
            if (samples[start + (std::size_t)i] != (float)(amplitude * (double)(first + i) / (double)rampPeriod))
                return foreignBlock;

        return (long)first;
    }
} // namespace OkariTest

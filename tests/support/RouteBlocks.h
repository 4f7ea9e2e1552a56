#pragma once

#include "tools/SimulatedInterface/TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OkariTest
{
    /** How the blocks of a capture compare with the sine the route carries. */
    struct RouteBlocks
    {
        int firstExact = -1;      // the first block carrying the sine exactly
        int exactBlocks = 0;      // from there on
        int missedBlocks = 0;     // altered or silent blocks followed by exact ones again, the counted ones left out
        int longestMiss = 0;      // the longest run of them, in blocks
        float gain = 0.0f;        // output over input along the route, from the first exact block
        std::vector<int> counted; // silent blocks taken for ones the console counted as not delivered
    };

    /** Compares every block of output with gain × input, the gain taken where
        the input is largest in the first exact block. A block is exact when
        every sample is within float rounding of it. Silent blocks at the very
        end are the device's shutdown, not a miss.

        Some blocks the console counts as not delivered reach the outputs as
        silence: those an interface that moved on past a stall played without
        the console, and those that found the engine paused. Up to
        countedSilent silent blocks with sound after them are taken for those
        and are no miss (block is the device's, so each is a whole block);
        with nothing counted every block must be exact. */
    inline RouteBlocks compareWithRoute (const std::vector<float>& output, const TestSignal& input, int block,
                                         std::uint64_t countedSilent = 0)
    {
        RouteBlocks result;
        auto const numBlocks = (int)(output.size() / block);
        float gain = 0.0f;

        auto blockIsSilent = [&] (int b)
        {
            return std::all_of (output.begin() + (std::ptrdiff_t)b * block, output.begin() + (std::ptrdiff_t)(b + 1) * block,
                                [] (float sample)
                                { return sample == 0.0f; });
        };

        auto blockIsExact = [&] (int b)
        {
            for (int i = 0; i < block; ++i)
            {
                auto const position = (std::uint64_t)b * block + (std::uint64_t)i;
                auto const expected = gain * input.sampleAt (position);

                if (std::abs (output[(std::size_t)position] - expected) > 1.0e-6f)
                    return false;
            }

            return true;
        };

        for (int b = 0; b < numBlocks && result.firstExact < 0; ++b)
        {
            // The gain from the sample of this block where the sine is largest.
            auto peakAt = 0;

            for (int i = 1; i < block; ++i)
                if (std::abs (input.sampleAt ((std::uint64_t)(b * block + i)))
                    > std::abs (input.sampleAt ((std::uint64_t)(b * block + peakAt))))
                    peakAt = i;

            auto const x = input.sampleAt ((std::uint64_t)(b * block + peakAt));
            gain = output[(std::size_t)(b * block + peakAt)] / x;

            // The next block the console mixed: counted ones may come between.
            auto next = b + 1;

            for (std::uint64_t stepped = 0; stepped < countedSilent && next < numBlocks && blockIsSilent (next); ++stepped)
                ++next;

            if (gain > 0.1f && blockIsExact (b) && next < numBlocks && blockIsExact (next))
                result.firstExact = b;
        }

        if (result.firstExact < 0)
            return result;

        result.gain = gain;

        auto lastSound = numBlocks - 1;

        while (lastSound > result.firstExact && blockIsSilent (lastSound))
            --lastSound;

        int run = 0;

        for (int b = result.firstExact; b < numBlocks; ++b)
        {
            if (blockIsExact (b))
            {
                result.missedBlocks += run;
                result.longestMiss = std::max (result.longestMiss, run);
                run = 0;
                ++result.exactBlocks;
            }
            else if (result.counted.size() < countedSilent && b < lastSound && blockIsSilent (b))
            {
                result.counted.push_back (b);
            }
            else
            {
                ++run;
            }
        }

        return result;
    }

} // namespace OkariTest

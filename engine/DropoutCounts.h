#pragma once

#include <atomic>
#include <cstdint>

/**
    The blocks the console could not deliver whole, by where they were found.
    The audio thread adds with relaxed increments; the message thread reads.
*/
struct DropoutCounts
{
    std::atomic<std::uint64_t> pausedCallbacks{ 0 };  // a callback that found the engine paused
    std::atomic<std::uint64_t> overrunCallbacks{ 0 }; // a callback that ran over its period
    std::atomic<std::uint64_t> skippedBlocks{ 0 };    // a block the interface played without a callback (its position jumped)

    static void add (std::atomic<std::uint64_t>& count, std::uint64_t blocks = 1) noexcept
    {
        count.store (count.load (std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
    }

    std::uint64_t total() const noexcept
    {
        return pausedCallbacks.load (std::memory_order_relaxed) + overrunCallbacks.load (std::memory_order_relaxed)
               + skippedBlocks.load (std::memory_order_relaxed);
    }
};

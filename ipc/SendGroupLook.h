#pragma once

#include "ipc/IPCSharedMemory.h"

#include <atomic>
#include <cstdint>

/**
    The driver's look at the DAW Send rings 0..count-1 as of one whole
    console block (its worker thread): every ring's write position and the
    group's record that SendBlockWrite keeps on the first ring, read between
    two equal, even write counts, so no block the console was still writing
    into some rings is taken for a whole one.
*/
struct SendGroupLook
{
    std::uint64_t sequence = 0; // the block clock's value of the last block the group took or refused
    std::uint64_t blockSamples = 0; // what that block added to each ring; 0 when they refused it
    std::uint64_t refused = 0; // the blocks the group refused, as the first ring counts them
    bool kept = false; // false: the console keeps no group record (it predates it, or wrote nothing since a clear)

    /** Fills positions[0..count-1]. False when the console was writing a
        block meanwhile: look again. */
    bool take (const IPCSharedMemory& block, int count, std::uint64_t* positions) noexcept
    {
        auto const& first = block.inputRings[0];
        auto const before = first.groupWrites.load (std::memory_order_acquire);

        if ((before & 1) != 0)
            return false;

        for (int i = 0; i < count; ++i)
            positions[i] = block.inputRings[i].writePosition.load (std::memory_order_acquire);

        sequence = first.groupSequence.load (std::memory_order_relaxed);
        blockSamples = first.groupBlockSamples.load (std::memory_order_relaxed);
        refused = first.refusedWrites.load (std::memory_order_relaxed);
        kept = before != 0;

        // The loads above complete before the count is read again.
        std::atomic_thread_fence (std::memory_order_acquire);
        return first.groupWrites.load (std::memory_order_relaxed) == before;
    }
};

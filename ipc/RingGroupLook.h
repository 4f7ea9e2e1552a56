#pragma once

#include "ipc/IPCSharedMemory.h"
#include "ipc/StreakStart.h"

#include <atomic>
#include <cstdint>

/**
    A reader's look at the rings 0..count-1 of one direction as of one whole
    block: every ring's write position and the group's record that
    RingGroupWrite keeps on the first ring, read between two equal, even
    write counts, so no block the writer was still writing into some rings is
    taken for a whole one.
*/
struct RingGroupLook
{
    std::uint64_t writes = 0;        // the record's write count: twice the blocks since the first ring was cleared
    std::uint64_t sequence = 0;      // the tag of the last block the group took or refused
    std::uint64_t blockSamples = 0;  // what that block added to each ring; 0 when they refused it
    std::uint64_t refused = 0;       // the blocks the group refused, as the first ring counts them
    std::uint64_t streaks = 0;       // the streak starts noted since the first ring was cleared; 0 from a writer that notes none
    std::uint64_t rings = 0;         // the rings the last block went into
    std::uint64_t firstPosition = 0; // the first ring's write position
    std::uint64_t streakWords[IPCLayout::streakStartSlots] = {};
    bool kept = false; // false: the writer keeps no group record (it predates it, or wrote nothing since a clear)

    /** Fills positions[0..count-1]. False when the writer was writing a
        block meanwhile: look again. `between` runs after the rings are read
        and before the count is read again (a test makes a writer's block
        fall there). */
    template <typename Step>
    bool take (const IPCChannelRing* groupRings, int count, std::uint64_t* positions, Step&& between) noexcept
    {
        auto const& first = groupRings[0];
        auto const before = first.groupWrites.load (std::memory_order_acquire);

        if ((before & 1) != 0)
            return false;

        for (int i = 0; i < count; ++i)
            positions[i] = groupRings[i].writePosition.load (std::memory_order_acquire);

        writes = before;
        sequence = first.groupSequence.load (std::memory_order_relaxed);
        blockSamples = first.groupBlockSamples.load (std::memory_order_relaxed);
        refused = first.refusedWrites.load (std::memory_order_relaxed);
        streaks = first.groupStreaks.load (std::memory_order_relaxed);
        rings = first.groupRings.load (std::memory_order_relaxed);
        firstPosition = count > 0 ? positions[0] : first.writePosition.load (std::memory_order_acquire);

        for (int k = 0; k < IPCLayout::streakStartSlots; ++k)
            streakWords[k] = first.groupStreakStarts[k].load (std::memory_order_relaxed);

        kept = before != 0;
        between();

        // The loads above complete before the count is read again.
        std::atomic_thread_fence (std::memory_order_acquire);
        return first.groupWrites.load (std::memory_order_relaxed) == before;
    }

    bool take (const IPCChannelRing* groupRings, int count, std::uint64_t* positions) noexcept
    {
        return take (groupRings, count, positions, [] {});
    }

    /** The index-th streak start since the first ring was cleared (from 1);
        only the latest IPCLayout::streakStartSlots are held. */
    StreakStart streakStart (std::uint64_t index) const noexcept
    {
        return StreakStart::unpack (streakWords[(index - 1) % IPCLayout::streakStartSlots], firstPosition, sequence);
    }
};

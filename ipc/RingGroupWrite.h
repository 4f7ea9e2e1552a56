#pragma once

#include "ipc/IPCSharedMemory.h"
#include "ipc/StreakStart.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

/**
    One block going into the rings 0..count-1 of one direction, on their
    writer's thread (the console's audio thread for the DAW Send rings, the
    driver's worker for the DAW Return rings): made before the first ring is
    written, `write` for each ring, `finish` once all are.

    While the group's reader reads every ring together (`allOrNone`), the
    block goes into every ring or into none: the rings' room is decided once,
    before any is written, so a reader that reads on meanwhile can never leave
    one channel a block apart from the others. A refused block is counted once
    on every ring. Otherwise each ring takes or refuses the block on its own,
    as a reader that reads only some of them needs (the ones it leaves unread
    fill up for good).

    Each block carries a tag, the block clock's value it belongs to. Where the
    tags in the rings stop following one another (after a refused block, a
    jump of the clock, at a stream's first block) the record notes a streak
    start, so the reader gives every block at its own moment and silence
    exactly where one is missing. The record holds the latest
    IPCLayout::streakStartSlots starts: while the reader reads in step, a
    block that would leave it more starts ahead than that is refused, as a
    full ring refuses.

    The write keeps the group's record on the first ring: its count is odd
    from before the first ring changes until after the last, and `finish`
    notes the block's tag, what it added to each ring and the rings it went
    into, so a reader can tell the rings' positions as of one whole block,
    and which blocks they are.
*/
class RingGroupWrite
{
public:
    RingGroupWrite (IPCChannelRing* groupRings, int numRings, int numSamples, std::uint64_t blockTag, bool allOrNone,
                    bool firstOfStream = false) noexcept
        : rings (groupRings)
        , count (numRings)
        , n (numSamples)
        , tag (blockTag)
        , streamStart (firstOfStream)
    {
        if (count <= 0 || n <= 0)
            return;

        auto& first = rings[0];
        writesBefore = first.groupWrites.load (std::memory_order_relaxed);
        first.groupWrites.store (writesBefore + 1, std::memory_order_relaxed);
        // Nothing of the rings may be seen to change before the count is odd.
        std::atomic_thread_fence (std::memory_order_release);

        inStep = allOrNone;
        taken = true;

        // A ring whose positions went wrong is brought back in step by the
        // reader.
        if (inStep)
            for (int i = 0; i < count && taken; ++i)
                taken = rings[i].letsGroupBlockIn (n);

        streaks = first.groupStreaks.load (std::memory_order_relaxed);
        startPosition = first.writePosition.load (std::memory_order_relaxed);
        startsStreak = streamStart || streaks == 0 || first.groupBlockSamples.load (std::memory_order_relaxed) != static_cast<std::uint64_t> (n)
                       || tag != first.groupSequence.load (std::memory_order_relaxed) + 1;

        if (inStep && taken && startsStreak && startsAheadOfReader (first) >= IPCLayout::streakStartSlots)
            taken = false;
    }

    /** Whether the block goes into every ring of the group or none: then
        every ring must be written, with silence where there is no source. */
    bool writesEveryRing() const noexcept { return inStep; }

    void write (int ring, const float* source) noexcept
    {
        if (ring < 0 || ring >= count || n <= 0)
            return;

        if (! inStep)
        {
            auto const written = rings[ring].write (source, n);

            if (ring == 0)
                taken = written;
        }
        else if (taken)
        {
            rings[ring].write (source, n);
        }
    }

    /** Returns whether the block went into the rings (in step: into all). */
    bool finish() noexcept
    {
        if (count <= 0 || n <= 0)
            return false;

        if (inStep && ! taken)
            for (int i = 0; i < count; ++i)
                rings[i].countRefusal();

        auto& first = rings[0];

        if (taken && startsStreak)
        {
            first.groupStreakStarts[streaks % IPCLayout::streakStartSlots].store (
                StreakStart::pack (startPosition, tag, static_cast<std::uint64_t> (n), streamStart), std::memory_order_relaxed);
            first.groupStreaks.store (streaks + 1, std::memory_order_relaxed);
        }

        first.groupSequence.store (tag, std::memory_order_relaxed);
        first.groupBlockSamples.store (taken ? static_cast<std::uint64_t> (n) : 0, std::memory_order_relaxed);
        first.groupRings.store (static_cast<std::uint64_t> (count), std::memory_order_relaxed);
        first.groupWrites.store (writesBefore + 2, std::memory_order_release);
        return taken;
    }

private:
    /** The streak starts the reader has not passed yet: those at or past its
        read position. Newer starts lie further on, so the count stops at the
        first one behind it. */
    int startsAheadOfReader (const IPCChannelRing& first) const noexcept
    {
        auto const read = first.readPosition.load (std::memory_order_acquire);
        auto const lastTag = first.groupSequence.load (std::memory_order_relaxed);
        auto const recorded = static_cast<int> (std::min<std::uint64_t> (streaks, IPCLayout::streakStartSlots));
        int ahead = 0;

        for (int k = 0; k < recorded; ++k)
        {
            auto const word = first.groupStreakStarts[(streaks - 1 - static_cast<std::uint64_t> (k)) % IPCLayout::streakStartSlots].load (
                std::memory_order_relaxed);
            auto const start = StreakStart::unpack (word, startPosition, lastTag);

            if (start.samples == 0 || start.position < read)
                break;

            ++ahead;
        }

        return ahead;
    }

    IPCChannelRing* rings;
    int count;
    int n;
    std::uint64_t tag;
    bool streamStart;
    std::uint64_t writesBefore = 0;
    std::uint64_t streaks = 0;
    std::uint64_t startPosition = 0;
    bool startsStreak = false;
    bool inStep = false;
    bool taken = false;

    RingGroupWrite (const RingGroupWrite&) = delete;
    RingGroupWrite& operator= (const RingGroupWrite&) = delete;
};

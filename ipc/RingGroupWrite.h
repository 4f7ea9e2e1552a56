#pragma once

#include "ipc/GroupWriteMark.h"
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
    and which blocks they are. While the count is odd the write leaves its
    marks (GroupWriteMark): a writer whose predecessor died inside a write
    takes the group over with `takeOver`, which drops that block from the
    rings it reached and makes the count even again.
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

        // No reader looks at the record while the count is odd: the mark
        // stands in it until `finish`.
        first.groupBlockSamples.store (GroupWriteMark::pack (startPosition, static_cast<std::uint64_t> (n),
                                                             first.groupBlockSamples.load (std::memory_order_relaxed)),
                                       std::memory_order_relaxed);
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
            markRing (ring);
            auto const written = rings[ring].write (source, n);

            if (ring == 0)
                taken = written;
        }
        else if (taken)
        {
            markRing (ring);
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
        first.groupRings.store (static_cast<std::uint64_t> (count), std::memory_order_relaxed);
        // Last but the count: a writer that takes over finds the mark until
        // every ring and the rest of the record are done.
        first.groupBlockSamples.store (taken ? static_cast<std::uint64_t> (n) : 0, std::memory_order_relaxed);
        first.groupWrites.store (writesBefore + 2, std::memory_order_release);
        return taken;
    }

    /** What `takeOver` found. */
    struct TakeOver
    {
        bool unfinished = false; // the count was odd: a write was left unfinished
        bool marked = false;     // its marks told which rings it reached
        int ringsWithBlock = 0;  // the rings its block was dropped from
    };

    /** The writer's way into a group whose last writer died inside a write
        (the count stayed odd, so no reader ever looks again): the unfinished
        block is dropped from every ring it reached, unless a reader has read
        into it, the record is as it was before that write, and the count is
        even again. A write from a writer that left no marks is taken as it
        stands. Only the group's writer calls this, and only once no other
        writer can still be writing; readers never look while the count is
        odd, and a reader still copying from a look before it finds the
        positions moved. */
    static TakeOver takeOver (IPCChannelRing* groupRings) noexcept
    {
        TakeOver result;
        auto& first = groupRings[0];
        auto const writes = first.groupWrites.load (std::memory_order_acquire);

        if ((writes & 1) == 0)
            return result;

        result.unfinished = true;
        auto const word = first.groupBlockSamples.load (std::memory_order_relaxed);

        if (GroupWriteMark::isMark (word))
        {
            result.marked = true;
            auto const written = first.writePosition.load (std::memory_order_acquire);
            auto const mark = GroupWriteMark::unpack (word, written);

            if (written == mark.positionBefore + mark.samples && dropUnfinishedBlock (first, mark.samples))
                ++result.ringsWithBlock;

            // The rings are written in order: those the block went into hold
            // this write's mark at their end.
            for (int i = 1; i < IPCLayout::maxChannels; ++i)
            {
                auto& ring = groupRings[i];
                auto const end = ring.writePosition.load (std::memory_order_acquire); // the mark was stored before it

                if (GroupWriteMark::ringTookBlock (ring.groupWrites.load (std::memory_order_relaxed), writes, end)
                    && dropUnfinishedBlock (ring, mark.samples))
                    ++result.ringsWithBlock;
            }

            first.groupBlockSamples.store (mark.previousSamples, std::memory_order_relaxed);
        }

        first.groupWrites.store (writes + 1, std::memory_order_release);
        return result;
    }

private:
    /** Before a ring other than the first is written: its mark says this
        write's block ends there. */
    void markRing (int ring) noexcept
    {
        if (ring == 0)
            return;

        auto& r = rings[ring];
        r.groupWrites.store (GroupWriteMark::ringMark (writesBefore + 1, r.writePosition.load (std::memory_order_relaxed) + static_cast<std::uint64_t> (n)),
                             std::memory_order_relaxed);
    }

    /** The writer takes its last block back, where the reader has not read
        into it. */
    static bool dropUnfinishedBlock (IPCChannelRing& ring, std::uint64_t samples) noexcept
    {
        auto const written = ring.writePosition.load (std::memory_order_relaxed);
        auto const used = written - ring.readPosition.load (std::memory_order_acquire);

        if (samples == 0 || used > IPCLayout::ringCapacity || used < samples)
            return false;

        ring.writePosition.store (written - samples, std::memory_order_release);
        return true;
    }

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

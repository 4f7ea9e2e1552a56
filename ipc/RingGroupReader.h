#pragma once

#include "ipc/IPCSharedMemory.h"
#include "ipc/RingGroupLook.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

/**
    A reader's walk through a group of rings that RingGroupWrite fills (the
    driver's worker on the DAW Send rings, the console's audio thread on the
    DAW Return rings): which block each moment of the block clock gets.

    Every ring of the group holds the same blocks. The first ring's position
    and the record's streak starts tell the tag of each, so for a moment
    (`due`, the clock's value it belongs to) the walk drops the blocks tagged
    before it, whose moment has passed, and gives the block tagged with it, or
    silence where there is none (the rings refused it, or it was never
    written). A block tagged after it stays for its own moment. Of two blocks
    with the same tag (one its writer discarded and wrote again) the later
    one counts.

    Without tags (a writer that predates them, or blocks of another size than
    the reader's) the group is read first in, first out, and a block tagged
    after the look's last moment is left for the next look.

    Each look begins by making the group whole again: a ring whose read
    position moved under the reader (its writer cleared it) is taken as it
    stands, one whose positions went wrong is emptied, and rings that hold
    different amounts are brought to the least, their oldest samples
    dropped. A ring cleared while a block is being copied out of it is found
    once the copy is done: that copy is not used and the walk gives nothing
    more until the next look.

    One thread, the group's reader; nothing allocates, waits or locks.
*/
class RingGroupReader
{
public:
    /** What the walk did besides giving blocks, since the last takeCounts. */
    struct Counts
    {
        std::uint64_t healedRings = 0;      // found cleared under the reader, or with positions gone wrong
        std::uint64_t realignedSamples = 0; // dropped from fuller rings so every ring holds the same
        std::uint64_t droppedBlocks = 0;    // dropped unheard: their moment had passed, or the walk started again
        std::uint64_t supersededBlocks = 0; // replaced by a later block with the same tag
        std::uint64_t streamStarts = 0;     // streams' first blocks passed
    };

    enum class Choice
    {
        block,
        silence
    };

    /** The next look starts the walk again from the record: at a stream's
        start, or when the clock jumped or started again. */
    void restart() noexcept { needsRestart = true; }

    /** Forgets the rings too: for a reader whose rings were all cleared. */
    void reset() noexcept
    {
        *this = RingGroupReader();
    }

    /** At a look at rings 0..count-1 (see RingGroupLook): the group made
        whole and the walk brought up to it, for moments up to `lastDue`. A
        walk that starts again keeps the blocks tagged from `keepFrom` on. */
    void begin (IPCChannelRing* rings, int count, const RingGroupLook& groupLook, const std::uint64_t* positions,
                std::uint64_t lastDue, std::uint64_t keepFrom, int samples) noexcept
    {
        look = groupLook;
        lookDue = lastDue;
        groupCount = std::clamp (count, 0, IPCLayout::maxChannels);
        n = static_cast<std::uint64_t> (std::max (samples, 0));
        broken = false;

        if (groupCount == 0 || n == 0)
        {
            knownRings = 0;
            tracking = false;
            needsRestart = true;
            return;
        }

        heal (rings, positions);

        // A record older than the walk: its first ring was cleared.
        if (look.writes < lastWrites || look.streaks < streaksPassed)
            needsRestart = true;

        lastWrites = look.writes;
        writtenFirst = positions[0];
        realign (rings, positions);

        if (tracking && look.streaks - streaksPassed > static_cast<std::uint64_t> (IPCLayout::streakStartSlots))
            needsRestart = true;

        if (needsRestart)
            startAgain (rings, keepFrom);

        if (! tracking)
            takeUpTags (rings);

        lookDue = lastDue;
    }

    /** The moment `due`: drops the blocks whose moment has passed. `block`
        when the next block is the moment's: copy it with `copy` from every
        ring, then call `taken`. */
    Choice choose (IPCChannelRing* rings, std::uint64_t due) noexcept
    {
        if (broken || groupCount == 0 || n == 0)
            return Choice::silence;

        while (tracking)
        {
            settle();

            if (headSamples == 0 || writtenFirst - readFirst < headSamples)
                return Choice::silence;

            if (headSamples != n)
            {
                tracking = false;
                break;
            }

            if (headTag > due)
                return Choice::silence;

            if (headTag == due && ! nextHasSameTag())
                return Choice::block;

            auto const superseded = headTag == due;

            if (! dropHead (rings))
                return Choice::silence;

            (superseded ? counts.supersededBlocks : counts.droppedBlocks) += 1;
        }

        return firstInFirstOut() >= n ? Choice::block : Choice::silence;
    }

    /** Drops every block whose moment is before `due` (first in, first out:
        every block held); returns how many. */
    std::uint64_t dropBefore (IPCChannelRing* rings, std::uint64_t due) noexcept
    {
        std::uint64_t dropped = 0;

        while (! broken && tracking)
        {
            settle();

            if (! tracking || headSamples == 0 || headTag >= due || writtenFirst - readFirst < headSamples || ! dropHead (rings))
                break;

            ++dropped;
        }

        if (! broken && ! tracking && n > 0)
        {
            auto const held = firstInFirstOut();
            dropped += held / n;
            dropHeld (rings);
        }

        counts.droppedBlocks += dropped;
        return dropped;
    }

    /** Drops all the walk may still give from this look. */
    void dropHeld (IPCChannelRing* rings) noexcept
    {
        auto const held = firstInFirstOut();

        if (broken || held == 0)
            return;

        moveOn (rings, held);
        readFirst += held;

        if (tracking)
            needsRestart = true;
    }

    /** The chosen block of ring i (below the look's count), copied out. */
    void copy (const IPCChannelRing* rings, int i, float* destination) const noexcept
    {
        rings[i].peek (expected[static_cast<std::size_t> (i)], destination, static_cast<int> (n));
    }

    /** After the chosen block was copied from every ring: the rings move on.
        False when a ring was cleared or moved under the copy: the copy must
        not be used, and nothing more is given until the next look. */
    bool taken (IPCChannelRing* rings) noexcept
    {
        // The copies are done before the positions are looked at again; a
        // clear moves them before it touches any sample.
        std::atomic_thread_fence (std::memory_order_seq_cst);

        for (int i = 0; i < groupCount; ++i)
        {
            auto const at = expected[static_cast<std::size_t> (i)];
            auto const written = rings[i].writePosition.load (std::memory_order_acquire);

            if (rings[i].readPosition.load (std::memory_order_relaxed) != at || written < at || written - at < n)
            {
                broken = true;
                return false;
            }
        }

        moveOn (rings, n);
        readFirst += n;

        if (tracking)
            ++headTag;

        return true;
    }

    Counts takeCounts() noexcept
    {
        auto const result = counts;
        counts = {};
        return result;
    }

    /** Whether the walk knows the tag of every block it holds. */
    bool followsTags() const noexcept { return tracking; }

    /** The samples the walk may still give from this look. */
    std::uint64_t held() const noexcept { return firstInFirstOut(); }

    /** The rings of the group as of the last look. */
    int rings() const noexcept { return groupCount; }

private:
    void heal (IPCChannelRing* rings, const std::uint64_t* positions) noexcept
    {
        for (int i = 0; i < groupCount; ++i)
        {
            auto& at = expected[static_cast<std::size_t> (i)];
            auto read = rings[i].readPosition.load (std::memory_order_acquire);
            auto const written = positions[i];
            auto const moved = i < knownRings && read != at;
            auto const wrong = written - read > IPCLayout::ringCapacity; // also a read position past the write position

            if (wrong)
            {
                rings[i].readPosition.store (written, std::memory_order_release);
                read = written;
            }

            if (wrong || moved)
            {
                ++counts.healedRings;

                // The tags of the first ring's blocks are the walk's.
                if (i == 0)
                    needsRestart = true;
            }

            at = read;
        }

        knownRings = groupCount;
    }

    void realign (IPCChannelRing* rings, const std::uint64_t* positions) noexcept
    {
        auto least = IPCLayout::ringCapacity;

        for (int i = 0; i < groupCount; ++i)
            least = std::min (least, positions[i] - expected[static_cast<std::size_t> (i)]);

        for (int i = 0; i < groupCount; ++i)
        {
            auto& at = expected[static_cast<std::size_t> (i)];
            auto const excess = positions[i] - at - least;

            if (excess == 0)
                continue;

            at += excess;
            rings[i].readPosition.store (at, std::memory_order_release);
            counts.realignedSamples += excess;
        }

        // The first ring's oldest blocks went: the walk follows them.
        auto skipped = expected[0] - readFirst;

        if (skipped > 0 && ! needsRestart)
        {
            while (tracking && skipped > 0)
            {
                settle();

                if (headSamples == 0 || skipped < headSamples)
                {
                    needsRestart = true;
                    break;
                }

                skipped -= headSamples;
                ++headTag;
                readFirst += headSamples;
                ++counts.droppedBlocks;
            }
        }

        readFirst = expected[0];
    }

    /** The walk from the record alone: the blocks held from the latest streak
        start on have known tags; those tagged from keepFrom on stay, all
        others go. Blocks tagged past the look's moments and the one after
        them are another clock's (the console started it again): they go too. */
    void startAgain (IPCChannelRing* rings, std::uint64_t keepFrom) noexcept
    {
        needsRestart = false;
        streaksPassed = look.streaks;
        auto const held = writtenFirst - readFirst;
        std::uint64_t keep = 0;

        if (look.streaks > 0)
        {
            auto const latest = look.streakStart (look.streaks);
            tracking = latest.samples > 0 && latest.position <= writtenFirst;

            if (tracking)
            {
                headSamples = latest.samples;
                auto const blocksAfter = (writtenFirst - latest.position) / latest.samples;
                auto const lastHeldTag = latest.tag + blocksAfter - (blocksAfter > 0 ? 1 : 0);
                auto const keptBlocks = blocksAfter == 0 || lastHeldTag < keepFrom || lastHeldTag > lookDue + 1
                                            ? 0
                                            : std::min (blocksAfter, lastHeldTag - std::max (keepFrom, latest.tag) + 1);
                keep = std::min (keptBlocks * latest.samples, held - held % latest.samples);
                headTag = latest.tag + blocksAfter - keep / latest.samples;
            }
        }
        else
        {
            tracking = false;

            // Without tags only the last block's is known.
            if (look.blockSamples > 0 && look.sequence >= keepFrom && look.sequence <= lookDue + 1)
                keep = std::min (look.blockSamples, held);
        }

        if (! tracking && look.streaks > 0)
            keep = 0;

        auto const dropped = held - keep;

        if (dropped > 0)
        {
            moveOn (rings, dropped);
            readFirst += dropped;
            counts.droppedBlocks += headSamples > 0 ? dropped / headSamples : (n > 0 ? dropped / n : 0);
        }
    }

    /** A walk without tags takes them up at the first streak start ahead of
        it whose blocks are of the reader's size: what lies before it goes. */
    void takeUpTags (IPCChannelRing* rings) noexcept
    {
        if (look.streaks - streaksPassed > static_cast<std::uint64_t> (IPCLayout::streakStartSlots))
            streaksPassed = look.streaks - static_cast<std::uint64_t> (IPCLayout::streakStartSlots);

        while (streaksPassed < look.streaks)
        {
            auto const start = look.streakStart (streaksPassed + 1);

            if (start.position < readFirst || start.samples != n)
            {
                ++streaksPassed;
                continue;
            }

            if (start.position > writtenFirst)
                return;

            auto const gap = start.position - readFirst;

            if (gap > 0)
            {
                moveOn (rings, gap);
                readFirst += gap;
                counts.realignedSamples += gap;
            }

            tracking = true;
            headSamples = 0;
            settle();
            return;
        }
    }

    /** The samples held for this look's moments: a block tagged after the
        last of them waits for the next look (without tags only the last
        block's tag is known). */
    std::uint64_t firstInFirstOut() const noexcept
    {
        if (readFirst > writtenFirst)
            return 0;

        auto held = writtenFirst - readFirst;

        if (look.blockSamples > 0 && look.sequence > lookDue && held >= look.blockSamples)
            held -= look.blockSamples;

        return held;
    }

    /** Passes the streak starts that begin at the walk's position. */
    void settle() noexcept
    {
        while (streaksPassed < look.streaks)
        {
            auto const start = look.streakStart (streaksPassed + 1);

            if (start.position > readFirst)
                return;

            ++streaksPassed;

            if (start.position < readFirst || start.samples == 0)
            {
                // A start the walk went past: its tags are lost until the walk
                // starts again.
                tracking = false;
                needsRestart = true;
                return;
            }

            headTag = start.tag;
            headSamples = start.samples;

            if (start.streamStart)
                ++counts.streamStarts;
        }
    }

    /** Whether the block after the head carries the head's tag again. */
    bool nextHasSameTag() const noexcept
    {
        auto const next = readFirst + headSamples;

        if (streaksPassed >= look.streaks || next > writtenFirst || writtenFirst - next < n)
            return false;

        auto const start = look.streakStart (streaksPassed + 1);
        return start.position == next && start.tag == headTag;
    }

    bool dropHead (IPCChannelRing* rings) noexcept
    {
        for (int i = 0; i < groupCount; ++i)
        {
            if (rings[i].readPosition.load (std::memory_order_relaxed) != expected[static_cast<std::size_t> (i)])
            {
                broken = true;
                return false;
            }
        }

        moveOn (rings, headSamples);
        readFirst += headSamples;
        ++headTag;
        return true;
    }

    void moveOn (IPCChannelRing* rings, std::uint64_t samples) noexcept
    {
        for (int i = 0; i < groupCount; ++i)
        {
            auto& at = expected[static_cast<std::size_t> (i)];
            at += samples;
            rings[i].readPosition.store (at, std::memory_order_release);
        }
    }

    RingGroupLook look;
    std::array<std::uint64_t, IPCLayout::maxChannels> expected{}; // each ring's read position as this reader stored it
    int knownRings = 0;                                           // the rings whose position in `expected` is this reader's
    int groupCount = 0;
    std::uint64_t n = 0;
    std::uint64_t lastWrites = 0;
    std::uint64_t writtenFirst = 0; // the first ring's write position in the look
    std::uint64_t lookDue = 0;      // the last moment the look serves
    std::uint64_t readFirst = 0;    // the first ring's read position as the walk stands
    std::uint64_t headTag = 0;      // the tag of the block at readFirst
    std::uint64_t headSamples = 0;  // its samples; 0 until a streak start says
    std::uint64_t streaksPassed = 0;
    bool tracking = false;
    bool needsRestart = true;
    bool broken = false;
    Counts counts;
};

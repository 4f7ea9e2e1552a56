#pragma once

#include "ipc/IPCSharedMemory.h"
#include "ipc/RingGroupLook.h"
#include "ipc/RingGroupReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

/**
    The console's reads of the DAW Return rings of a driver that tags its
    blocks (it says so in the block's `driverFollowsTags`), one callback's
    block from every ring at once, on the console's audio thread.

    The block a read plays is the one the driver wrote in the switch that the
    console's last published block clocked: its tag is the clock's value now.
    A block that comes after its moment was played (as silence) is dropped
    and counted, never played late; so the blocks played keep the latency the
    console reports whatever the stalls of either side. Every ring the driver
    writes moves on with each block, also one the callback has no buffer for;
    rings beyond the driver's count hold nothing of its stream.

    A silent read in the middle of a DAW's stream is a block lost, known as
    such once another block of that stream is played; the gap before a
    stream's first block, or after its last, is none.
*/
class TaggedReturnReader
{
public:
    struct Result
    {
        bool heard = false;        // the read played the driver's block
        std::uint64_t dropped = 0; // blocks dropped whose moment had passed
        std::uint64_t lost = 0;    // silent reads of the stream now known lost
        bool untagged = false;     // a writer that keeps no record wrote into the rings since the last read
    };

    /** Fills destinations[0..count-1] from rings 0..count-1, and moves rings
        count..rings-1 on with them (their samples into `scratch`, which
        holds a block). `due` is the clock's value the read plays. */
    Result read (IPCChannelRing* ringsOfBlock, int rings, float* const* destinations, int count, int n, std::uint64_t due,
                 float* scratch) noexcept
    {
        Result result;
        rings = std::clamp (rings, 0, IPCLayout::maxChannels);
        count = std::clamp (count, 0, rings);

        // A look that keeps finding the driver in the middle of a block gives
        // up: the audio thread does not wait, and that block's moment passes.
        auto looked = false;

        for (int i = 0; i < halfWrittenLooks && ! looked && rings > 0; ++i)
            looked = look.take (ringsOfBlock, rings, positions.data());

        auto group = 0;

        // The first ring's blocks came without the record moving: a driver
        // that does not tag them writes now.
        if (looked)
        {
            result.untagged = look.writes == lastWrites && look.firstPosition != lastFirstPosition && lookedBefore;
            lastWrites = look.writes;
            lastFirstPosition = look.firstPosition;
            lookedBefore = true;
        }

        if (looked && look.kept && ! result.untagged)
        {
            group = std::min (rings, static_cast<int> (std::min<std::uint64_t> (look.rings, IPCLayout::maxChannels)));
            walk.begin (ringsOfBlock, group, look, positions.data(), due, due, n);

            if (walk.choose (ringsOfBlock, due) == RingGroupReader::Choice::block)
            {
                for (int j = 0; j < group; ++j)
                    walk.copy (ringsOfBlock, j, j < count ? destinations[j] : scratch);

                result.heard = walk.taken (ringsOfBlock);
            }

            for (int j = group; j < rings; ++j)
                ringsOfBlock[j].skipToWritePosition();
        }

        for (int j = result.heard ? std::min (group, count) : 0; j < count; ++j)
            std::memset (destinations[j], 0, sizeof (float) * static_cast<std::size_t> (std::max (n, 0)));

        auto const walked = walk.takeCounts();
        result.dropped = walked.droppedBlocks;

        if (walked.streamStarts > 0)
        {
            silentReads = 0;
            streamHeard = false;
        }

        if (result.heard)
        {
            result.lost = streamHeard ? silentReads : 0;
            silentReads = 0;
            streamHeard = true;
        }
        else if (streamHeard)
        {
            ++silentReads;
        }

        return result;
    }

    /** The next read starts the walk again from the rings' record (reads in
        between went another way). */
    void restart() noexcept
    {
        walk.restart();
        lookedBefore = false;
    }

    /** For rings that were all cleared. */
    void reset() noexcept
    {
        walk.reset();
        silentReads = 0;
        streamHeard = false;
        lookedBefore = false;
    }

private:
    static constexpr int halfWrittenLooks = 64;

    RingGroupReader walk;
    RingGroupLook look;
    std::array<std::uint64_t, IPCLayout::maxChannels> positions{};
    std::uint64_t silentReads = 0; // since the stream's last block was played
    bool streamHeard = false;
    std::uint64_t lastWrites = 0; // the record's write count and the first ring's write position at the last look
    std::uint64_t lastFirstPosition = 0;
    bool lookedBefore = false;
};

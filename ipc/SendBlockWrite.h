#pragma once

#include "ipc/IPCSharedMemory.h"

#include <atomic>
#include <cstdint>

/**
    One console block going into the DAW Send rings 0..count-1 (the console's
    audio thread): made before the first ring is written, `write` for each
    ring, `finish` once all are.

    While a driver reads every ring of the group together (the header's
    `driverReadsInStep`), the block goes into every ring or into none: the
    rings' room is decided once, before any is written, so a driver that
    reads on meanwhile can never leave one channel a block apart from the
    others. A refused block is counted once on every ring. Otherwise each
    ring takes or refuses the block on its own, as a driver that reads only
    its host's rings needs (the ones it leaves unread fill up for good).

    The write keeps the group's record on the first ring: its count is odd
    from before the first ring changes until after the last, and `finish`
    notes the block's clock value and what it added to each ring, so a
    reader can tell the rings' positions as of one whole block, and which
    block that is.
*/
class SendBlockWrite
{
public:
    /** `blockSequence` is the block clock's value this block is published with. */
    SendBlockWrite (IPCSharedMemory& block, int numRings, int numSamples, std::uint64_t blockSequence) noexcept
        : rings (block.inputRings)
        , count (numRings)
        , n (numSamples)
        , sequence (blockSequence)
    {
        if (count <= 0 || n <= 0)
            return;

        auto& first = rings[0];
        writesBefore = first.groupWrites.load (std::memory_order_relaxed);
        first.groupWrites.store (writesBefore + 1, std::memory_order_relaxed);
        // Nothing of the rings may be seen to change before the count is odd.
        std::atomic_thread_fence (std::memory_order_release);

        inStep = block.driverReadsInStep.load (std::memory_order_acquire) == 1;
        taken = true;

        // A ring whose positions went wrong is brought back in step by the
        // driver.
        if (inStep)
            for (int i = 0; i < count && taken; ++i)
                taken = rings[i].letsGroupBlockIn (n);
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
        first.groupSequence.store (sequence, std::memory_order_relaxed);
        first.groupBlockSamples.store (taken ? static_cast<std::uint64_t> (n) : 0, std::memory_order_relaxed);
        first.groupWrites.store (writesBefore + 2, std::memory_order_release);
        return taken;
    }

private:
    IPCChannelRing* rings;
    int count;
    int n;
    std::uint64_t sequence;
    std::uint64_t writesBefore = 0;
    bool inStep = false;
    bool taken = false;

    SendBlockWrite (const SendBlockWrite&) = delete;
    SendBlockWrite& operator= (const SendBlockWrite&) = delete;
};

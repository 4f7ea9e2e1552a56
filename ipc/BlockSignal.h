#pragma once

// The console's wake-up call to every driver's worker when it publishes a
// block, beside the shared block and outside its layout.

#include "ipc/IPCSharedMemory.h"
#include "platform/Events.h"

#include <cstdint>

/**
    Four named manual-reset events, the slots. Block s (the block sequence's
    value once it is out) sets slot s % 4; the slot of block s + 1 is reset
    before s is published. A worker that has seen s waits on slot (s + 1) % 4
    and so sleeps until s + 1 is out, however many workers of however many
    processes wait, and none of them can take the signal from another.

    The wait looks at the sequence first, so one that begins after blocks
    came returns at once however their slots stand. A worker held up between
    that look and its sleep still finds its slot set, unless the blocks that
    came meanwhile made whole turns of the slots (four, eight...): then it
    wakes at the next block, or at its time-out if none comes. A device jump
    moves the sequence by whole turns, so the block published with it sets
    the slot the workers sleep on.

    The events outlive a console while a driver holds them, with up to three
    slots set by its last blocks. A console that starts the sequence again
    from 0 resets every slot first, so a worker that sees the new sequence
    sleeps until its first block, whichever process made the events and
    whatever an earlier console left set.
*/
class BlockSignal
{
public:
    static constexpr int slots = 4;
    static constexpr const char* eventNames[slots] = { "Okari_BlockSignal_v3_0", "Okari_BlockSignal_v3_1", "Okari_BlockSignal_v3_2",
                                                       "Okari_BlockSignal_v3_3" };

    BlockSignal() = default;
    ~BlockSignal() { close(); }

    /** Creates the events, or opens them when they exist; false (and
        nothing held) when any fails. */
    bool open()
    {
        close();

        for (int i = 0; i < slots; ++i)
        {
            events[i] = CreateEventA (nullptr, TRUE, FALSE, eventNames[i]);

            if (events[i] == nullptr)
            {
                close();
                return false;
            }
        }

        return true;
    }

    /** Only while nothing publishes or waits through this object. */
    void close()
    {
        for (auto& event : events)
        {
            if (event != nullptr)
                CloseHandle (event);

            event = nullptr;
        }
    }

    bool isOpen() const noexcept { return events[0] != nullptr; }

    /** The console's, before it starts the sequence again from 0: every slot
        reset, so the first block of the new sequence sets the one slot its
        workers sleep on. Only while nothing publishes through this object. */
    void resetAllSlots() noexcept
    {
        for (auto event : events)
            if (event != nullptr)
                ResetEvent (event);
    }

    /** The console's publishing of a block whose rings are written: counts it
        in the block and wakes the workers. The console is the sequence's
        only writer. */
    void publish (IPCSharedMemory& block) noexcept
    {
        if (! isOpen())
        {
            block.incrementBlockSequence();
            return;
        }

        auto const next = block.blockSequence.load (std::memory_order_relaxed) + 1;
        ResetEvent (events[(next + 1) % slots]);
        block.incrementBlockSequence();
        SetEvent (events[next % slots]);
    }

    /** The console's jump of the sequence past `limit` blocks it did not
        publish, its own block to follow: by whole turns of the slots, so the
        slot that block sets is the one the workers that saw the block before
        the jump sleep on, and a worker that sees the jump first finds the
        slot it then waits on still reset. */
    static void jumpPast (IPCSharedMemory& block, std::uint64_t limit) noexcept
    {
        block.blockSequence.fetch_add ((limit / slots + 1) * slots, std::memory_order_acq_rel);
    }

    /** A worker's wait for the block after `seen`: true as soon as the
        sequence has moved past it, however the slots stand; false on the
        time-out, and at once without the events. */
    bool waitForBlockAfter (const IPCSharedMemory& block, std::uint64_t seen, DWORD milliseconds) const noexcept
    {
        if (block.loadBlockSequence() != seen)
            return true;

        if (! isOpen())
            return false;

        return WaitForSingleObject (events[(seen + 1) % slots], milliseconds) == WAIT_OBJECT_0 || block.loadBlockSequence() != seen;
    }

private:
    HANDLE events[slots] = {};

    BlockSignal (const BlockSignal&) = delete;
    BlockSignal& operator= (const BlockSignal&) = delete;
};

#pragma once

// The console's wake-up call to every driver's worker when it publishes a
// block, beside the shared block and outside its layout.

#include "ipc/IPCSharedMemory.h"
#include "platform/Events.h"

#include <cstdint>

/**
    Two named manual-reset events. Block s (the block sequence's value once it
    is out) sets event s % 2; the event of block s + 1 is reset before s is
    published. A worker that has seen s and waits on event (s + 1) % 2 so
    sleeps until s + 1 is out, however many workers of however many
    processes wait, and none of them can take the signal from another.

    A worker that wakes more than a block late may find its event reset
    again: it still sees the sequence moved at its next check, which its wait's
    time-out bounds.
*/
class BlockSignal
{
public:
    static constexpr const char* eventNames[2] = { "Okari_BlockSignal_v2_0", "Okari_BlockSignal_v2_1" };

    BlockSignal() = default;
    ~BlockSignal() { close(); }

    /** Creates both events, or opens them when they exist; false (and
        nothing held) when either fails. */
    bool open()
    {
        close();

        for (int i = 0; i < 2; ++i)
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
        ResetEvent (events[(next + 1) % 2]);
        block.incrementBlockSequence();
        SetEvent (events[next % 2]);
    }

    /** A worker's wait for the block after `seen`: true when the signal came,
        false on the time-out. */
    bool waitForBlockAfter (std::uint64_t seen, DWORD milliseconds) const noexcept
    {
        return isOpen() && WaitForSingleObject (events[(seen + 1) % 2], milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE events[2] = { nullptr, nullptr };

    BlockSignal (const BlockSignal&) = delete;
    BlockSignal& operator= (const BlockSignal&) = delete;
};

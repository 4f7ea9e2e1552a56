#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

/**
    Who runs one slot's plug-in: the audio thread in its blocks, or the
    message thread, which borrows a plug-in the blocks pass by (its slot or
    its chain bypassed) to hand it the edits its editor holds. The audio
    thread never waits: a block that finds the plug-in lent passes it by, and
    a borrow starts only while no block is inside the plug-in, so no two
    threads ever run it at once. The acquire and release of each change order
    everything one thread did to the plug-in before the other's next run.
*/
class PluginLoan
{
public:
    enum Use : std::uint8_t
    {
        passedBy, // the last block passed the plug-in by, or none has reached it since its preparation
        inBlock,  // a block is running it
        ranLast,  // the last block that reached it ran it
        lent      // the message thread is running it
    };

    /** Audio thread, before running the plug-in: false while it is lent. */
    [[gnu::always_inline]] bool enterBlock() noexcept
    {
        auto seen = use.load (std::memory_order_relaxed);
        return seen != lent && use.compare_exchange_strong (seen, inBlock, std::memory_order_acquire, std::memory_order_relaxed);
    }

    /** Audio thread, once the plug-in has run. */
    [[gnu::always_inline]] void leaveBlock() noexcept { use.store (ranLast, std::memory_order_release); }

    /** Audio thread: a block that did not run the plug-in. */
    [[gnu::always_inline]] void passBy() noexcept
    {
        // An exchange, so a borrow taken meanwhile stands.
        if (auto seen = ranLast; use.load (std::memory_order_relaxed) == ranLast)
            use.compare_exchange_strong (seen, passedBy, std::memory_order_release, std::memory_order_relaxed);
    }

    /** Message thread: takes the plug-in when the last block passed it by. */
    bool borrowIfPassedBy() noexcept
    {
        auto seen = passedBy;
        return use.compare_exchange_strong (seen, lent, std::memory_order_acquire, std::memory_order_relaxed);
    }

    /** Message thread: takes the plug-in as soon as no block is inside it, for
        a caller that knows no later block will run it; the use to give back. */
    Use borrowBetweenBlocks() noexcept
    {
        for (;;)
        {
            auto seen = use.load (std::memory_order_relaxed);

            // A block is inside for one run of the plug-in at most.
            if (seen == inBlock)
                std::this_thread::yield();
            else if (use.compare_exchange_weak (seen, lent, std::memory_order_acquire, std::memory_order_relaxed))
                return seen;
        }
    }

    /** Message thread: gives the plug-in back to the blocks as it was borrowed. */
    void giveBack (Use borrowedFrom) noexcept { use.store (borrowedFrom, std::memory_order_release); }

    /** While no block runs and nothing is borrowed: the slot starts afresh. */
    void restart() noexcept { use.store (passedBy, std::memory_order_release); }

private:
    std::atomic<Use> use{ passedBy };

    static_assert (std::atomic<Use>::is_always_lock_free);
};

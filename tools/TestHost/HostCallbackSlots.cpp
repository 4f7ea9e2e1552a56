/*
 * Turns context-free driver callbacks into calls on a particular host by compiling a separate set
 * of functions for each table index. Claiming a slot stores the host pointer first and only then
 * hands out the matching functions, which look the pointer up again on each call. While a slot is
 * empty they do nothing and return 0 or null where a result is due.
 */
#include "tools/TestHost/HostCallbackSlots.h"

#include "tools/TestHost/AsioTestHost.h"

std::atomic<AsioTestHost*> HostCallbackSlots::hosts[HostCallbackSlots::numSlots]{};

template <int slot>
ASIOCallbacks HostCallbackSlots::callbacksOf() noexcept
{
    struct Forward
    {
        static void bufferSwitch (LONG index, ASIOBool direct)
        {
            if (auto* host = hosts[slot].load (std::memory_order_acquire))
                host->asioBufferSwitch (index, direct);
        }

        static void sampleRateDidChange (ASIOSampleRate rate)
        {
            if (auto* host = hosts[slot].load (std::memory_order_acquire))
                host->asioSampleRateDidChange (rate);
        }

        static LONG message (LONG selector, LONG value, void* data, double* opt)
        {
            auto* host = hosts[slot].load (std::memory_order_acquire);
            return host != nullptr ? host->asioMessage (selector, value, data, opt) : 0;
        }

        static ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool direct)
        {
            auto* host = hosts[slot].load (std::memory_order_acquire);
            return host != nullptr ? host->asioBufferSwitchTimeInfo (time, index, direct) : nullptr;
        }
    };

    return { &Forward::bufferSwitch, &Forward::sampleRateDidChange, &Forward::message, &Forward::bufferSwitchTimeInfo };
}

int HostCallbackSlots::acquire (AsioTestHost& host, ASIOCallbacks& callbacks) noexcept
{
    static ASIOCallbacks const table[numSlots] = { callbacksOf<0>(), callbacksOf<1>(), callbacksOf<2>(), callbacksOf<3>() };
    static_assert (numSlots == 4, "one table entry per slot");

    for (int i = 0; i < numSlots; ++i)
    {
        // Reset on each pass, because a failed exchange overwrites it with the host found in the
        // slot; the next slot would then be compared with that host instead of with null.
        AsioTestHost* expected = nullptr;

        if (hosts[i].compare_exchange_strong (expected, &host))
        {
            callbacks = table[i];
            return i;
        }
    }

    return -1;
}

void HostCallbackSlots::release (int slot) noexcept
{
    // The -1 of a failed acquire is ignored here.
    if (slot >= 0 && slot < numSlots)
        hosts[slot].store (nullptr);
}

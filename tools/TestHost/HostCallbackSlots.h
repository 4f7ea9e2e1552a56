#pragma once

#include "platform/Asio.h"

#include <atomic>

class AsioTestHost;

/**
    ASIO calls back through plain functions without a context, so every host
    streaming at once holds one slot of a small table; each slot's functions
    forward to the host holding it. A host gives its slot back only after the
    driver stopped and disposed of its buffers.
*/
class HostCallbackSlots
{
public:
    static constexpr int numSlots = 4;

    /** Fills callbacks with a free slot's functions; -1 when all are taken. */
    static int acquire (AsioTestHost& host, ASIOCallbacks& callbacks) noexcept;
    static void release (int slot) noexcept;

private:
    template <int slot>
    static ASIOCallbacks callbacksOf() noexcept;

    static std::atomic<AsioTestHost*> hosts[numSlots];
};

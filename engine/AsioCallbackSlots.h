#pragma once

#include "platform/Asio.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

/**
    ASIO calls its host back through plain functions that carry no context,
    so each open stream takes one slot of a fixed table: every slot has its
    own set of static functions that forward to whichever owner holds it.

    Owner provides, all noexcept and callable on the driver's threads:
        void asioBufferSwitch (LONG index, ASIOBool directProcess);
        ASIOTime* asioBufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool directProcess);
        void asioSampleRateDidChange (ASIOSampleRate rate);
        LONG asioMessage (LONG selector, LONG value, void* message, double* opt);

    An owner releases its slot only after the driver has stopped and
    disposed of its buffers, when no further switch can arrive.
*/
template <typename Owner, std::size_t numSlots>
class AsioCallbackSlots
{
public:
    /** Takes a free slot and fills `callbacks` with its functions; -1 when
        every slot is taken. */
    static int acquire (Owner& owner, ASIOCallbacks& callbacks) noexcept
    {
        for (std::size_t i = 0; i < numSlots; ++i)
        {
            Owner* expected = nullptr;

            if (owners[i].compare_exchange_strong (expected, &owner))
            {
                callbacks = table[i];
                return (int)i;
            }
        }

        return -1;
    }

    static void release (int slot) noexcept
    {
        if (slot >= 0 && (std::size_t)slot < numSlots)
            owners[(std::size_t)slot].store (nullptr);
    }

    static std::size_t countInUse() noexcept
    {
        std::size_t count = 0;

        for (auto& owner : owners)
            count += owner.load() != nullptr ? 1 : 0;

        return count;
    }

private:
    template <std::size_t slot>
    static void bufferSwitch (LONG index, ASIOBool directProcess)
    {
        if (auto* owner = owners[slot].load (std::memory_order_acquire))
            owner->asioBufferSwitch (index, directProcess);
    }

    template <std::size_t slot>
    static ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool directProcess)
    {
        if (auto* owner = owners[slot].load (std::memory_order_acquire))
            return owner->asioBufferSwitchTimeInfo (time, index, directProcess);

        return nullptr;
    }

    template <std::size_t slot>
    static void sampleRateDidChange (ASIOSampleRate rate)
    {
        if (auto* owner = owners[slot].load (std::memory_order_acquire))
            owner->asioSampleRateDidChange (rate);
    }

    template <std::size_t slot>
    static LONG message (LONG selector, LONG value, void* data, double* opt)
    {
        if (auto* owner = owners[slot].load (std::memory_order_acquire))
            return owner->asioMessage (selector, value, data, opt);

        return 0;
    }

    template <std::size_t... slots>
    static constexpr std::array<ASIOCallbacks, numSlots> makeTable (std::index_sequence<slots...>)
    {
        return { { { &bufferSwitch<slots>, &sampleRateDidChange<slots>, &message<slots>, &bufferSwitchTimeInfo<slots> }... } };
    }

    static inline std::atomic<Owner*> owners[numSlots]{};
    static constexpr std::array<ASIOCallbacks, numSlots> table = makeTable (std::make_index_sequence<numSlots>());
};

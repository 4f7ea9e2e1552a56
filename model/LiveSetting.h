#pragma once

#include <atomic>
#include <cstdint>

namespace Okari
{
    /** One count of writes for every live setting of the process, so the
        audio thread can tell with one load that no setting changed since it
        last compared them. Advanced after the value is written: a reader that
        sees the new count also sees the value. */
    namespace LiveSettingChanges
    {
        inline std::atomic<std::uint64_t> count{ 0 };

        inline std::uint64_t current() noexcept
        {
            return count.load (std::memory_order_acquire);
        }

        inline void note() noexcept
        {
            count.fetch_add (1, std::memory_order_release);
        }
    } // namespace LiveSettingChanges

    /** A value the message thread writes while the audio thread reads it every
        block: an atomic whose every write also advances the count of changes. */
    template <typename T>
    class LiveSetting
    {
    public:
        constexpr LiveSetting (T initial) noexcept
            : value (initial)
        {
        }

        LiveSetting (const LiveSetting&) = delete;
        LiveSetting& operator= (const LiveSetting&) = delete;

        T load (std::memory_order order = std::memory_order_seq_cst) const noexcept { return value.load (order); }
        operator T() const noexcept { return value.load(); }

        void store (T newValue, std::memory_order order = std::memory_order_seq_cst) noexcept
        {
            value.store (newValue, order);
            LiveSettingChanges::note();
        }

        T exchange (T newValue, std::memory_order order = std::memory_order_seq_cst) noexcept
        {
            auto const previous = value.exchange (newValue, order);
            LiveSettingChanges::note();
            return previous;
        }

        T operator= (T newValue) noexcept
        {
            store (newValue);
            return newValue;
        }

    private:
        std::atomic<T> value;
    };
} // namespace Okari

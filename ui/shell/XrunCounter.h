#pragma once

#include <atomic>
#include <cstdint>

/** The program-wide count of audio dropouts shown by the status bar; the
    status bar adds the engine's new ones at each refresh. */
class XrunCounter
{
public:
    static XrunCounter& getInstance();

    std::int64_t getCount() const noexcept { return count.load (std::memory_order_relaxed); }
    void reset() noexcept { count.store (0, std::memory_order_relaxed); }
    void add (std::int64_t dropouts) noexcept { count.fetch_add (dropouts, std::memory_order_relaxed); }

private:
    XrunCounter() = default;

    std::atomic<std::int64_t> count{ 0 };
};

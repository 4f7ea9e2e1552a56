#pragma once

#include <atomic>
#include <cstdint>

/** The program-wide count of audio dropouts shown by the status bar. Nothing
    in the console detects dropouts yet, so nothing adds to it. */
class XrunCounter
{
public:
    static XrunCounter& getInstance();

    std::int64_t getCount() const noexcept { return count.load (std::memory_order_relaxed); }
    void reset() noexcept { count.store (0, std::memory_order_relaxed); }

private:
    XrunCounter() = default;

    std::atomic<std::int64_t> count{ 0 };
};

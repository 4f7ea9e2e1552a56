#pragma once

#include <cstdint>
#include <utility>

/**
    One kind of the worker's lines that could come at nearly every console
    block (a host that stays at another block size than the console's, a
    worker woken late again and again): the first is said at once, later
    ones at most once per interval of console blocks, each carrying what came
    since the line before, so the counts stay exact and a bounded log keeps
    what came before them. The clock is the console's own block count, not
    a system clock: nothing here makes a system call, allocates or locks.
    Worker thread only.
*/
class RepeatedLineThrottle
{
public:
    /** What came since the last line: how often, and two figures summed. */
    struct Figures
    {
        std::uint64_t times = 0;
        std::uint64_t first = 0;
        std::uint64_t second = 0;

        explicit operator bool() const noexcept { return times > 0; }
    };

    void count (std::uint64_t first, std::uint64_t second = 0) noexcept
    {
        ++pending.times;
        pending.first += first;
        pending.second += second;
    }

    /** What to say at console block `now`: all that is pending, when no line
        was said yet or `interval` blocks have passed since the last one;
        nothing otherwise. */
    Figures takeDue (std::uint64_t now, std::uint64_t interval) noexcept
    {
        if (pending.times == 0 || (said && now - lastLine < interval))
            return {};

        said = true;
        lastLine = now;
        return std::exchange (pending, Figures{});
    }

    /** All that is pending, due or not: the worker ends. */
    Figures takeAll() noexcept { return std::exchange (pending, Figures{}); }

private:
    Figures pending;
    std::uint64_t lastLine = 0;
    bool said = false;
};

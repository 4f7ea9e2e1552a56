#pragma once

#include "logging/AsyncLogger.h"

#include <cstdint>
#include <string>

/**
    The driver worker's log lines. The worker makes no text and allocates
    nothing for them: a literal is copied as it is, and a line with numbers
    goes to the logger as a record that the logger's own thread formats with
    one of the functions below. A line of a kind that can repeat
    (RepeatedLineThrottle) may stand for several occurrences: its figures are
    their sums.
*/
namespace WorkerLogLines
{
    inline void say (const char* text) noexcept
    {
        AsyncLogger::getInstance().log (text);
    }

    template <typename... Values>
    void say (AsyncLogger::Record::Format format, Values... values) noexcept
    {
        AsyncLogger::getInstance().logRecord ({ format, { static_cast<std::uint64_t> (values)... } });
    }

    std::string merged (const std::uint64_t* v);              // switches, steps, dropped, dropped in all
    std::string mergedRefused (const std::uint64_t* v);       // switches, refused, steps, refused in all
    std::string jump (const std::uint64_t* v);                // steps, dropped, dropped in all
    std::string catchUp (const std::uint64_t* v);             // switches, steps, refused, refused in all
    std::string refusedReturns (const std::uint64_t* v);      // refused, refused in all
    std::string partReturn (const std::uint64_t* v);          // switches, part blocks, silence written
    std::string partSend (const std::uint64_t* v);            // switches, part blocks, samples dropped
    std::string sendsRealigned (const std::uint64_t* v);      // wakes, samples dropped
    std::string sendsHealed (const std::uint64_t* v);         // wakes, rings
    std::string blockSizeChange (const std::uint64_t* v);     // from, to (signed)
    std::string sampleRateChange (const std::uint64_t* v);    // from, to (signed)
    std::string dawCountsChange (const std::uint64_t* v);     // sends, returns the host was given, then the console's
    std::string returnsTakenOver (const std::uint64_t* v);    // marked, rings the block was dropped from
    std::string consoleStartedAgain (const std::uint64_t* v); // clock before, clock now, blocks missed, lost in all
} // namespace WorkerLogLines

/*
 * Turns arrays of unsigned figures into the sentences of the worker's log. Each function reads its
 * slots by position and checks no length, so a record must be filled in the order noted beside the
 * declaration. Nothing is kept between calls: totals such as the blocks lost since creation arrive
 * as figures of their own. Where the first slot counts occurrences, it often picks between
 * singular and plural wording.
 */
#include "driver/WorkerLogLines.h"

namespace WorkerLogLines
{
    // {1, 3, 2, 10} reads "a late switch merged 3 console blocks - dropped 2 surplus input
    // block(s)", with 10 as the total. With 4 in the first slot it becomes "4 late switches merged
    // ... between them", as the blocks are then a sum.
    std::string merged (const std::uint64_t* v)
    {
        return "WorkerThread: " + (v[0] == 1 ? std::string ("a late switch") : std::to_string (v[0]) + " late switches") + " merged "
               + std::to_string (v[1]) + " console blocks" + (v[0] == 1 ? "" : " between them") + " - dropped " + std::to_string (v[2])
               + " surplus input block(s) to keep the reported latency (" + std::to_string (v[3]) + " dropped since the driver was created)";
    }

    // The word "that" before the count serves both forms: {1, 2, 3, 7} gives "2 of the 3 console
    // blocks that switch merged", and a first slot of 2 gives "that 2 switches merged".
    std::string mergedRefused (const std::uint64_t* v)
    {
        return "WorkerThread: the full input ring had refused " + std::to_string (v[1]) + " of the " + std::to_string (v[2]) + " console blocks that "
               + (v[0] == 1 ? std::string ("switch") : std::to_string (v[0]) + " switches") + " merged (" + std::to_string (v[3])
               + " lost since the driver was created)";
    }

    // Worded for a single switch, so the figures of two jumps must not be summed into one record.
    std::string jump (const std::uint64_t* v)
    {
        return "WorkerThread: a late switch came after " + std::to_string (v[0])
               + " console blocks, more than it makes up for - one switch; dropped " + std::to_string (v[1])
               + " input block(s) and the host's two blocks written before it, all for console blocks long past ("
               + std::to_string (v[2]) + " input blocks dropped since the driver was created)";
    }

    // The total in v[3] is printed only when v[2] is above zero: {2, 5, 0, 9} ends at "back to
    // back" and the 9 stays unsaid.
    std::string catchUp (const std::uint64_t* v)
    {
        return "WorkerThread: " + (v[0] == 1 ? std::string ("a late switch") : std::to_string (v[0]) + " late switches") + " came after "
               + std::to_string (v[1]) + " console blocks" + (v[0] == 1 ? "" : " between them") + " - made their switches back to back"
               + (v[2] > 0 ? " (the full input ring had refused " + std::to_string (v[2]) + " of them; " + std::to_string (v[3])
                                 + " lost since the driver was created)"
                           : std::string());
    }

    std::string refusedReturns (const std::uint64_t* v)
    {
        return "WorkerThread: the full return ring refused " + std::to_string (v[0]) + " of the host's blocks (" + std::to_string (v[1])
               + " lost since the driver was created)";
    }

    // The short form needs one switch and one part block. {1, 2, 96} is one switch that found two,
    // so it takes the general form, where 96 is the silence of both together.
    std::string partReturn (const std::uint64_t* v)
    {
        if (v[0] == 1 && v[1] == 1)
            return "WorkerThread: 1 DAW Return ring(s) held a part block the console could never read - completed it with "
                   + std::to_string (v[2]) + " samples of silence";

        return "WorkerThread: DAW Return rings held " + std::to_string (v[1]) + " part block(s) the console could never read in "
               + std::to_string (v[0]) + " switch(es) - completed them with " + std::to_string (v[2]) + " samples of silence";
    }

    // With a single part block v[2] is that block's own length; in the general form it is the sum
    // over all of them.
    std::string partSend (const std::uint64_t* v)
    {
        if (v[0] == 1 && v[1] == 1)
            return "WorkerThread: 1 DAW Send ring(s) held a part block of " + std::to_string (v[2])
                   + " samples the host could never read, with no room for the console's next block - dropped";

        return "WorkerThread: DAW Send rings held " + std::to_string (v[1])
               + " part block(s) the host could never read, with no room for the console's next block, in " + std::to_string (v[0])
               + " switch(es) - dropped them (" + std::to_string (v[2]) + " samples)";
    }

    std::string sendsRealigned (const std::uint64_t* v)
    {
        return "WorkerThread: the DAW Send rings held different amounts of the console's blocks " + std::to_string (v[0])
               + " time(s) - dropped " + std::to_string (v[1]) + " samples from the fuller ones so every channel holds the same block";
    }

    std::string sendsHealed (const std::uint64_t* v)
    {
        return "WorkerThread: DAW Send rings were cleared under the stream or their positions went wrong " + std::to_string (v[0])
               + " time(s) (" + std::to_string (v[1])
               + " ring(s)) - the switches left of that wake gave silence, and the next took the rings up where they stood";
    }

    // The record carries unsigned values, so a negative size arrives wrapped round. The cast back
    // to signed prints -1 instead of 18446744073709551615.
    std::string blockSizeChange (const std::uint64_t* v)
    {
        return "WorkerThread: the console's block size changed from " + std::to_string (static_cast<std::int64_t> (v[0])) + " to "
               + std::to_string (static_cast<std::int64_t> (v[1])) + " - asking the host for a reset";
    }

    std::string sampleRateChange (const std::uint64_t* v)
    {
        return "WorkerThread: the console's sample rate changed from " + std::to_string (static_cast<std::int64_t> (v[0])) + " to "
               + std::to_string (static_cast<std::int64_t> (v[1])) + " - asking the host for a reset";
    }

    // The figures are two pairs, old then new: {8, 8, 16, 8} reads "from 8/8 to 16/8".
    std::string dawCountsChange (const std::uint64_t* v)
    {
        return "WorkerThread: the console's DAW channel counts changed from " + std::to_string (v[0]) + "/" + std::to_string (v[1]) + " to "
               + std::to_string (v[2]) + "/" + std::to_string (v[3]) + " - asking the host for a reset";
    }

    std::string consoleStartedAgain (const std::uint64_t* v)
    {
        return "WorkerThread: the console started again (its block clock went back from " + std::to_string (v[0]) + " to "
               + std::to_string (v[1]) + ") - the host missed " + std::to_string (v[2]) + " of its blocks (" + std::to_string (v[3])
               + " lost since the driver was created)";
    }

    // Here v[0] is a flag, not a count. Only the value 1 brings v[1] into the text; with anything
    // else the ring count is ignored.
    std::string returnsTakenOver (const std::uint64_t* v)
    {
        return "WorkerThread: the last stream ended in the middle of a DAW Return block (its DAW quit or crashed) - took the rings over"
               + (v[0] == 1 ? " and dropped that block from " + std::to_string (v[1]) + " ring(s)"
                            : std::string (" as they stood (its driver left no marks of the block)"));
    }
} // namespace WorkerLogLines

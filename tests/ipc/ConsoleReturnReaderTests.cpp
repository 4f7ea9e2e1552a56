#include "ipc/ConsoleReturnReader.h"
#include "ipc/PlainBlock.h"
#include "ipc/StereoReturnDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the test sources of an area may be compiled as one.
namespace ConsoleReturnReaderTests
{
    constexpr int n = 64;

    /** The host block a buffer holds from end to end (0: silence), -1 for a mix. */
    float heardBlock (const std::vector<float>& buffer)
    {
        return std::all_of (buffer.begin(), buffer.end(), [&] (float s)
                            { return s == buffer.front(); })
                   ? buffer.front()
                   : -1.0f;
    }

    // The driver writes a host block into the left ring, then the right, then
    // counts its switch; a block the full rings refuse is counted on them, then
    // its switch. A read after a refused switch and the next block's left ring
    // write, with no read between them, finds one unread switch and a block in
    // the left ring only: unless the refusal is matched to that switch, it
    // plays the left ring's block beside silence on the right.
    TEST (ConsoleReturnReader, RefusedSwitchesAreMatchedToCountedOnesSoAHalfWrittenBlockWaitsInEveryRing)
    {
        struct Case
        {
            const char* what;
            const char* script;       // L: next host block into the left ring, R: into the right one and its switch counted,
                                      // x: a refusal counted on both rings, c: the refused switch counted, r: a read
            std::vector<float> heard; // host block on both sides at each read, 0 for silence
        };

        const Case cases[] = {
            { "a refused switch, then the next block half written", "LRr xcL r R r", { 1, 0, 2 } },
            { "a refusal read before its switch is counted", "LRr x r cL r R r", { 1, 0, 0, 2 } },
            { "two refused switches, then the next block half written", "LRr xcxcL r R r", { 1, 0, 2 } },
            { "two refused switches, then whole blocks", "LRr xcxcLR r LR r LR r", { 1, 2, 3, 4 } },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto block = OkariTest::makePlainBlock();
            ConsoleReturnReader reader;

            std::vector<std::vector<float>> buffers (2, std::vector<float> (n));
            std::vector<float*> destinations{ buffers[0].data(), buffers[1].data() };
            OkariTest::StereoReturnDriver driver{ *block, n };
            std::size_t reads = 0;

            for (auto const* step = c.script; *step != 0; ++step)
            {
                if (*step == 'r')
                {
                    ASSERT_LT (reads, c.heard.size());
                    SCOPED_TRACE ("read " + std::to_string (reads + 1));

                    // As the console loads them: the count first, then the refusals.
                    auto const switches = block->loadDriverCallbackCount();
                    auto const refused = block->outputRings[0].refusedWrites.load (std::memory_order_acquire);
                    reader.read (block->outputRings, destinations.data(), 2, n, switches, 48000, refused);

                    EXPECT_EQ (heardBlock (buffers[0]), c.heard[reads]);
                    EXPECT_EQ (heardBlock (buffers[1]), c.heard[reads]);
                    ++reads;
                }
                else if (*step != ' ')
                {
                    ASSERT_TRUE (driver.step (*step)) << *step;
                }
            }

            EXPECT_EQ (reads, c.heard.size());
        }
    }

} // namespace ConsoleReturnReaderTests

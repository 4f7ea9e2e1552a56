/*
 * Checks the single-writer, single-reader sample rings of a shared block by planting a state and
 * asserting the exact result. Tests run against an ordinary in-process block that starts zeroed,
 * so a sample or counter that is not zero afterwards was put there by the test. Most tests force
 * the two positions of a ring, make one call, then compare positions, slots and the refusal
 * counter. Positions are running totals that do not wrap at the ring's end: their difference is
 * the fill level, and the slot is the position modulo 2048. The last tests treat several rings as
 * one group, where a write opens and closes around the per-ring calls and a look succeeds only
 * outside that span.
 */
#include "ipc/IPCSharedMemory.h"
#include "ipc/PlainBlock.h"
#include "ipc/RingGroupLook.h"
#include "ipc/RingGroupWrite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
    using OkariTest::makePlainBlock;

    // Gives consecutive values, so a sample that is lost, repeated or out of place shows up in a
    // comparison. Callers start above zero to keep written samples distinct from the zeros of a
    // fresh block. n must not be negative, because the cast would turn it into a huge size.
    std::vector<float> ramp (int n, float start)
    {
        std::vector<float> values (static_cast<std::size_t> (n));
        std::iota (values.begin(), values.end(), start);
        return values;
    }

    // Forces a fill level of written - read without touching the samples, so the slots keep
    // whatever they held. The two stores are separate, so use it only while no other thread works
    // on the ring.
    void setPositions (IPCChannelRing& ring, std::uint64_t written, std::uint64_t read)
    {
        ring.writePosition.store (written);
        ring.readPosition.store (read);
    }
} // namespace

// The offsets are spelled out as numbers so that growing a ring or adding a field ahead of the
// rings fails here. One ring takes 0x2080 bytes, and 0x208040 is 0x40 + 256 * 0x2080: the output
// rings begin right after the 256 input rings. Index 255 therefore checks the far edge of both
// arrays.
TEST (IPCSharedMemory, RingPlacementMatchesTheByteLayout)
{
    auto block = makePlainBlock();
    auto const* base = reinterpret_cast<const std::uint8_t*> (block.get());

    for (int i : { 0, 1, 127, 255 })
    {
        EXPECT_EQ (reinterpret_cast<const std::uint8_t*> (&block->inputRings[i]) - base, 0x40 + i * 0x2080);
        EXPECT_EQ (reinterpret_cast<const std::uint8_t*> (&block->outputRings[i]) - base, 0x208040 + i * 0x2080);
    }
}

TEST (IPCSharedMemory, BlockCrossingTheEndOfTheSlotsContinuesAtSlotZero)
{
    auto block = makePlainBlock();
    auto& ring = block->inputRings[3];
    // Equal positions mean an empty ring, here with its next slot at 2040. Sixteen samples then
    // fill slots 2040 to 2047 and 0 to 7, while the position runs on to 2056.
    setPositions (ring, 2040, 2040);

    auto const source = ramp (16, 1.0f);
    ASSERT_TRUE (ring.write (source.data(), 16));
    EXPECT_EQ (ring.writePosition.load(), 2056u);

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (ring.samples[2040 + k], source[static_cast<std::size_t> (k)]);
        EXPECT_EQ (ring.samples[k], source[static_cast<std::size_t> (8 + k)]);
    }
    // The first slot after the wrapped part must stay untouched, which catches a second copy that
    // runs one sample too long.
    EXPECT_EQ (ring.samples[8], 0.0f);

    std::vector<float> out (16);
    ASSERT_TRUE (ring.readForDriver (out.data(), 16));
    EXPECT_EQ (out, source);
    EXPECT_EQ (ring.readPosition.load(), 2056u);
}

// Tests both sides of the limit for each size. With n = 256, a level of 1792 leaves exactly 256
// free and the write succeeds; a level of 1793 leaves 255 and the whole block is refused.
TEST (IPCSharedMemory, WriterTakesABlockOnlyWhenAllOfItFits)
{
    for (int n : { 1, 16, 256, 2048 })
    {
        SCOPED_TRACE (n);
        auto block = makePlainBlock();
        auto& ring = block->outputRings[0];
        auto const source = ramp (n, 5.0f);
        auto const base = std::uint64_t{ 10000 };

        // holding 2048 - n: exactly fits
        setPositions (ring, base + 2048 - static_cast<std::uint64_t> (n), base);
        EXPECT_TRUE (ring.write (source.data(), n));
        EXPECT_EQ (ring.writePosition.load(), base + 2048);
        EXPECT_EQ (ring.refusedWrites.load(), 0u);

        // holding 2049 - n: the whole block is dropped, nothing is written
        auto fresh = makePlainBlock();
        auto& full = fresh->outputRings[0];
        setPositions (full, base + 2049 - static_cast<std::uint64_t> (n), base);
        EXPECT_FALSE (full.write (source.data(), n));
        EXPECT_EQ (full.writePosition.load(), base + 2049 - static_cast<std::uint64_t> (n));
        for (auto sample : full.samples)
            ASSERT_EQ (sample, 0.0f);

        // Each dropped block is counted, so the reader learns of it after reading on.
        EXPECT_FALSE (full.write (source.data(), n));
        EXPECT_EQ (full.refusedWrites.load(), 2u);
    }
}

TEST (IPCSharedMemory, WriterSkipsARingWithInconsistentPositions)
{
    auto block = makePlainBlock();
    auto& ring = block->inputRings[0];
    auto const source = ramp (4, 1.0f);

    setPositions (ring, 5000, 2000); // fill level 3000
    EXPECT_FALSE (ring.write (source.data(), 4));
    EXPECT_EQ (ring.writePosition.load(), 5000u);

    // The difference is unsigned, so 100 - 200 wraps to a value near 2^64. It must count as an
    // impossible fill level, not as an almost empty ring.
    setPositions (ring, 100, 200); // reader ahead of writer
    EXPECT_FALSE (ring.write (source.data(), 4));
    EXPECT_EQ (ring.writePosition.load(), 100u);

    // A count of zero or less returns false before the refusal counter is touched, even though the
    // positions are still inconsistent here.
    EXPECT_FALSE (ring.write (source.data(), 0));
    EXPECT_FALSE (ring.write (source.data(), -3));
    EXPECT_EQ (ring.refusedWrites.load(), 2u) << "the two dropped blocks, not the empty calls";
}

// Both readers must treat a shortage alike: with 63 samples held and 64 asked for, nothing is
// consumed. After 64 more arrive, the next read returns the 63 old samples followed by the first
// new one, and 63 stay in the ring.
TEST (IPCSharedMemory, UnderrunGivesSilenceAndKeepsThePositionThenOlderSamplesComeFirst)
{
    constexpr int n = 64;

    for (bool console : { true, false })
    {
        SCOPED_TRACE (console ? "console reader" : "driver reader");
        auto block = makePlainBlock();
        auto& ring = block->outputRings[7];
        auto read = [&] (float* out)
        { return console ? ring.readForConsole (out, n) : ring.readForDriver (out, n); };

        auto const first = ramp (n - 1, 1.0f);
        ASSERT_TRUE (ring.write (first.data(), n - 1));

        // Prefilled with 9 so that the zeros found afterwards must have been written by the failed
        // read. A reader has to overwrite the output even when it returns false.
        std::vector<float> out (n, 9.0f);
        EXPECT_FALSE (read (out.data()));
        EXPECT_EQ (out, std::vector<float> (n, 0.0f));
        EXPECT_EQ (ring.readPosition.load(), 0u);

        auto const second = ramp (n, 1000.0f);
        ASSERT_TRUE (ring.write (second.data(), n));

        ASSERT_TRUE (read (out.data()));
        EXPECT_EQ (std::vector<float> (out.begin(), out.end() - 1), first);
        EXPECT_EQ (out.back(), second.front());
        EXPECT_EQ (ring.readPosition.load(), static_cast<std::uint64_t> (n));
    }
}

// A level of 8900 cannot be real in 2048 slots, so neither reader may play it. The console reader
// moves its position up to 9000 and thereby empties the ring; the driver reader leaves its
// position at 100, so its ring stays in this state after the call.
TEST (IPCSharedMemory, FillLevelAboveCapacityIsSilenceForBothReadersAndTheConsoleResynchronises)
{
    auto block = makePlainBlock();
    auto& consoleSide = block->outputRings[0];
    auto& driverSide = block->inputRings[0];
    // Non-zero slots make the silence meaningful: a reader that copied from the ring would return
    // 0.5.
    std::fill (std::begin (consoleSide.samples), std::end (consoleSide.samples), 0.5f);
    std::fill (std::begin (driverSide.samples), std::end (driverSide.samples), 0.5f);
    setPositions (consoleSide, 9000, 100);
    setPositions (driverSide, 9000, 100);

    std::vector<float> out (32, 9.0f);
    EXPECT_FALSE (consoleSide.readForConsole (out.data(), 32));
    EXPECT_EQ (out, std::vector<float> (32, 0.0f));
    EXPECT_EQ (consoleSide.readPosition.load(), 9000u);

    // once resynchronised, the next block the writer adds is played
    auto const next = ramp (32, 1.0f);
    ASSERT_TRUE (consoleSide.write (next.data(), 32));
    ASSERT_TRUE (consoleSide.readForConsole (out.data(), 32));
    EXPECT_EQ (out, next);

    std::fill (out.begin(), out.end(), 9.0f);
    EXPECT_FALSE (driverSide.readForDriver (out.data(), 32));
    EXPECT_EQ (out, std::vector<float> (32, 0.0f));
    EXPECT_EQ (driverSide.readPosition.load(), 100u);
}

TEST (IPCSharedMemory, ClearingAndSkippingAndCounters)
{
    auto block = makePlainBlock();
    auto& ring = block->inputRings[1];
    auto const source = ramp (100, 1.0f);
    ASSERT_TRUE (ring.write (source.data(), 100));

    // Skipping discards the 100 held samples by moving the read position to the write position, so
    // the read of 10 that follows finds an empty ring.
    ring.skipToWritePosition();
    EXPECT_EQ (ring.readPosition.load(), 100u);
    std::vector<float> out (10);
    EXPECT_FALSE (ring.readForDriver (out.data(), 10));

    ring.refusedWrites.store (3);
    block->clearAllRings();
    EXPECT_EQ (ring.writePosition.load(), 0u);
    EXPECT_EQ (ring.readPosition.load(), 0u);
    EXPECT_EQ (ring.refusedWrites.load(), 0u);
    // Slot 5 held 6.0 from the ramp, so this shows that clearing wipes the samples as well as the
    // positions and the counter.
    EXPECT_EQ (ring.samples[5], 0.0f);

    block->incrementHeartbeat();
    block->incrementBlockSequence();
    block->incrementBlockSequence();
    block->incrementDriverCallbackCount();
    EXPECT_EQ (block->consoleHeartbeat.load(), 1u);
    EXPECT_EQ (block->loadBlockSequence(), 2u);
    EXPECT_EQ (block->loadDriverCallbackCount(), 1u);
    block->zeroCounters();
    EXPECT_EQ (block->consoleHeartbeat.load() + block->loadBlockSequence() + block->loadDriverCallbackCount(), 0u);
}

// A part block left by a stream at another block size: where it is below the
// reader's block and leaves less room than the writer's, neither side could
// ever move. The writer's way out completes it with silence up to the
// reader's block (across the end of the slots too), the reader's drops it.
TEST (IPCSharedMemory, APartBlockNeitherSideCanMoveIsCompletedByTheWriterOrDroppedByTheReader)
{
    struct Case
    {
        std::uint64_t held;
        int writerBlock;
        int readerBlock;
        bool stuck;
    };

    // Stuck means held is above zero, below the reader's block, and leaves less than the writer's
    // block free. With 1920 held, 128 are free: too few for a writer of 256, and the reader wants
    // 2048. With 1536 held, 512 are free and a writer of 512 still fits, so that case must not be
    // touched. A level of 3000 is inconsistent rather than stuck.
    for (auto const& c : { Case{ 1024, 2048, 2048, true }, Case{ 1920, 256, 2048, true }, Case{ 64, 2048, 128, true },
                           Case{ 0, 2048, 2048, false }, Case{ 2048, 2048, 2048, false }, Case{ 1024, 1024, 2048, false },
                           Case{ 1536, 512, 2048, false }, Case{ 3000, 2048, 2048, false } })
    {
        SCOPED_TRACE (std::to_string (c.held) + " held, writer " + std::to_string (c.writerBlock) + ", reader " + std::to_string (c.readerBlock));
        // The held samples end 8 slots before the end of the slot array.
        auto const written = 10 * IPCLayout::ringCapacity - 8;
        auto block = makePlainBlock();
        auto& ring = block->outputRings[0];
        // Old slots hold 0.5 so that the completion has to write real zeros; moving the position
        // alone would play stale samples.
        std::fill (std::begin (ring.samples), std::end (ring.samples), 0.5f);
        setPositions (ring, written, written - c.held);
        EXPECT_EQ (ring.holdsStuckPartBlock (c.writerBlock, c.readerBlock), c.stuck);

        // Each remedy changes the positions, so the reader's is tried on a second block in the
        // same starting state. It gives up the held samples and returns how many there were, or 0
        // when nothing was stuck.
        auto readerSide = makePlainBlock();
        auto& dropped = readerSide->outputRings[0];
        setPositions (dropped, written, written - c.held);
        EXPECT_EQ (dropped.dropStuckPartBlock (c.writerBlock, c.readerBlock), c.stuck ? c.held : 0u);
        EXPECT_EQ (dropped.readPosition.load(), c.stuck ? written : written - c.held);

        // The completion is given only the reader's block size, so it cannot judge whether the
        // writer is blocked. That check belongs to holdsStuckPartBlock, ahead of the call.
        if (! c.stuck)
            continue;

        auto const missing = (std::uint64_t)c.readerBlock - c.held;
        EXPECT_EQ (ring.completeBlockWithSilence (c.readerBlock), missing);
        EXPECT_EQ (ring.writePosition.load(), written + missing);

        std::vector<float> out ((std::size_t)c.readerBlock);
        ASSERT_TRUE (ring.readForConsole (out.data(), c.readerBlock));
        auto expected = std::vector<float> (c.held, 0.5f);
        expected.resize ((std::size_t)c.readerBlock, 0.0f);
        EXPECT_EQ (out, expected);
    }
}

TEST (IPCSharedMemory, ASilentCompletionFillsOnlyThePartBlockAndOnlyWhereItFits)
{
    struct Case
    {
        std::uint64_t held;
        int readerBlock;
        std::uint64_t silence;
    };

    // Behind whole blocks; none; a reader's block that does not divide the
    // ring, whose completion would not fit.
    for (auto const& c : { Case{ 1536, 1024, 512 }, Case{ 1024, 512, 0 }, Case{ 0, 512, 0 }, Case{ 1600, 1500, 0 }, Case{ 100, 1500, 1400 } })
    {
        SCOPED_TRACE (std::to_string (c.held) + " held, reader " + std::to_string (c.readerBlock));
        auto block = makePlainBlock();
        auto& ring = block->outputRings[1];
        setPositions (ring, 5000, 5000 - c.held);
        EXPECT_EQ (ring.completeBlockWithSilence (c.readerBlock), c.silence);
        EXPECT_EQ (ring.writePosition.load(), 5000 + c.silence);
        EXPECT_EQ (ring.readPosition.load(), 5000 - c.held);
    }
}

// One writer and one reader on their own threads: every block the reader
// receives must be a complete, in-order run of what the writer produced.
// Run under ThreadSanitizer this also checks the release/acquire pairs.
TEST (IPCSharedMemory, OneWriterOneReaderSeeEveryAcceptedSampleInOrder)
{
    auto block = makePlainBlock();
    auto& ring = block->outputRings[42];
    // 96 does not divide 2048, so blocks cross the end of the slots at varying offsets. The run
    // produces 1,920,000 samples, below 2^24, so each value is still exact as a float; a much
    // longer run would break the comparisons.
    constexpr int n = 96;
    constexpr int blocks = 20000;
    std::atomic<bool> writerDone{ false };

    std::thread writer ([&]
                        {
                            std::vector<float> source (n);
                            float next = 0.0f;
                            for (int b = 0; b < blocks; ++b)
                            {
                                for (int k = 0; k < n; ++k)
                                    source[static_cast<std::size_t> (k)] = next + static_cast<float> (k);
                                // A refused write stores nothing, so the same block can be offered
                                // again until the reader has made room. The ramp advances only
                                // after acceptance, which keeps the stream free of gaps.
                                while (! ring.write (source.data(), n))
                                    std::this_thread::yield();
                                next += n;
                            }
                            writerDone.store (true); });

    std::vector<float> out (n);
    float expected = 0.0f;
    int received = 0;

    while (received < blocks)
    {
        // A failed read consumes nothing, so expected and received move only on success.
        if (ring.readForConsole (out.data(), n))
        {
            for (int k = 0; k < n; ++k)
                ASSERT_EQ (out[static_cast<std::size_t> (k)], expected + static_cast<float> (k)) << "block " << received;
            expected += n;
            ++received;
        }
        else
        {
            std::this_thread::yield();
        }
    }

    writer.join();
    EXPECT_TRUE (writerDone.load());
    EXPECT_EQ (ring.writePosition.load(), ring.readPosition.load());
}

// The console's DAW Send block into a group of rings: with a driver that
// reads them together, into every ring or none, one refusal counted on each
// ring; with one that reads ring by ring, each ring on its own. Either way
// the first ring keeps the group's record.
TEST (RingGroupWrite, InStepAllOrNoneOtherwiseRingByRingAndTheRecordFollows)
{
    constexpr int n = 256;
    constexpr int count = 4;

    for (bool inStep : { true, false })
    {
        SCOPED_TRACE (inStep ? "driver reads in step" : "driver reads ring by ring");
        auto block = makePlainBlock();
        block->driverReadsInStep.store (inStep ? 1 : 0);

        // Ring 2 is one block short of full: it has no room for another.
        setPositions (block->inputRings[2], 2048 - n + 1, 0);

        auto const source = ramp (n, 1.0f);
        RingGroupWrite write (block->inputRings, count, n, 42, block->driverReadsInStep.load() == 1);
        // True in step even though this block is about to be refused, so it tells how the group is
        // written, not whether the block was accepted.
        EXPECT_EQ (write.writesEveryRing(), inStep);
        EXPECT_EQ (block->inputRings[0].groupWrites.load() % 2, 1u) << "odd while the block goes in";

        for (int i = 0; i < count; ++i)
            write.write (i, source.data());

        // In step, ring 2 makes the whole group refuse, so ring 0 gets nothing. Ring by ring, only
        // ring 2 refuses and ring 0 takes its 256 samples.
        EXPECT_EQ (write.finish(), ! inStep) << "ring 0 took it unless the group refused it";
        EXPECT_EQ (block->inputRings[0].groupWrites.load(), 2u);
        EXPECT_EQ (block->inputRings[0].groupSequence.load(), 42u);
        // The sequence number is recorded even for a refused block; a sample count of 0 is what
        // marks the refusal in the record.
        EXPECT_EQ (block->inputRings[0].groupBlockSamples.load(), inStep ? 0u : static_cast<std::uint64_t> (n));

        for (int i : { 0, 1, 3 })
        {
            EXPECT_EQ (block->inputRings[i].writePosition.load(), inStep ? 0u : static_cast<std::uint64_t> (n)) << "ring " << i;
            EXPECT_EQ (block->inputRings[i].refusedWrites.load(), inStep ? 1u : 0u) << "ring " << i;
        }

        EXPECT_EQ (block->inputRings[2].refusedWrites.load(), 1u);
        EXPECT_EQ (block->inputRings[4].writePosition.load(), 0u) << "beyond the group";
    }
}

// Ring 1 shows a level of 8900, which is broken rather than full. Unlike a full ring it has no say
// in the all-or-none decision: rings 0 and 2 take the block, and ring 1 keeps its positions.
TEST (RingGroupWrite, ARingWithInconsistentPositionsHoldsNoneOfTheOthersBack)
{
    constexpr int n = 64;
    auto block = makePlainBlock();
    block->driverReadsInStep.store (1);
    setPositions (block->inputRings[1], 9000, 100);

    auto const source = ramp (n, 1.0f);
    RingGroupWrite write (block->inputRings, 3, n, 1, block->driverReadsInStep.load() == 1);

    for (int i = 0; i < 3; ++i)
        write.write (i, source.data());

    EXPECT_TRUE (write.finish());
    EXPECT_EQ (block->inputRings[0].writePosition.load(), static_cast<std::uint64_t> (n));
    EXPECT_EQ (block->inputRings[2].writePosition.load(), static_cast<std::uint64_t> (n));
    EXPECT_EQ (block->inputRings[1].writePosition.load(), 9000u);
}

// The driver's look at the group: refused while a block is half written,
// then every ring's position as of the whole block and the record with it.
TEST (RingGroupLook, TakesThePositionsOnlyBetweenWholeBlocks)
{
    constexpr int n = 32;
    auto block = makePlainBlock();
    block->driverReadsInStep.store (1);
    std::uint64_t positions[3] = {};
    RingGroupLook look;

    // Before the first block the look succeeds, since no write is open, but kept stays false and
    // tells the caller that there is no record to rely on.
    ASSERT_TRUE (look.take (block->inputRings, 3, positions));
    EXPECT_FALSE (look.kept) << "a console that wrote no block keeps no record";

    auto const source = ramp (n, 1.0f);
    {
        RingGroupWrite write (block->inputRings, 3, n, 7, block->driverReadsInStep.load() == 1);
        write.write (0, source.data());
        EXPECT_FALSE (look.take (block->inputRings, 3, positions)) << "half written";
        write.write (1, source.data());
        write.write (2, source.data());
        // All three rings already hold the block here, yet the look is still refused: finish() is
        // what closes the write, not the last ring's samples.
        EXPECT_FALSE (look.take (block->inputRings, 3, positions)) << "written, not finished";
        write.finish();
    }

    ASSERT_TRUE (look.take (block->inputRings, 3, positions));
    EXPECT_TRUE (look.kept);
    EXPECT_EQ (look.sequence, 7u);
    EXPECT_EQ (look.blockSamples, static_cast<std::uint64_t> (n));
    EXPECT_EQ (look.refused, 0u);

    // These are write positions: nothing has been read, and each ring took one block of 32.
    for (auto position : positions)
        EXPECT_EQ (position, static_cast<std::uint64_t> (n));
}

// A group of rings written as one and read by the tags of its blocks: the
// writer's record and its streak starts, the reader's look at it, its walk
// from moment to moment, and the console's reads of a tagging driver's DAW
// Return rings. Both sides are driven by hand on a block in ordinary memory,
// so every interleaving the tests name is made to happen.

#include "ipc/PlainBlock.h"
#include "ipc/RingGroupLook.h"
#include "ipc/RingGroupReader.h"
#include "ipc/RingGroupWrite.h"
#include "ipc/StreakStart.h"
#include "ipc/TaggedReturnReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A namespace of its own: the test sources of an area may be compiled as one.
namespace RingGroups
{
    constexpr int rings = 3;
    constexpr int n = 256; // a ring holds eight blocks

    /** The writer's side: block `value` (every sample) tagged `tag` into the
        first `count` rings, all or none. */
    bool writeBlock (IPCSharedMemory& block, std::uint64_t tag, float value, int count = rings, int samples = n, bool streamStart = false)
    {
        std::vector<float> source (static_cast<std::size_t> (samples), value);
        RingGroupWrite write (block.inputRings, count, samples, tag, true, streamStart);

        for (int i = 0; i < count; ++i)
            write.write (i, source.data());

        return write.finish();
    }

    /** The reader's side: a look, then the walk's moments. */
    struct Reader
    {
        explicit Reader (IPCSharedMemory& b)
            : block (b)
        {
        }

        IPCSharedMemory& block;
        RingGroupReader walk;
        RingGroupLook look;
        std::array<std::uint64_t, IPCLayout::maxChannels> positions{};
        int count = rings;

        bool lookUpTo (std::uint64_t lastDue, std::uint64_t keepFrom)
        {
            if (! look.take (block.inputRings, count, positions.data()))
                return false;

            walk.begin (block.inputRings, count, look, positions.data(), lastDue, keepFrom, n);
            return true;
        }

        /** The moment's block (its value in every ring, checked alike), 0 for
            silence. */
        float moment (std::uint64_t due)
        {
            if (walk.choose (block.inputRings, due) != RingGroupReader::Choice::block)
                return 0.0f;

            std::vector<std::vector<float>> copies (static_cast<std::size_t> (count), std::vector<float> (n));

            for (int i = 0; i < count; ++i)
                walk.copy (block.inputRings, i, copies[static_cast<std::size_t> (i)].data());

            if (! walk.taken (block.inputRings))
                return -1.0f;

            for (auto const& copy : copies)
                EXPECT_EQ (copy, copies.front()) << "moment " << due;

            return copies.front().front();
        }
    };
} // namespace RingGroups

using namespace RingGroups;

TEST (StreakStart, APackedStartIsTakenBackRelativeToTheRecord)
{
    struct Case
    {
        std::uint64_t position, tag, samples;
        bool streamStart;
        std::uint64_t writePosition, lastTag;
    };

    for (auto const& c : { Case{ 0, 1, 256, true, 2048, 8 }, Case{ 5'000'000'000ull, 3'000'000, 2048, false, 5'000'000'000ull + 2048, 3'000'000 },
                           Case{ (1ull << 32) - 64, (1ull << 19) - 1, 64, false, (1ull << 32) + 1984, (1ull << 19) + 30 },
                           Case{ 123456, 77, 1, false, 123456 + 1, 77 + 24000 } })
    {
        SCOPED_TRACE (c.position);
        auto const start = StreakStart::unpack (StreakStart::pack (c.position, c.tag, c.samples, c.streamStart), c.writePosition, c.lastTag);
        EXPECT_EQ (start.position, c.position);
        EXPECT_EQ (start.tag, c.tag);
        EXPECT_EQ (start.samples, c.samples);
        EXPECT_EQ (start.streamStart, c.streamStart);
    }
}

// Blocks whose tags follow one another need no note; the record notes where
// they stop doing so: the first block, a block after a gap (a refusal, a
// jump of the clock), a block for the same moment again, another size, a
// stream's first block.
TEST (RingGroupWrite, NotesAStreakStartWhereTheTagsStopFollowingOneAnother)
{
    auto block = OkariTest::makePlainBlock();
    auto& first = block->inputRings[0];

    struct Step
    {
        std::uint64_t tag;
        int samples;
        bool streamStart;
        bool starts;
    };

    std::uint64_t position = 0;
    std::uint64_t streaks = 0;

    for (auto const& s : { Step{ 1, n, false, true }, Step{ 2, n, false, false }, Step{ 3, n, false, false }, Step{ 5, n, false, true },
                           Step{ 5, n, false, true }, Step{ 6, n / 2, false, true }, Step{ 7, n / 2, false, false }, Step{ 8, n / 2, true, true } })
    {
        SCOPED_TRACE ("tag " + std::to_string (s.tag));
        ASSERT_TRUE (writeBlock (*block, s.tag, 1.0f, rings, s.samples, s.streamStart));
        EXPECT_EQ (first.groupSequence.load(), s.tag);
        EXPECT_EQ (first.groupRings.load(), static_cast<std::uint64_t> (rings));

        if (s.starts)
        {
            ++streaks;
            auto const start = StreakStart::unpack (first.groupStreakStarts[(streaks - 1) % IPCLayout::streakStartSlots].load(),
                                                    first.writePosition.load(), s.tag);
            EXPECT_EQ (start.position, position);
            EXPECT_EQ (start.tag, s.tag);
            EXPECT_EQ (start.samples, static_cast<std::uint64_t> (s.samples));
            EXPECT_EQ (start.streamStart, s.streamStart);
        }

        EXPECT_EQ (first.groupStreaks.load(), streaks);
        position += static_cast<std::uint64_t> (s.samples);
        first.readPosition.store (position); // read at once: the starts are all behind the reader
    }
}

// A reader is told the latest seven streak starts: a block that would leave
// it an eighth one ahead is refused (counted on every ring, as a full ring's
// refusal), while a block that continues a streak still goes in; once the
// reader passes a start, the next one is taken.
TEST (RingGroupWrite, ARefusalKeepsTheStartsAheadOfTheReaderWithinWhatTheRecordHolds)
{
    constexpr int small = 64;
    auto block = OkariTest::makePlainBlock();
    auto& first = block->inputRings[0];
    std::uint64_t tag = 0;

    for (int k = 0; k < IPCLayout::streakStartSlots; ++k)
    {
        tag += 2; // every block after a gap
        ASSERT_TRUE (writeBlock (*block, tag, 1.0f, rings, small));
    }

    EXPECT_TRUE (writeBlock (*block, tag + 1, 1.0f, rings, small)) << "a block that continues the last streak";
    EXPECT_FALSE (writeBlock (*block, tag + 3, 1.0f, rings, small)) << "an eighth start ahead of the reader";

    for (int i = 0; i < rings; ++i)
        EXPECT_EQ (block->inputRings[i].refusedWrites.load(), 1u) << "ring " << i;

    first.readPosition.store (small); // past the first start
    EXPECT_TRUE (writeBlock (*block, tag + 5, 1.0f, rings, small));
    EXPECT_EQ (first.groupStreaks.load(), static_cast<std::uint64_t> (IPCLayout::streakStartSlots) + 1);
}

// The look reads every ring's position and the record between two reads of
// the write count. A writer's block that falls between them, whole or begun,
// makes it no look: positions and record could be of two blocks.
TEST (RingGroupLook, ABlockWrittenWhileItReadsTheRingsIsNoLook)
{
    struct Case
    {
        const char* what;
        std::function<void (IPCSharedMemory&)> between;
    };

    std::vector<float> const source (n, 2.0f);
    std::optional<RingGroupWrite> begun;

    for (auto const& c : { Case{ "a whole block between", [] (IPCSharedMemory& block)
                                 { writeBlock (block, 2, 2.0f); } },
                           Case{ "a block begun between", [&] (IPCSharedMemory& block)
                                 {
                                     begun.emplace (block.inputRings, rings, n, 2, true);
                                     begun->write (0, source.data());
                                 } } })
    {
        SCOPED_TRACE (c.what);
        auto block = OkariTest::makePlainBlock();
        ASSERT_TRUE (writeBlock (*block, 1, 1.0f));

        RingGroupLook look;
        std::uint64_t positions[rings] = {};
        EXPECT_FALSE (look.take (block->inputRings, rings, positions, [&]
                                 { c.between (*block); }));
    }

    auto block = OkariTest::makePlainBlock();
    ASSERT_TRUE (writeBlock (*block, 1, 1.0f));
    ASSERT_TRUE (writeBlock (*block, 2, 2.0f));
    RingGroupLook look;
    std::uint64_t positions[rings] = {};
    ASSERT_TRUE (look.take (block->inputRings, rings, positions));
    EXPECT_EQ (look.sequence, 2u);
    EXPECT_EQ (look.blockSamples, static_cast<std::uint64_t> (n));
    EXPECT_EQ (look.streaks, 1u);

    for (auto position : positions)
        EXPECT_EQ (position, 2u * n);
}

// Each moment gets the block tagged with it or silence; blocks whose moment
// passed go, a block for a later moment stays; of two blocks for one moment
// the later one counts. Whatever the refusals (gaps in the tags) and however
// the blocks fall against the looks.
TEST (RingGroupReader, EachMomentGetsItsOwnBlockOrSilence)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint64_t> tags;    // written before the look, value = tag; 0: a look for the moments that follow
        std::vector<std::uint64_t> moments; // after the last look
        std::vector<float> heard;
        std::uint64_t dropped, superseded;
    };

    std::vector<Case> const cases{
        { "one after another", { 1, 2, 3 }, { 1, 2, 3 }, { 1, 2, 3 }, 0, 0 },
        { "refused blocks leave their moments silent", { 1, 4, 5 }, { 1, 2, 3, 4, 5 }, { 1, 0, 0, 4, 5 }, 0, 0 },
        { "refusals and blocks interleaved between two looks", { 1, 2, 0, 4, 6, 9 }, { 3, 4, 5, 6, 7, 8, 9 }, { 0, 4, 0, 6, 0, 0, 9 }, 0, 0 },
        { "a block for a later moment stays", { 1, 2, 3 }, { 1, 2 }, { 1, 2 }, 0, 0 },
        { "blocks whose moment passed go", { 1, 2, 3, 4 }, { 3, 4 }, { 3, 4 }, 2, 0 },
        { "the later of two blocks for one moment", { 1, 2, 2, 3 }, { 1, 2, 3 }, { 1, 2.5f, 3 }, 0, 1 },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto block = OkariTest::makePlainBlock();
        Reader reader (*block);
        ASSERT_TRUE (reader.lookUpTo (0, 1)); // a start: nothing written yet
        std::vector<float> heard;
        std::uint64_t lastTag = 0;

        for (auto const tag : c.tags)
        {
            if (tag == 0)
            {
                // The moments so far are read before the rest is written.
                ASSERT_TRUE (reader.lookUpTo (2, 1));
                heard.push_back (reader.moment (1));
                heard.push_back (reader.moment (2));
                continue;
            }

            // A block written again for its moment holds another value.
            ASSERT_TRUE (writeBlock (*block, tag, static_cast<float> (tag) + (tag == lastTag ? 0.5f : 0.0f)));
            lastTag = tag;
        }

        ASSERT_TRUE (reader.lookUpTo (c.moments.back(), c.moments.front()));

        for (auto const due : c.moments)
            heard.push_back (reader.moment (due));

        std::vector<float> const expectedHeard = [&]
        {
            auto all = c.heard;
            if (std::find (c.tags.begin(), c.tags.end(), 0) != c.tags.end())
                all.insert (all.begin(), { 1.0f, 2.0f });
            return all;
        }();

        EXPECT_EQ (heard, expectedHeard);
        auto const counts = reader.walk.takeCounts();
        EXPECT_EQ (counts.droppedBlocks, c.dropped);
        EXPECT_EQ (counts.supersededBlocks, c.superseded);
    }
}

// A writer that notes no streak starts (it predates them) is read first in,
// first out; its last block, when tagged after the look's last moment, is
// the next look's.
TEST (RingGroupReader, WithoutStreakStartsTheGroupIsReadFirstInFirstOut)
{
    auto block = OkariTest::makePlainBlock();
    Reader reader (*block);
    ASSERT_TRUE (reader.lookUpTo (0, 1));

    for (std::uint64_t tag = 1; tag <= 3; ++tag)
    {
        ASSERT_TRUE (writeBlock (*block, tag, static_cast<float> (tag)));
        block->inputRings[0].groupStreaks.store (0);
    }

    ASSERT_TRUE (reader.lookUpTo (2, 1));
    EXPECT_FALSE (reader.walk.followsTags());
    EXPECT_EQ (reader.moment (1), 1.0f);
    EXPECT_EQ (reader.moment (2), 2.0f);
    EXPECT_EQ (reader.moment (3), 0.0f) << "block 3 belongs to the next look";

    ASSERT_TRUE (reader.lookUpTo (3, 3));
    EXPECT_EQ (reader.moment (3), 3.0f);
}

// Rings cleared under the reader: one of them while the walk is between
// looks (the console's count went down and up again) is taken as it stands
// and the others brought to it, oldest samples dropped; one cleared between
// the copy of a block and its move on makes that copy void, and the walk
// gives nothing more until the next look; the first ring cleared (the
// console started again) starts the walk from the record.
TEST (RingGroupReader, RingsClearedUnderTheReaderAreTakenUpAtTheNextLook)
{
    {
        SCOPED_TRACE ("a ring cleared between looks");
        auto block = OkariTest::makePlainBlock();
        Reader reader (*block);
        ASSERT_TRUE (reader.lookUpTo (0, 1));

        for (std::uint64_t tag = 1; tag <= 4; ++tag)
            ASSERT_TRUE (writeBlock (*block, tag, static_cast<float> (tag)));

        ASSERT_TRUE (reader.lookUpTo (1, 1));
        EXPECT_EQ (reader.moment (1), 1.0f);
        block->inputRings[2].clear();
        ASSERT_TRUE (writeBlock (*block, 5, 5.0f));

        ASSERT_TRUE (reader.lookUpTo (5, 2));
        EXPECT_EQ (reader.moment (2), 0.0f);
        EXPECT_EQ (reader.moment (5), 5.0f) << "the one block every ring holds";
        auto const counts = reader.walk.takeCounts();
        EXPECT_EQ (counts.healedRings, 1u);
        EXPECT_EQ (counts.realignedSamples, 3u * n * (rings - 1));
        EXPECT_EQ (counts.droppedBlocks, 3u) << "blocks 2 to 4, gone from the first ring";
    }

    {
        SCOPED_TRACE ("a ring cleared under a copy");
        auto block = OkariTest::makePlainBlock();
        Reader reader (*block);
        ASSERT_TRUE (reader.lookUpTo (0, 1));
        ASSERT_TRUE (writeBlock (*block, 1, 1.0f));
        ASSERT_TRUE (writeBlock (*block, 2, 2.0f));
        ASSERT_TRUE (reader.lookUpTo (2, 1));
        ASSERT_EQ (reader.walk.choose (block->inputRings, 1), RingGroupReader::Choice::block);
        block->inputRings[1].clear();
        EXPECT_FALSE (reader.walk.taken (block->inputRings));
        EXPECT_EQ (reader.walk.choose (block->inputRings, 2), RingGroupReader::Choice::silence);
        EXPECT_EQ (block->inputRings[1].readPosition.load(), 0u) << "the cleared ring is left as the clear left it";
    }

    {
        SCOPED_TRACE ("the first ring cleared");
        auto block = OkariTest::makePlainBlock();
        Reader reader (*block);
        ASSERT_TRUE (reader.lookUpTo (0, 1));
        ASSERT_TRUE (writeBlock (*block, 41, 41.0f));
        ASSERT_TRUE (reader.lookUpTo (41, 41));
        EXPECT_EQ (reader.moment (41), 41.0f);

        for (auto& ring : block->inputRings)
            ring.clear();

        ASSERT_TRUE (writeBlock (*block, 1, 1.0f));
        ASSERT_TRUE (writeBlock (*block, 2, 2.0f));
        ASSERT_TRUE (reader.lookUpTo (2, 2));
        EXPECT_EQ (reader.moment (2), 2.0f) << "from the record: the blocks from the moment on stay";
    }
}

// The console's reads of a tagging driver's DAW Return rings: the block of
// the moment or silence, a block late for its moment dropped; a silent read
// in the middle of a stream is lost once the stream's next block is played;
// the gap before a stream's first block is no loss, and rings beyond the
// callback's buffers move on with the others.
TEST (TaggedReturnReader, PlaysEachBlockAtItsMomentAndCountsTheSilenceInTheMiddleOfAStream)
{
    auto block = OkariTest::makePlainBlock();
    TaggedReturnReader reader;
    std::vector<float> left (n), scratch (n);
    float* destinations[] = { left.data() };

    auto const write = [&] (std::uint64_t tag, bool streamStart = false)
    {
        std::vector<float> source (n, static_cast<float> (tag));
        RingGroupWrite write (block->outputRings, 2, n, tag, true, streamStart);
        write.write (0, source.data());
        write.write (1, source.data());
        ASSERT_TRUE (write.finish());
    };

    struct Read
    {
        float heard;
        std::uint64_t dropped, lost;
    };

    std::vector<Read> reads;
    auto const read = [&] (std::uint64_t due)
    {
        auto const result = reader.read (block->outputRings, 2, destinations, 1, n, due, scratch.data());
        EXPECT_EQ (result.heard, left[0] != 0.0f);
        reads.push_back ({ left[0], result.dropped, result.lost });
    };

    read (1); // before the stream
    write (2, true);
    read (2);
    write (3);
    read (3);
    read (4); // the driver was late for 4 and 5
    read (5);
    write (4);
    write (5);
    write (6);
    read (6);
    write (7);
    read (7);
    read (8); // the stream ends

    std::vector<float> heard;
    std::uint64_t dropped = 0, lost = 0;
    for (auto const& r : reads)
    {
        heard.push_back (r.heard);
        dropped += r.dropped;
        lost += r.lost;
    }

    EXPECT_EQ (heard, (std::vector<float>{ 0, 2, 3, 0, 0, 6, 7, 0 }));
    EXPECT_EQ (dropped, 2u);
    EXPECT_EQ (lost, 2u);
    EXPECT_EQ (block->outputRings[1].readPosition.load(), block->outputRings[0].readPosition.load()) << "the ring without a buffer moves on";
}

// A console that starts again while the driver streams keeps the rings (and
// their blocks of the last console's clock) and counts its clock from 0: its
// reads drop those blocks, however far ahead of its clock their tags are, and
// play the driver's blocks of the new clock at their moments.
TEST (TaggedReturnReader, AfterTheClockStartsAgainTheLastClocksBlocksGo)
{
    auto block = OkariTest::makePlainBlock();
    std::vector<float> left (n), scratch (n);
    float* destinations[] = { left.data() };

    auto const write = [&] (std::uint64_t tag)
    {
        std::vector<float> source (n, static_cast<float> (tag));
        RingGroupWrite write (block->outputRings, 1, n, tag, true);
        write.write (0, source.data());
        ASSERT_TRUE (write.finish());
    };

    TaggedReturnReader before;
    write (500);
    write (501);
    EXPECT_TRUE (before.read (block->outputRings, 1, destinations, 1, n, 500, scratch.data()).heard);

    TaggedReturnReader after; // the new console's
    std::vector<float> heard;

    for (std::uint64_t due = 0; due < 4; ++due)
    {
        if (due > 0)
            write (due);

        after.read (block->outputRings, 1, destinations, 1, n, due, scratch.data());
        heard.push_back (left[0]);
    }

    EXPECT_EQ (heard, (std::vector<float>{ 0, 1, 2, 3 }));
}

// A writer that died inside its write (a DAW's process ended while its driver
// wrote a DAW Return block) leaves the record's count odd: no reader looks
// again. The next writer takes the group over: the unfinished block goes from
// the rings it reached, the record is as before it, and the console's reads
// go on with the blocks still held and the next stream's, every read whole on
// every channel, the unfinished block never heard.
TEST (RingGroupWrite, ATakeOverDropsTheBlockAWriterLeftUnfinishedFromTheRingsItReached)
{
    constexpr int returns = 6;
    constexpr float unfinished = -5.0f;

    struct Case
    {
        const char* what;
        int ringsReached;         // of the unfinished block; -1: no write left unfinished
        bool recordDone;          // the writer died after the record, before the count
        bool withoutMarks;        // a writer that leaves no marks
        int readBefore;           // moments the console read before the writer died
        std::vector<float> heard; // moments 1 to 7
        int ringsWithBlock;
    };

    for (auto const& c : { Case{ "nothing left unfinished", -1, false, false, 2, { 1, 2, 3, 4, 0, 6, 7 }, 0 },
                           Case{ "died before its first ring", 0, false, false, 2, { 1, 2, 3, 4, 0, 6, 7 }, 0 },
                           Case{ "died after its first ring", 1, false, false, 2, { 1, 2, 3, 4, 0, 6, 7 }, 1 },
                           Case{ "died halfway", 3, false, false, 2, { 1, 2, 3, 4, 0, 6, 7 }, 3 },
                           Case{ "died after its last ring", returns, false, false, 2, { 1, 2, 3, 4, 0, 6, 7 }, returns },
                           Case{ "died after the record, before the count", returns, true, false, 2, { 1, 2, 3, 4, unfinished, 6, 7 }, 0 },
                           Case{ "a writer without marks died halfway", 3, false, true, 4, { 1, 2, 3, 4, 0, 6, 7 }, 0 } })
    {
        SCOPED_TRACE (c.what);
        auto block = OkariTest::makePlainBlock();
        auto* const group = block->outputRings;
        TaggedReturnReader console;
        std::vector<std::vector<float>> buffers (returns, std::vector<float> (n));
        std::vector<float*> destinations;
        for (auto& b : buffers)
            destinations.push_back (b.data());
        std::vector<float> scratch (n);

        auto const write = [&] (std::uint64_t tag, float value, bool streamStart = false)
        {
            std::vector<float> source (n, value);
            RingGroupWrite blockWrite (group, returns, n, tag, true, streamStart);
            for (int i = 0; i < returns; ++i)
                blockWrite.write (i, source.data());
            EXPECT_TRUE (blockWrite.finish());
        };

        std::vector<float> heard;
        auto const read = [&] (std::uint64_t due)
        {
            console.read (group, returns, destinations.data(), returns, n, due, scratch.data());

            for (int j = 1; j < returns; ++j)
                EXPECT_EQ (buffers[static_cast<std::size_t> (j)], buffers[0]) << "moment " << due << ", channel " << j;

            heard.push_back (buffers[0][0]);
        };

        // The dying stream: moments 1 to 4, the console read up to readBefore.
        for (std::uint64_t tag = 1; tag <= 4; ++tag)
        {
            write (tag, static_cast<float> (tag), tag == 1);

            if (tag <= static_cast<std::uint64_t> (c.readBefore))
                read (tag);
        }

        std::vector<std::uint64_t> positionsBefore;
        for (int i = 0; i < returns; ++i)
            positionsBefore.push_back (group[i].writePosition.load());

        std::vector<float> const source (n, unfinished);
        std::optional<RingGroupWrite> dying;

        if (c.ringsReached >= 0)
        {
            dying.emplace (group, returns, n, 5, true);

            for (int i = 0; i < c.ringsReached; ++i)
                dying->write (i, source.data());
        }

        if (c.recordDone)
        {
            dying->finish();
            group[0].groupWrites.fetch_sub (1);
        }

        if (c.withoutMarks)
        {
            group[0].groupBlockSamples.store (n);
            for (int i = 1; i < returns; ++i)
                group[i].groupWrites.store (0);
        }

        EXPECT_EQ (group[0].groupWrites.load() % 2, c.ringsReached >= 0 ? 1u : 0u);
        auto const taken = RingGroupWrite::takeOver (group);
        EXPECT_EQ (taken.unfinished, c.ringsReached >= 0);
        EXPECT_EQ (taken.marked, c.ringsReached >= 0 && ! c.recordDone && ! c.withoutMarks);
        EXPECT_EQ (taken.ringsWithBlock, c.ringsWithBlock);
        EXPECT_EQ (group[0].groupWrites.load() % 2, 0u);

        if (taken.marked)
        {
            EXPECT_EQ (group[0].groupBlockSamples.load(), static_cast<std::uint64_t> (n)) << "the record as before the write";

            for (int i = 0; i < returns; ++i)
                EXPECT_EQ (group[i].writePosition.load(), positionsBefore[static_cast<std::size_t> (i)]) << "ring " << i;
        }

        EXPECT_FALSE (RingGroupWrite::takeOver (group).unfinished) << "once taken over, the group is whole";

        // The console reads on, the next stream starts at moment 6.
        for (int due = c.readBefore + 1; due <= 5; ++due)
            read (static_cast<std::uint64_t> (due));

        write (6, 6.0f, true);
        read (6);
        write (7, 7.0f);
        read (7);

        EXPECT_EQ (heard, c.heard);
    }
}

/*
 * Drives AsyncLogger through real files and checks what ends up on disk: which messages survive,
 * in what order, how drops are counted and which lines close the log. The fixture tests start a
 * logger, log, shut it down and then read the file back through parse, since shutdown is expected
 * to write out what is still pending. Tests that need a full ring take the lock from holdWriter,
 * which stalls the writer while producers go on, and let go of it before shutdown. Expected line
 * counts are sums of the opening line, the accepted messages, an optional drop warning and the
 * closing line.
 */
#include "logging/AsyncLogger.h"
#include "support/RealtimeGuard.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <thread>

namespace
{
    // Group 1 is the stamp and group 2 the rest after " - ". The rest may be empty, so a logged
    // empty string still counts as a stamped line.
    const std::regex stampedLine (R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) - (.*)$)");

    struct Line
    {
        std::string stamp;
        std::string message;
    };

    // A line that doesn't match is reported but still added, with both strings empty, so the line
    // count and the indices of later lines stay right for the caller's own checks.
    std::vector<Line> parse (const std::filesystem::path& file)
    {
        std::vector<Line> lines;

        for (auto const& raw : OkariTest::readLines (file))
        {
            std::smatch match;
            EXPECT_TRUE (std::regex_match (raw, match, stampedLine)) << "unstamped line: " << raw;
            // The matches point into raw; storing them as std::string copies the text, so a Line
            // stays valid after the file's lines are gone.
            lines.push_back ({ match[1], match[2] });
        }

        return lines;
    }

    class AsyncLoggerTest : public ::testing::Test
    {
    protected:
        // Declaration order matters: logPath is built from folder, and as members are destroyed in
        // reverse, the logger goes before the folder object does.
        OkariTest::TempFolder folder;
        std::filesystem::path logPath = folder / "log.txt";
        std::unique_ptr<AsyncLogger> logger = std::make_unique<AsyncLogger>();
    };

// The length limit is tested from both sides: 511 characters are written whole, 512 are dropped
// and counted. That leaves six lines: the opening line, three messages, the warning and the
// closing line.
TEST_F (AsyncLoggerTest, WritesBannerMessagesAndClosingLine)
{
    logger->initialise (logPath.string());
    logger->log ("AudioEngine: first");
    logger->log ("");
    logger->log (std::string (511, 'a'));
    logger->log (std::string (512, 'b'));
    logger->shutdown();

    auto const lines = parse (logPath);
    ASSERT_EQ (lines.size(), 6u);
    EXPECT_EQ (lines[0].message, "AsyncLogger initialized. Logging to: " + logPath.string());
    EXPECT_EQ (lines[1].message, "AudioEngine: first");
    EXPECT_EQ (lines[2].message, "");
    EXPECT_EQ (lines[3].message, std::string (511, 'a'));
    EXPECT_EQ (lines[4].message, "WARNING: 1 log message(s) were dropped due to buffer overflow.");
    EXPECT_EQ (lines[5].message, "AsyncLogger shutting down.");

    // Stamps have a fixed width and run from year down to milliseconds, so comparing them as text
    // compares them in time. Equal stamps pass, as several lines can fall in one millisecond.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE (lines[i - 1].stamp, lines[i].stamp);
}

// With nothing dropped there is no warning, so the file holds just the opening line, the message
// and the closing line.
TEST_F (AsyncLoggerTest, WithoutDropsTheClosingLineIsLast)
{
    logger->initialise (logPath.string());
    logger->log ("only");
    logger->shutdown();

    auto const lines = parse (logPath);
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines.back().message, "AsyncLogger shutting down.");
    EXPECT_EQ (logger->getDroppedCount(), 0u);
}

TEST_F (AsyncLoggerTest, FullRingDropsAndAcceptsAgainOnceWriterMoves)
{
    logger->initialise (logPath.string());
    // Lets the writer catch up first, so that nothing logged earlier takes up room in the ring
    // when the 2100 messages are counted.
    logger->flush();

    {
        // The lock lives in its own block so that it is released before the flush and shutdown
        // below, which need the writer to move.
        auto hold = logger->holdWriter();

        // The writer may have taken at most one message out before it blocks
        // on the held file; fill until the ring refuses.
        for (int i = 0; i < 2100; ++i)
            logger->log ("m" + std::to_string (i));

        // The ring takes 2015 messages, or 2016 if the writer had already lifted one out, so 85 or
        // 84 of the 2100 are refused.
        EXPECT_GE (logger->getDroppedCount(), 2100u - 2016u);
        EXPECT_LE (logger->getDroppedCount(), 2100u - 2015u);
    }

    // Makes room before "after" is logged; with the ring still full that message could be dropped
    // too and the sums below would not hold.
    logger->flush();
    logger->log ("after");
    logger->shutdown();

    auto const lines = parse (logPath);
    auto const dropped = logger->getDroppedCount();
    auto const accepted = 2100u - dropped;

    // banner + accepted + "after" + warning + closing line
    ASSERT_EQ (lines.size(), 1u + accepted + 1u + 2u);

    // The survivors must be the first messages without a gap: with 85 dropped, m0 to m2014 are in
    // the file and "after" follows at index 2016.
    for (size_t i = 0; i < accepted; ++i)
        EXPECT_EQ (lines[1 + i].message, "m" + std::to_string (i));

    EXPECT_EQ (lines[1 + accepted].message, "after");
    EXPECT_EQ (lines[2 + accepted].message, "WARNING: " + std::to_string (dropped) + " log message(s) were dropped due to buffer overflow.");
}

// Holds the first producer that passes the hook up after it read the write
// position: meanwhile two lines are logged and written, so the writer is past
// that position, then the writer is held and the given number of lines logged.
struct HeldUpProducer
{
    AsyncLogger& logger;
    std::filesystem::path path;
    std::size_t pendingOnResume;
    // Cleared on the first pass through the hook. The test also reads it to prove that the hook
    // ran at all.
    bool armed = true;
    // Kept in the struct rather than in holdUp, so the writer is still held after the hook returns
    // and the delayed producer resumes. The test unlocks it.
    std::unique_lock<std::mutex> writerHeld{};

    // Static with a context pointer, so it can be handed over as a plain function; the context
    // must outlive the time the hook is installed.
    static void holdUp (void* context)
    {
        auto& self = *static_cast<HeldUpProducer*> (context);

        // The lines logged here pass the hook too.
        if (! self.armed)
            return;

        // Has to be cleared before the log calls below: they enter this hook again and would
        // otherwise recurse without end.
        self.armed = false;
        self.logger.log ("written 0");
        self.logger.log ("written 1");

        // The writer advances the read position before it writes a line.
        while (OkariTest::readLines (self.path).size() < 3)
            self.logger.flush();

        // Taken once the opening line and both written lines are in the file, so that just the
        // pending lines logged next occupy the ring when the producer resumes.
        self.writerHeld = self.logger.holdWriter();

        for (std::size_t i = 0; i < self.pendingOnResume; ++i)
            self.logger.log ("pending " + std::to_string (i));
    }
};

// A producer that finds the writer past the write position it read takes a
// fresh one: its line is dropped only when the ring really is full.
TEST_F (AsyncLoggerTest, AProducerBehindTheWriterDropsOnlyWhenTheRingIsFull)
{
    struct Case
    {
        std::size_t pendingOnResume;
        bool written;
    };

    // Four pending lines leave room, so the delayed line must follow them. With maxPending lines
    // the ring is full, and the same line must be dropped and counted once.
    for (auto const c : { Case { 4, true }, Case { AsyncLogger::maxPending, false } })
    {
        SCOPED_TRACE ("pending on resume: " + std::to_string (c.pendingOnResume));
        auto const path = folder / ("held" + std::to_string (c.pendingOnResume) + ".txt");
        // Each case gets a new logger because the drop count carries over when a logger is
        // restarted.
        auto held = std::make_unique<AsyncLogger>();
        HeldUpProducer producer { *held, path, c.pendingOnResume };

        held->initialise (path.string());
        held->flush();
        // Installed after initialise and flush, so that the producer being delayed is the one
        // logging "held up".
        held->setReservationHookForTesting (HeldUpProducer::holdUp, &producer);
        held->log ("held up");
        held->setReservationHookForTesting (nullptr, nullptr);
        ASSERT_FALSE (producer.armed);

        EXPECT_EQ (held->getDroppedCount(), c.written ? 0u : 1u);
        // The writer needs this lock to write the pending lines, so it must be released before
        // shutdown.
        producer.writerHeld.unlock();
        held->shutdown();

        auto const lines = parse (path);
        // For four pending lines: the opening line, two written, four pending, then the delayed
        // line and the closing line, nine in all. In the full case the warning stands where the
        // delayed line would.
        ASSERT_EQ (lines.size(), 1u + 2u + c.pendingOnResume + 1u + 1u);
        EXPECT_EQ (lines[1].message, "written 0");
        EXPECT_EQ (lines[2].message, "written 1");

        for (std::size_t i = 0; i < c.pendingOnResume; ++i)
            ASSERT_EQ (lines[3 + i].message, "pending " + std::to_string (i));

        EXPECT_EQ (lines[3 + c.pendingOnResume].message, c.written ? "held up" : "WARNING: 1 log message(s) were dropped due to buffer overflow.");
        EXPECT_EQ (lines.back().message, "AsyncLogger shutting down.");
    }
}

// Fills the ring with ten messages more than 2015, so that shutdown starts with a full backlog. It
// must write out the 2015 or 2016 accepted ones in order before the warning and the closing line.
TEST_F (AsyncLoggerTest, ShutdownWritesEveryPendingMessageInOrder)
{
    logger->initialise (logPath.string());
    logger->flush();

    auto hold = logger->holdWriter();

    for (int i = 0; i < 2015 + 10; ++i)
        logger->log ("p" + std::to_string (i));

    // Released by hand, as the lock object itself lives until the end of the test and would still
    // block the writer during shutdown.
    hold.unlock();
    logger->shutdown();

    auto const lines = parse (logPath);
    auto const dropped = logger->getDroppedCount();
    auto const accepted = 2025u - dropped;
    ASSERT_GE (accepted, 2015u);
    ASSERT_EQ (lines.size(), 1u + accepted + 2u);

    for (size_t i = 0; i < accepted; ++i)
        ASSERT_EQ (lines[1 + i].message, "p" + std::to_string (i));
}

TEST_F (AsyncLoggerTest, ConcurrentProducersGiveWholeOrderedLinesAndExactDrops)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 10000;

    logger->initialise (logPath.string());
    logger->flush();
    // Recorded here and checked after the joins. Leaving the test early while threads are running
    // would destroy joinable std::thread objects, which terminates the process.
    bool overflowed = false;

    {
        auto hold = logger->holdWriter();
        std::vector<std::thread> producers;

        for (int t = 0; t < threadCount; ++t)
            producers.emplace_back ([this, t]
                                    {
                for (int i = 0; i < perThread; ++i)
                    logger->log ("T" + std::to_string (t) + " #" + std::to_string (i) + " " + std::string (static_cast<size_t> (i % 200), 'x')); });

        // The held writer lets the ring overflow first, however slowly the
        // producers get going; then it runs for a while in the middle of the flood.
        overflowed = OkariTest::pollUntil ([this]
                                           { return logger->getDroppedCount() > 0; },
                                           30000);
        hold.unlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // The producers are joined with the writer held again, so log must return without waiting
        // for the writer; if it waited, the joins would not end.
        hold.lock();

        for (auto& producer : producers)
            producer.join();
    }

    logger->shutdown();

    auto const lines = parse (logPath);
    const std::regex body (R"(^T(\d) #(\d+) (x*)$)");
    std::map<int, int> lastIndex;
    size_t messageLines = 0;

    // The loop bound and the index of the second last line rely on this minimum.
    ASSERT_GE (lines.size(), 3u);

    // Between the opening line and the warning and closing lines.
    for (size_t i = 1; i + 2 < lines.size(); ++i)
    {
        std::smatch match;
        ASSERT_TRUE (std::regex_match (lines[i].message, match, body)) << "torn line: " << lines[i].message;
        int const thread = std::stoi (match[1]);
        int const index = std::stoi (match[2]);
        EXPECT_EQ (match[3].length(), index % 200);
        // Starts from -1 so that index 0 is accepted as a thread's first line. Later indices need
        // only grow, not grow by one, since drops leave gaps.
        auto const previous = lastIndex.count (thread) ? lastIndex[thread] : -1;
        EXPECT_GT (index, previous) << "order lost for thread " << thread;
        lastIndex[thread] = index;
        ++messageLines;
    }

    auto const dropped = logger->getDroppedCount();
    EXPECT_TRUE (overflowed) << "nothing was dropped while the writer was held";
    // Each of the 80000 messages must be either in the file or in the drop count, so a message
    // lost silently or counted twice shows up here.
    EXPECT_EQ (messageLines + dropped, static_cast<size_t> (threadCount * perThread));
    EXPECT_GT (dropped, 0u);
    EXPECT_EQ (lines[lines.size() - 2].message, "WARNING: " + std::to_string (dropped) + " log message(s) were dropped due to buffer overflow.");
    EXPECT_EQ (lines.back().message, "AsyncLogger shutting down.");
}

// The 600 characters exceed the length limit and would count as a drop on a running logger.
// Stopped, it must ignore them, which leaves the opening and closing lines.
TEST_F (AsyncLoggerTest, LoggingWhileStoppedNeitherWritesNorCounts)
{
    logger->log ("before");
    EXPECT_EQ (logger->getDroppedCount(), 0u);

    logger->initialise (logPath.string());
    logger->shutdown();
    logger->log ("after");
    logger->log (std::string (600, 'z'));

    EXPECT_EQ (logger->getDroppedCount(), 0u);
    EXPECT_EQ (parse (logPath).size(), 2u);
}

TEST_F (AsyncLoggerTest, UnopenableFileReportsOnStandardErrorAndStaysOff)
{
    // The folder "missing" is never created, so the file can't be opened for writing.
    auto const badPath = (folder / "missing" / "log.txt").string();

    testing::internal::CaptureStderr();
    logger->initialise (badPath);
    auto const errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ (errors, "AsyncLogger: Failed to open log file: " + badPath + "\n");
    EXPECT_FALSE (logger->isRunning());
    logger->log ("ignored");
    EXPECT_EQ (logger->getDroppedCount(), 0u);
}

// The drop happens in the first run, yet the second run's file must report it, since the count
// survives a restart. The first run's own lines are gone: four lines remain.
TEST_F (AsyncLoggerTest, RestartTruncatesAndKeepsCountingDrops)
{
    logger->initialise (logPath.string());
    logger->log (std::string (700, 'q'));
    logger->shutdown();

    logger->initialise (logPath.string());
    logger->log ("second run");
    logger->shutdown();

    auto const lines = parse (logPath);
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[1].message, "second run");
    EXPECT_EQ (lines[2].message, "WARNING: 1 log message(s) were dropped due to buffer overflow.");
}

// Each run adds an opening line, its message and a closing line, so the second run's message is at
// index 3 + 1.
TEST_F (AsyncLoggerTest, AppendingKeepsWhatAnotherRunWrote)
{
    logger->initialise (logPath.string());
    logger->log ("first run");
    logger->shutdown();

    logger->initialise (logPath.string(), AsyncLogger::ExistingFile::append);
    logger->log ("second run");
    logger->shutdown();

    auto const lines = parse (logPath);
    ASSERT_EQ (lines.size(), 6u);
    EXPECT_EQ (lines[1].message, "first run");
    EXPECT_EQ (lines[4].message, "second run");
}

// Atomic because the writer's thread stores it while formatting and the test's thread reads it.
std::atomic<std::thread::id> recordFormattedOn;

std::string sumLine (const std::uint64_t* values)
{
    recordFormattedOn = std::this_thread::get_id();
    return "Worker: " + std::to_string (values[0]) + " + " + std::to_string (values[1]) + " = " + std::to_string (values[0] + values[1]);
}

// Lets a record ask for an exact line length, to test both sides of the limit.
std::string lineOfLength (const std::uint64_t* values)
{
    return std::string (values[0], 'x');
}

// A thread that may not build text hands over a record, formatted by the
// writer in the record's place among the messages; a line that comes out too
// long, or a record without a format, is dropped and counted as a message is.
TEST_F (AsyncLoggerTest, RecordsAreFormattedByTheWriterInTheirPlace)
{
    logger->initialise (logPath.string());
    logger->log ("before");

    {
        // Watches just the calls in this block; starting, stopping and reading the file back stay
        // outside it.
        OkariTest::RealtimeGuard guard;
        logger->logRecord ({ sumLine, { 2, 3 } });
        logger->log ("between");
        logger->logRecord ({ lineOfLength, { AsyncLogger::maxMessageLength } });
        logger->logRecord ({ lineOfLength, { AsyncLogger::maxMessageLength + 1 } });
        logger->logRecord ({ nullptr, { 1 } });
        EXPECT_TRUE (guard.isClean()) << guard.describe();
    }

    logger->log ("after");
    logger->shutdown();

    auto const lines = parse (logPath);
    // Opening line, five messages, warning and closing line. The two drops are the line one
    // character too long and the record without a format.
    ASSERT_EQ (lines.size(), 8u);
    EXPECT_EQ (lines[1].message, "before");
    EXPECT_EQ (lines[2].message, "Worker: 2 + 3 = 5");
    EXPECT_EQ (lines[3].message, "between");
    EXPECT_EQ (lines[4].message, std::string (AsyncLogger::maxMessageLength, 'x'));
    EXPECT_EQ (lines[5].message, "after");
    EXPECT_EQ (lines[6].message, "WARNING: 2 log message(s) were dropped due to buffer overflow.");
    EXPECT_NE (recordFormattedOn.load(), std::this_thread::get_id());
}

// Same arithmetic as for text messages: of 2100 records 2015 or 2016 are accepted. Each carries
// its index, so record 7 must read "Worker: 7 + 0 = 7" at line index 8.
TEST_F (AsyncLoggerTest, AFullRingDropsAndCountsRecordsWithoutWaiting)
{
    logger->initialise (logPath.string());
    logger->flush();

    {
        auto hold = logger->holdWriter();

        // The writer may have taken one out before it blocks on the held file.
        for (std::uint64_t i = 0; i < 2100; ++i)
            logger->logRecord ({ sumLine, { i, 0 } });
    }

    logger->shutdown();

    auto const lines = parse (logPath);
    auto const dropped = logger->getDroppedCount();
    auto const accepted = 2100u - dropped;
    EXPECT_GE (accepted, 2015u);
    EXPECT_LE (accepted, 2016u);
    ASSERT_EQ (lines.size(), 1u + accepted + 2u);

    for (std::uint64_t i = 0; i < accepted; ++i)
        ASSERT_EQ (lines[1 + i].message, "Worker: " + std::to_string (i) + " + 0 = " + std::to_string (i));

    EXPECT_EQ (lines[1 + accepted].message, "WARNING: " + std::to_string (dropped) + " log message(s) were dropped due to buffer overflow.");
}

// Needs neither a file nor a running logger, so it does without the fixture.
TEST (AsyncLoggerFormat, TimestampHasSecondsAndThreeDigitMillis)
{
    EXPECT_TRUE (std::regex_match (AsyncLogger::formatTimestamp(), std::regex (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}$)")));
}

} // namespace

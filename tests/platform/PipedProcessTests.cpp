/*
 * Drives the fixture child through PipedProcess and checks its joined output, exit code, arguments
 * and forced end, then uses the same child as a second process competing for an ExclusiveFileLock.
 * The first argument after the program picks what the child does. Most reading goes through drain,
 * which without a text to stop at waits for both the child and its output to end, so exit codes
 * are asked for after it.
 */
#include "PipedProcessTesting.h"

#include "platform/ExclusiveFileLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace
{
    const std::string child = OkariTest::pipedChild();

    // The child's first line (without its end), or what came before it ended.
    std::string readLine (PipedProcess& process)
    {
        // Stopping at the newline lets a child that keeps running, such as the lock holder, be
        // read without waiting for its end. The text is then cut at the first CR or LF; with
        // neither, npos keeps it all.
        auto const output = OkariTest::drain (process, "\n");
        return output.substr (0, output.find_first_of ("\r\n"));
    }

    struct TempFile
    {
        std::filesystem::path path = std::filesystem::temp_directory_path()
                                     / ("okari-lock-" + std::to_string (std::chrono::steady_clock::now().time_since_epoch().count()));
        ~TempFile() { std::filesystem::remove (path); }
    };
} // namespace

TEST (PipedProcess, JoinsOutputAndErrorAndReportsTheExitCode)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ child, "outerr", "7" }));
    EXPECT_EQ (OkariTest::drain (process), "outerr");
    EXPECT_FALSE (process.isRunning());
    EXPECT_EQ (process.getExitCode(), 7u);
}

TEST (PipedProcess, ArgumentsArriveWhole)
{
    // Spaces, quotes, shell syntax and the backslash runs that quoting rules
    // treat specially before a quote and at the end of an argument.
    const std::vector<std::string> tricky = { "a b \"c\" 'd' $(e) ; f", "", "x\\", "x\\\\\"y", "\\\\server\\share", "\t" };
    std::vector<std::string> arguments = { child, "args" };
    std::string expected;

    for (auto const& argument : tricky)
    {
        // The brackets make the bounds visible: the empty argument must come back as [], and one
        // split at its spaces would show extra pairs.
        arguments.push_back (argument);
        expected += "[" + argument + "]";
    }

    PipedProcess process;
    ASSERT_TRUE (process.start (arguments));
    EXPECT_EQ (OkariTest::drain (process), expected);
    EXPECT_EQ (process.getExitCode(), 0u);
}

TEST (PipedProcess, AMissingProgramDoesNotStart)
{
    PipedProcess process;
    EXPECT_FALSE (process.start ({ (std::filesystem::temp_directory_path() / "okari-no-such-program").string() }));
    EXPECT_FALSE (process.isRunning());
    EXPECT_FALSE (process.start ({}));
}

TEST (PipedProcess, OutputLargerThanThePipeIsDrainedWhileTheChildRuns)
{
    PipedProcess process;
    // A pipe holds far less than 3,000,000 bytes by default, so the child can finish writing only
    // if the reads run alongside it.
    ASSERT_TRUE (process.start ({ child, "flood", "3000000" }));
    EXPECT_EQ (OkariTest::drain (process).size(), 3000000u);
}

TEST (PipedProcess, KillEndsAHangingChildAndCrashesReportFailure)
{
    OkariTest::ChildrenTemporaryFolder childrenTemporaryFolder; // the hanging child may still be starting
    PipedProcess hanging;
    ASSERT_TRUE (hanging.start ({ child, "hang" }));
    std::string nothing;
    EXPECT_EQ (hanging.readAvailable (nothing, 100), 0u) << "reading never waits";
    EXPECT_TRUE (hanging.isRunning());
    EXPECT_TRUE (hanging.kill());
    EXPECT_FALSE (hanging.isRunning());
    EXPECT_FALSE (hanging.kill()) << "nothing left to end";

    PipedProcess crashing;
    ASSERT_TRUE (crashing.start ({ child, "abort" }));
    OkariTest::drain (crashing);
#if defined(_WIN32)
    EXPECT_EQ (crashing.getExitCode(), 3u); // the C runtime's abort code
#else
    // The shell convention for death by a signal: SIGABRT is 6 on Linux, which gives 134.
    EXPECT_EQ (crashing.getExitCode(), 128u + SIGABRT);
#endif
}

TEST (ExclusiveFileLock, OneHolderAcrossProcessesAndFreedWhenItsHolderIsKilled)
{
    // Declared first and so destroyed last: the file is removed after the lock and both processes
    // are gone.
    TempFile file;
    PipedProcess holder;
    ASSERT_TRUE (holder.start ({ child, "lock", file.path.string() }));
    ASSERT_EQ (readLine (holder), "locked");

    ExclusiveFileLock lock;
    EXPECT_EQ (lock.acquire (file.path.string()), ExclusiveFileLock::Result::heldElsewhere);
    EXPECT_FALSE (lock.isHeld());

    // The holder is not asked to release, so the lock has to come free with its process.
    ASSERT_TRUE (holder.kill());
    EXPECT_EQ (lock.acquire (file.path.string()), ExclusiveFileLock::Result::locked);

    PipedProcess second;
    ASSERT_TRUE (second.start ({ child, "lock", file.path.string() }));
    EXPECT_EQ (readLine (second), "busy");
}

TEST (ExclusiveFileLock, ReleaseFreesItAndUnusablePathsFail)
{
    TempFile file;
    ExclusiveFileLock first;
    ExclusiveFileLock second;
    ASSERT_EQ (first.acquire (file.path.string()), ExclusiveFileLock::Result::locked);
    // Two objects in one process must exclude each other too; a lock owned by the process as a
    // whole would let the second one in.
    EXPECT_EQ (second.acquire (file.path.string()), ExclusiveFileLock::Result::heldElsewhere);
    first.release();
    EXPECT_FALSE (first.isHeld());
    EXPECT_EQ (second.acquire (file.path.string()), ExclusiveFileLock::Result::locked);

    ExclusiveFileLock broken;
    EXPECT_EQ (broken.acquire (""), ExclusiveFileLock::Result::failed);
    EXPECT_EQ (broken.acquire ((file.path / "below-a-file").string()), ExclusiveFileLock::Result::failed);
    EXPECT_FALSE (broken.isHeld());
}

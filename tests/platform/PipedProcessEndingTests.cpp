// However a child ends, or fails to, each of these tests ends within its own
// bound: a child killed as it starts or in the middle of its output, one that
// never writes, one that leaves something behind holding the pipe open, and
// children that write and end between two steps of the reads.
// Built for Linux and for Windows (run under Wine).

#include "PipedProcessTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if ! defined(_WIN32)
# include <csignal>
# include <pthread.h>
# include <sched.h>
#endif

using OkariTest::drain;
using OkariTest::pipedChild;

// Children are killed here as they start, and with the process that started
// them when a test ends.
class PipedProcessEnding : public ::testing::Test
{
#if ! defined(_WIN32)
    OkariTest::ChildrenTemporaryFolder childrenTemporaryFolder;
#endif
};

TEST_F (PipedProcessEnding, ReadingAChildThatNeverWritesReturnsAtOnce)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ pipedChild(), "hang" }));
    std::string output;
    EXPECT_TRUE (OkariTest::readReturnsAtOnce (process, output)) << "the read waited for output that never comes";
    EXPECT_EQ (output, "");
    EXPECT_TRUE (process.isRunning());
    EXPECT_FALSE (process.isOutputFinished());
}

TEST_F (PipedProcessEnding, KillingAChildAtAnyMomentOfItsStartEndsItsOutput)
{
    // Under Wine, a console program killed while it starts can leave the
    // console host made for it running, holding the pipe's write end; the
    // delays sweep the start as a loaded machine stretches it.
    for (int delayMs : { 0, 5, 10, 15, 20, 30, 40, 50, 60, 70, 80, 100, 130, 160, 200 })
    {
        SCOPED_TRACE ("killed " + std::to_string (delayMs) + " ms after the start");
        PipedProcess process;
        ASSERT_TRUE (process.start ({ pipedChild(), "hang" }));
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        EXPECT_TRUE (process.kill());
        EXPECT_FALSE (process.isRunning());
        drain (process);
        ASSERT_TRUE (process.isOutputFinished());
    }
}

TEST_F (PipedProcessEnding, AChildKilledInTheMiddleOfItsOutputKeepsWhatItWrote)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ pipedChild(), "ready" }));
    auto output = drain (process, "ready");
    ASSERT_EQ (output.substr (0, 5), "ready");
    EXPECT_TRUE (process.kill());
    EXPECT_FALSE (process.isRunning());
    output += drain (process);
    EXPECT_TRUE (process.isOutputFinished());
    EXPECT_EQ (output.substr (0, output.find_first_of ("\r\n")), "ready");
}

TEST_F (PipedProcessEnding, OutputEndsWithTheChildWhileWhatItStartedHoldsThePipe)
{
    unsigned long copy = 0;
#if defined(_WIN32)
    HANDLE copyProcess = nullptr;
#endif

    {
        PipedProcess process;
        ASSERT_TRUE (process.start ({ pipedChild(), "leave-behind" }));
        auto const output = drain (process);
        EXPECT_TRUE (process.isOutputFinished());
        EXPECT_FALSE (process.isRunning());
        EXPECT_EQ (process.getExitCode(), 0u);
        copy = std::strtoul (output.c_str(), nullptr, 10);
        ASSERT_NE (copy, 0u) << output;
#if defined(_WIN32)
        copyProcess = OpenProcess (SYNCHRONIZE, FALSE, static_cast<DWORD> (copy));
        ASSERT_NE (copyProcess, nullptr) << "the copy is still running here";
#endif
    }

#if defined(_WIN32)
    // The child's job ends what it left behind with the PipedProcess. Ending
    // takes a moment; this bound and the drain's stay within a minute together.
    EXPECT_EQ (WaitForSingleObject (copyProcess, 20000), WAIT_OBJECT_0) << "the copy outlived its PipedProcess";
    CloseHandle (copyProcess);
#else
    ::kill (static_cast<pid_t> (copy), SIGKILL);
#endif
}

TEST_F (PipedProcessEnding, NothingAChildWritesAsItEndsIsLost)
{
    // An empty pipe ends the output only if the child had ended before the
    // pipe was looked at. Each child writes its last output and ends at one
    // chosen step of the reads, by construction: the step hook opens its gate
    // and returns once it has ended. An end just before an ask that follows
    // an empty read is the one that asking after the read would lose.
    using Step = PipedProcess::Step;

    struct Moment
    {
        Step step;
        int occurrence;
        const char* name;
    };

    const Moment moments[] = {
        { Step::askingTheChild, 1, "before the first ask" },
        { Step::readingThePipe, 1, "before the first read" },
        { Step::askingTheChild, 2, "before the second ask" },
        { Step::readingThePipe, 2, "before the second read" },
        { Step::askingTheChild, 3, "before the third ask" },
    };

    for (auto const& moment : moments)
    {
        SCOPED_TRACE (std::string ("the child ends ") + moment.name);
        auto const deadline = std::chrono::steady_clock::now() + OkariTest::pipedProcessLimit;
        auto const left = [&]
        { return std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()); };
        OkariTest::ChildGate gate;
        ASSERT_TRUE (gate.isMade());
        auto const word = "[" + std::string (moment.name) + "]";
        std::string output;
        int seen = 0;
        bool released = false, heldBack = false, ended = false;

        PipedProcess process;
        process.setStepHookForTesting ([&] (Step step, PipedProcess::ChildId child)
                                       {
                                         if (released || step != moment.step || ++seen < moment.occurrence)
                                             return;

                                         released = true;
                                         heldBack = output.empty() && ! OkariTest::waitForTheEndOf (child, std::chrono::milliseconds (0));
                                         gate.open();
                                         ended = OkariTest::waitForTheEndOf (child, left()); });
        ASSERT_TRUE (process.start ({ OkariTest::pipedChild(), "say-when-set", gate.name, word }));

        while (! process.isOutputFinished() && left().count() > 0)
            process.readAvailable (output, 1 << 20);

        EXPECT_TRUE (released) << "the reads ended before that step came";
        EXPECT_TRUE (heldBack) << "the child wrote or ended before its gate was open";
        EXPECT_TRUE (ended) << "the child did not end once its gate was open";
        EXPECT_EQ (output, word) << "the child's output was cut short";
        // The first output that does not end ends the test, so a hang costs one bound.
        ASSERT_TRUE (process.isOutputFinished()) << "no end of the child's output after " << OkariTest::pipedProcessLimit.count() << " s";
    }
}

TEST_F (PipedProcessEnding, ChildrenEndingWhileReadsRunLoseNothing)
{
    // Without the step hook: each child writes and ends at once, often while
    // a read is under way. On Linux the reads share one processor with the
    // children they start, so a child mostly runs while a read is put off,
    // at any point of it, as on a loaded machine.
    constexpr int children = 100;
    int read = 0, lost = 0, stuck = -1;

    std::thread reader ([&]
                        {
#if ! defined(_WIN32)
                            cpu_set_t allowed;
                            CPU_ZERO (&allowed);
                            ::sched_getaffinity (0, sizeof (allowed), &allowed);
                            int cpu = 0;
                            while (cpu < CPU_SETSIZE - 1 && ! CPU_ISSET (cpu, &allowed))
                                ++cpu;
                            cpu_set_t one;
                            CPU_ZERO (&one);
                            CPU_SET (cpu, &one);
                            ::pthread_setaffinity_np (::pthread_self(), sizeof (one), &one); // the children inherit it
#endif
                            for (int i = 0; i < children; ++i)
                            {
                                PipedProcess process;
                                auto const word = "[" + std::to_string (i) + "]";

                                if (! process.start ({ pipedChild(), "say-and-end", word }))
                                {
                                    stuck = i;
                                    break;
                                }

                                auto const deadline = std::chrono::steady_clock::now() + OkariTest::pipedProcessLimit;
                                std::string output;

                                // No pause between reads, so they meet the child's last moments.
                                while (! process.isOutputFinished() && std::chrono::steady_clock::now() < deadline)
                                    process.readAvailable (output, 1 << 20);

                                ++read;
                                lost += output == word ? 0 : 1;

                                // The first output that does not end ends the test: the next
                                // children would each wait as long, a hundred times over.
                                if (! process.isOutputFinished())
                                {
                                    stuck = i;
                                    break;
                                }
                            } });
    reader.join();

    EXPECT_EQ (stuck, -1) << "the child that did not start, or whose output did not end within "
                          << OkariTest::pipedProcessLimit.count() << " s";
    EXPECT_EQ (lost, 0) << "children whose output was cut short, of " << read;
}

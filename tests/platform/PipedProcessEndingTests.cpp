// However a child ends, or fails to, each of these tests ends within its own
// bound: a child killed as it starts or in the middle of its output, one that
// never writes, and one that leaves something behind holding the pipe open.
// Built for Linux and for Windows (run under Wine).

#include "PipedProcessTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if ! defined(_WIN32)
# include <csignal>
#endif

using OkariTest::drain;
using OkariTest::pipedChild;

TEST (PipedProcessEnding, ReadingAChildThatNeverWritesReturnsAtOnce)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ pipedChild(), "hang" }));
    std::string output;
    EXPECT_TRUE (OkariTest::readReturnsAtOnce (process, output)) << "the read waited for output that never comes";
    EXPECT_EQ (output, "");
    EXPECT_TRUE (process.isRunning());
    EXPECT_FALSE (process.isOutputFinished());
}

TEST (PipedProcessEnding, KillingAChildAtAnyMomentOfItsStartEndsItsOutput)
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

TEST (PipedProcessEnding, AChildKilledInTheMiddleOfItsOutputKeepsWhatItWrote)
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

TEST (PipedProcessEnding, OutputEndsWithTheChildWhileWhatItStartedHoldsThePipe)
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

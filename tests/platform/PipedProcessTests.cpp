#include "platform/PipedProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
    // Drains until the child has ended and closed its output.
    std::string runToEnd (PipedProcess& process)
    {
        std::string output;

        while (process.isRunning() || ! process.isOutputFinished())
        {
            if (process.readAvailable (output, 1 << 20) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));

            if (! process.isRunning() && process.readAvailable (output, 1 << 20) == 0)
                break;
        }

        return output;
    }
} // namespace

TEST (PipedProcess, JoinsOutputAndErrorAndReportsTheExitCode)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "printf out; printf err >&2; exit 7" }));
    EXPECT_EQ (runToEnd (process), "outerr");
    EXPECT_FALSE (process.isRunning());
    EXPECT_EQ (process.getExitCode(), 7u);
}

TEST (PipedProcess, ArgumentsArriveWholeWithoutAShell)
{
    PipedProcess process;
    const std::string tricky = "a b \"c\" 'd' $(e) ; f";
    ASSERT_TRUE (process.start ({ "/usr/bin/printf", "[%s]", tricky }));
    EXPECT_EQ (runToEnd (process), "[" + tricky + "]");
    EXPECT_EQ (process.getExitCode(), 0u);
}

TEST (PipedProcess, AMissingProgramDoesNotStart)
{
    PipedProcess process;
    EXPECT_FALSE (process.start ({ "/nonexistent/program" }));
    EXPECT_FALSE (process.isRunning());
}

TEST (PipedProcess, OutputLargerThanThePipeIsDrainedWhileTheChildRuns)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "head -c 3000000 /dev/zero; sleep 0.2" }));
    EXPECT_EQ (runToEnd (process).size(), 3000000u);
}

TEST (PipedProcess, KillEndsAHangingChildAndCrashesReportTheSignal)
{
    PipedProcess hanging;
    ASSERT_TRUE (hanging.start ({ "/bin/sleep", "60" }));
    std::string nothing;
    EXPECT_EQ (hanging.readAvailable (nothing, 100), 0u) << "reading never waits";
    EXPECT_TRUE (hanging.isRunning());
    EXPECT_TRUE (hanging.kill());
    EXPECT_FALSE (hanging.isRunning());

    PipedProcess crashing;
    ASSERT_TRUE (crashing.start ({ "/bin/sh", "-c", "kill -ABRT $$" }));
    runToEnd (crashing);
    EXPECT_EQ (crashing.getExitCode(), 128u + 6u);
}

// The Windows child process: joined output, exit codes, arguments that reach
// the child whole through its command-line parser, and kill.

#include "platform/Module.h"
#include "platform/PipedProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
    std::string echoProgram()
    {
        char path[MAX_PATH] = {};
        GetModuleFileNameA (nullptr, path, sizeof (path));
        std::string folder (path);
        return folder.substr (0, folder.find_last_of ("\\/") + 1) + "okari_echo_arguments.exe";
    }

    std::string runToEnd (PipedProcess& process)
    {
        std::string output;

        // Until the pipe's end, however long a loaded machine takes to close it;
        // the run's own time limit turns a hang into a failure.
        while (process.isRunning() || ! process.isOutputFinished())
            if (process.readAvailable (output, 1 << 20) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));

        return output;
    }
} // namespace

TEST (PipedProcessWindows, JoinsOutputAndErrorAndReportsTheExitCode)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ echoProgram(), "7", "out" }));
    EXPECT_EQ (runToEnd (process), "out|err");
    EXPECT_FALSE (process.isRunning());
    EXPECT_EQ (process.getExitCode(), 7u);
}

TEST (PipedProcessWindows, ArgumentsArriveWhole)
{
    struct Case
    {
        const char* argument;
    };

    // Spaces, quotes, shell characters, trailing and embedded backslashes,
    // and an empty argument, each as one argument of its own.
    Case const cases[] = { { "a b \"c\" 'd' $(e) ; f & g" }, { "back\\slash\\" }, { "" }, { "x\\\"y" }, { "\\\\server\\share folder\\" } };
    std::vector<std::string> arguments{ echoProgram(), "0" };
    std::string expected;

    for (auto const& entry : cases)
    {
        arguments.push_back (entry.argument);
        expected += std::string (entry.argument) + "|";
    }

    PipedProcess process;
    ASSERT_TRUE (process.start (arguments));
    EXPECT_EQ (runToEnd (process), expected + "err");
    EXPECT_EQ (process.getExitCode(), 0u);
}

TEST (PipedProcessWindows, AMissingProgramDoesNotStartAndAKilledOneEnds)
{
    PipedProcess missing;
    EXPECT_FALSE (missing.start ({ echoProgram() + ".absent" }));

    PipedProcess process;
    ASSERT_TRUE (process.start ({ echoProgram(), "wait" }));
    EXPECT_TRUE (process.isRunning());
    EXPECT_TRUE (process.kill());
    EXPECT_FALSE (process.isRunning());
    EXPECT_FALSE (process.kill());
    runToEnd (process);
    EXPECT_TRUE (process.isOutputFinished());
}

// The Windows child process: joined output, exit codes, arguments that reach
// the child whole through its command-line parser, and kill.

#include "../PipedProcessTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string echoProgram()
    {
        return OkariTest::besideThisProgram ("okari_echo_arguments.exe");
    }
} // namespace

TEST (PipedProcessWindows, JoinsOutputAndErrorAndReportsTheExitCode)
{
    PipedProcess process;
    ASSERT_TRUE (process.start ({ echoProgram(), "7", "out" }));
    EXPECT_EQ (OkariTest::drain (process), "out|err");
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
    EXPECT_EQ (OkariTest::drain (process), expected + "err");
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
    OkariTest::drain (process);
    EXPECT_TRUE (process.isOutputFinished());
}

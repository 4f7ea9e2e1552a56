/*
 * Drives the ASIO test host against the simulated interface in two ways: in this process through
 * AsioTestHost, and as a child process through its command line. Most in-process tests follow one
 * path: write the interface's settings, build the options, stream, then check the report. The
 * settings must be written before the host runs, because they decide the clock, channels and
 * signals that the report is compared with. Child-process tests judge the exit status and the
 * printed text, and the loop test also compares sample files written by both sides.
 */
#include "SimulatedInterfaceFixture.h"

#include "tools/TestHost/AsioTestHost.h"

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

using namespace OkariTest;

namespace
{
    /** Runs a program with arguments and hands back its exit status and output. */
    int runProgram (const std::vector<std::string>& arguments, std::string& output)
    {
        // Single quotes keep an argument with spaces, such as the interface's name, in one piece
        // for the shell. An argument must therefore contain no single quote itself.
        std::string command;

        for (const auto& argument : arguments)
            command += "'" + argument + "' ";

        // Standard error joins the same pipe, so problem messages can be checked along with normal
        // output, and an output expected to be empty proves both streams silent.
        auto* pipe = ::popen ((command + "2>&1").c_str(), "r");

        if (pipe == nullptr)
            return -1;

        char buffer[4096];

        // Text is appended to what the caller's string already holds; a caller that reuses the
        // string has to clear it between runs.
        for (std::size_t read; (read = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
            output.append (buffer, read);

        const auto status = ::pclose (pipe);
        // A program ended by a signal has no exit status and yields -1, the same answer as a pipe
        // that could not be opened.
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // Reads a whole file as raw floats in the machine's own byte order, without a header.
    std::vector<float> readFloats (const std::filesystem::path& path)
    {
        // Opening at the end makes tellg the file's size in bytes: 38400 samples, for example, are
        // 153600 bytes. The seek back to 0 is needed before reading.
        std::ifstream in (path, std::ios::binary | std::ios::ate);
        std::vector<float> samples ((std::size_t)in.tellg() / sizeof (float));
        in.seekg (0);
        in.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
        return samples;
    }
} // namespace

class TestHostTests : public SimulatedInterfaceFixture
{
protected:
    // A run is bounded by a block count or by a time; the timed test passes 0 blocks along with
    // its seconds.
    static AsioTestHost::Options optionsFor (std::uint64_t blocks, double seconds = 0.0)
    {
        AsioTestHost::Options options;
        options.driverName = interfaceName;
        options.blocks = blocks;
        options.seconds = seconds;
        return options;
    }

    // The host is destroyed before the report reaches the test, so a later isLibraryLoaded() check
    // sees the state after its clean-up.
    static AsioTestHost::Report stream (const AsioTestHost::Options& options)
    {
        AsioTestHost host;
        return host.run (options);
    }
};

TEST_F (TestHostTests, StreamsOneHundredThousandBlocksWithoutADropAndWithExactInputs)
{
    // testBlocks equals the block count asked of the host below. At 64 samples a block, the run
    // covers 6.4 million samples per channel.
    writeSettings ("clock = test\ntestBlocks = 100000\ninputs = 4\noutputs = 4\nbufferSize = 64\n"
                   "inputLatency = 70\noutputLatency = 90\n"
                   "input1 = ramp:1000\ninput2 = impulse:97:0.25\ninput3 = sine:1000\ninput4 = silence\n");

    auto options = optionsFor (100000);
    options.sampleRate = 48000.0;
    // Channels count from 0 here but from 1 in the settings, so channel 0 is checked against
    // input1. The texts must match the settings for zero mismatches.
    options.expectedInputs = { { 0, "ramp:1000" }, { 1, "impulse:97:0.25" }, { 2, "sine:1000" }, { 3, "silence" } };
    const auto report = stream (options);

    ASSERT_TRUE (report.success) << report.error;
    EXPECT_EQ (report.driverName, "Simulated Interface");
    EXPECT_EQ (report.switches, 100000u);
    EXPECT_EQ (report.droppedBlocks, 0u);
    EXPECT_EQ (report.repeatedBlocks, 0u);
    EXPECT_EQ (report.halfErrors, 0u);
    EXPECT_EQ (report.inputMismatches, 0u);
    EXPECT_EQ (report.firstSamplePosition, 0u);
    EXPECT_TRUE (report.usedTimeInfo);
    EXPECT_EQ (report.bufferSize, 64);
    EXPECT_EQ (report.inputLatency, 70);
    EXPECT_EQ (report.outputLatency, 90);
    EXPECT_EQ ((std::vector<std::string>{ "Input 1", "Input 2", "Input 3", "Input 4" }), report.inputNames);
    EXPECT_FALSE (isLibraryLoaded());
}

TEST_F (TestHostTests, ACheckedInputThatDiffersIsCounted)
{
    writeSettings ("clock = test\ntestBlocks = 10\ninputs = 1\noutputs = 1\ninput1 = ramp:1000\n");

    auto options = optionsFor (10);
    // The interface plays ramp:1000, so this expectation is wrong on purpose. The run still
    // succeeds: differing samples are counted in the report and do not fail the stream.
    options.expectedInputs = { { 0, "ramp:999" } };
    const auto report = stream (options);
    ASSERT_TRUE (report.success) << report.error;
    EXPECT_GT (report.inputMismatches, 0u);
}

TEST_F (TestHostTests, ProgramClosesTheLoopSampleExactThroughAnotherProcess)
{
    // The host runs in a child process; its outputs reach this process
    // through the interface's capture files, its inputs through --record.
    const int blocks = 300, bufferSize = 128;
    writeSettings ("clock = test\ntestBlocks = " + std::to_string (blocks) + "\ninputs = 2\noutputs = 3\nbufferSize = 128\n"
                                                                             "capture = "
                   + captureFolder().string() + "\ninput1 = ramp:333\ninput2 = sine:441:0.7\n");
    const auto recordFolder = folder / "record";
    std::filesystem::create_directories (recordFolder);

    std::string output;
    // The command line numbers outputs from 1, so "2=" sets what capturedOutput (1) reads back.
    // Output 1 is given no signal and must carry the host's default one. Two of the interface's
    // three outputs are opened, which leaves the third to prove silence.
    const auto status = runProgram ({ OKARI_TEST_HOST, "--driver", interfaceName, "--blocks", std::to_string (blocks),
                                      "--outputs", "2", "--output", "2=impulse:50:0.75", "--record", recordFolder.string() },
                                    output);
    ASSERT_EQ (status, 0) << output;
    EXPECT_NE (output.find ("switches: 300\n"), std::string::npos) << output;
    EXPECT_NE (output.find ("droppedBlocks: 0\n"), std::string::npos) << output;
    EXPECT_NE (output.find ("outputs: 3 (active 2)\n"), std::string::npos) << output;

    // 300 blocks of 128 make 38400 samples per channel. The comparisons below expect -1, meaning
    // no differing position was found.
    const auto samples = (std::size_t) (blocks * bufferSize);
    EXPECT_EQ (firstDifference (capturedOutput (0), signalSamples (AsioTestHost::defaultOutputSignal (0), 48000.0, samples)), -1);
    EXPECT_EQ (firstDifference (capturedOutput (1), signalSamples ("impulse:50:0.75", 48000.0, samples)), -1);
    EXPECT_EQ (firstDifference (capturedOutput (2), std::vector<float> (samples, 0.0f)), -1) << "an output nobody opened is silent";

    EXPECT_EQ (firstDifference (readFloats (recordFolder / "input1.f32"), signalSamples ("ramp:333", 48000.0, samples)), -1);
    EXPECT_EQ (firstDifference (readFloats (recordFolder / "input2.f32"), signalSamples ("sine:441:0.7", 48000.0, samples)), -1);
}

TEST_F (TestHostTests, ProgramAnswersHelpWithItsUsageAndMistakesWithAProblemAndTheUsage)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::string firstLine;
    };

    // Help ends with status 0 even after a valid driver option, while mistakes end with 2.
    // "--blocks" stands last, so no value follows it.
    const Case cases[] = {
        { { "--help" }, 0, "usage: TestHost --list" },
        { { "-h" }, 0, "usage: TestHost --list" },
        { { "--driver", interfaceName, "--help" }, 0, "usage: TestHost --list" },
        { { "--blocks" }, 2, "TestHost: missing value after --blocks" },
        { { "--frobnicate", "1" }, 2, "TestHost: unknown option --frobnicate" },
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> arguments{ OKARI_TEST_HOST };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string output;
        EXPECT_EQ (runProgram (arguments, output), c.status) << output;
        // Just the text before the first line break is compared; the usage that must follow in all
        // cases is looked for separately.
        EXPECT_EQ (output.substr (0, output.find ('\n')), c.firstLine);
        EXPECT_NE (output.find ("       TestHost --driver <name>"), std::string::npos) << output;
    }
}

TEST_F (TestHostTests, ReportsFailuresAsText)
{
    struct Case
    {
        std::string settings;
        std::string driver;
        double rate;
        std::string error;
    };

    // The rows fail at successive stages: finding the driver, initialising it with a bad settings
    // line, and asking for a rate it refuses. The first two never depend on their rate of 0.
    const Case cases[] = {
        { "clock = test\n", "No Such Interface", 0.0, "No ASIO driver is registered as \"No Such Interface\"" },
        { "clock = never\n", interfaceName, 0.0, "init failed: " + settingsProblem ("line 1: clock must be realtime or test") },
        { "clock = test\n", interfaceName, 88200.0, "canSampleRate (88200) failed (ASE_NoClock)" },
    };

    for (const auto& c : cases)
    {
        writeSettings (c.settings);
        auto options = optionsFor (1);
        options.driverName = c.driver;
        options.sampleRate = c.rate;
        const auto report = stream (options);
        EXPECT_FALSE (report.success) << c.driver;
        EXPECT_EQ (report.error, c.error);
    }

    // Failed runs must unload the driver library too, including those that got as far as loading
    // it.
    EXPECT_FALSE (isLibraryLoaded());
}

TEST_F (TestHostTests, StreamsForAGivenTimeOnTheInterfaceClock)
{
    writeSettings ("clock = realtime\ninputs = 1\noutputs = 1\nbufferSize = 480\n");

    // Half a second on the interface's clock is 50 blocks of 10 ms, however
    // late a loaded machine delivers them; a quarter block more needs a
    // whole one.
    struct Case
    {
        double seconds;
        std::uint64_t blocks;
    };

    // At 48 kHz, 0.5025 s is 24120 samples, or 50.25 blocks of 480, which rounds up to 51.
    for (const auto& c : { Case { 0.5, 50 }, Case { 0.5025, 51 } })
    {
        const auto start = std::chrono::steady_clock::now();
        const auto report = stream (optionsFor (0, c.seconds));
        // The time includes opening and closing the device. It is checked from below alone, with
        // five blocks of slack (0.45 s for 50 blocks), so a slow machine cannot fail the test.
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        ASSERT_TRUE (report.success) << report.error;
        EXPECT_EQ (report.switches, c.blocks) << c.seconds;
        EXPECT_EQ (report.repeatedBlocks, 0u);
        // The real-time clock never runs ahead of the wall clock.
        EXPECT_GE (elapsed, 0.01 * (double)(c.blocks - 5)) << c.seconds;
    }
}

TEST_F (TestHostTests, TheRunCommandsRegistrationStepListsTheInterface)
{
    // Starting unregistered, confirmed by the empty list, shows that the later listing comes from
    // the registration step and not from an earlier registration.
    ASSERT_EQ (callServer ("DllUnregisterServer"), S_OK);
    std::string output;
    ASSERT_EQ (runProgram ({ OKARI_TEST_HOST, "--list" }, output), 0);
    EXPECT_EQ (output, "");

    ASSERT_EQ (runProgram ({ OKARI_REGISTER_DEVICES }, output), 0) << output;
    // Drops whatever the registration program printed, since the next run appends and the list is
    // compared exactly.
    output.clear();
    ASSERT_EQ (runProgram ({ OKARI_TEST_HOST, "--list" }, output), 0);
    EXPECT_EQ (output, "Simulated Interface\n");
}

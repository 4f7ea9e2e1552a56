#pragma once

// The whole road in separate processes: the console engine program on the
// simulated interface, the test host on Okari_Driver, both libraries
// registered with the regsvr32 tool in a registry of the test's own, with a
// shared-memory namespace, configuration folder and home of its own.

#include "ipc/IPCBlockMapping.h"
#include "platform/ChildProcess.h"
#include "support/RampPosition.h"
#include "support/TempFolder.h"
#include "tools/SimulatedInterface/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace OkariTest
{
    /** For each block of n samples: the index of the ramp block it carries
        exactly (ramp positions index * n ... index * n + n - 1), or one of
        BlockContent. */
    inline std::vector<long> rampBlocks (const std::vector<float>& samples, int n, double amplitude)
    {
        std::vector<long> blocks;

        for (std::size_t start = 0; start + (std::size_t)n <= samples.size(); start += (std::size_t)n)
        {
            auto const first = rampPositionOf (samples, start, n, amplitude);
            blocks.push_back (first < 0 ? first : first % n == 0 ? first / n
                                                                 : foreignBlock);
        }

        return blocks;
    }

    /** The blocks that carry the ramp, with their places in the recording. */
    struct BlockRun
    {
        std::vector<long> positions; // block positions in the recording
        std::vector<long> indexes;   // the ramp block each carries
    };

    inline BlockRun rampRun (const std::vector<long>& blocks)
    {
        BlockRun run;

        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            if (blocks[i] >= 0)
            {
                run.positions.push_back ((long)i);
                run.indexes.push_back (blocks[i]);
            }
        }

        return run;
    }

    /** Positions as the ramp tells them: it wraps after rampPeriod samples. */
    inline std::vector<long> withinRampPeriod (const std::vector<long>& positions, int n)
    {
        auto const blocksPerPeriod = (long)(rampPeriod / (std::uint64_t)n);
        std::vector<long> wrapped;

        for (auto const position : positions)
            wrapped.push_back (position % blocksPerPeriod);

        return wrapped;
    }

    /** Ramp blocks read from a run that may be longer than the ramp's period,
        as positions: the first at or after `from`, each later one at or after
        the one before (a repeated block keeps its position). Silent and torn
        blocks stay as they are. */
    inline std::vector<long> unwrapRampBlocks (const std::vector<long>& blocks, int n, long from)
    {
        auto const blocksPerPeriod = (long)(rampPeriod / (std::uint64_t)n);
        auto const atOrAfter = [blocksPerPeriod] (long index, long floor)
        { return floor + ((index - floor) % blocksPerPeriod + blocksPerPeriod) % blocksPerPeriod; };

        std::vector<long> positions;
        long floor = from;

        for (auto const index : blocks)
        {
            if (index < 0)
            {
                positions.push_back (index);
                continue;
            }

            floor = atOrAfter (index, floor);
            positions.push_back (floor);
        }

        return positions;
    }

    /** Whether every block carries a ramp block from `first` to `last`. */
    inline ::testing::AssertionResult allBetween (const std::vector<long>& blocks, long first, long last)
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i] < first || blocks[i] > last)
                return ::testing::AssertionFailure() << "block " << i << " carries " << blocks[i] << " (silence -1, torn -2)";

        return ::testing::AssertionSuccess();
    }

    inline bool isStrictlyRising (const std::vector<long>& values)
    {
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] <= values[i - 1])
                return false;

        return true;
    }

    inline std::vector<float> readFloats (const std::filesystem::path& path)
    {
        std::ifstream in (path, std::ios::binary | std::ios::ate);

        if (! in)
            return {};

        std::vector<float> samples ((std::size_t)in.tellg() / sizeof (float));
        in.seekg (0);
        in.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
        return samples;
    }

    /** The test's own view of the shared-memory block, as a driver maps it. */
    class BlockWatch
    {
    public:
        BlockWatch()
        {
            mapping = IPCBlockMapping::openMapping();
            view = mapping != nullptr ? IPCBlockMapping::mapWholeBlock (mapping) : nullptr;
        }

        ~BlockWatch() { IPCBlockMapping::release (view, mapping); }

        bool isOpen() const { return view != nullptr; }
        std::uint64_t blockSequence() const { return view->loadBlockSequence(); }
        std::uint64_t driverCallbacks() const { return view->driverCallbackCount.load (std::memory_order_acquire); }

        /** Samples a driver has put into a DAW Return ring since the console cleared it. */
        std::uint64_t returnSamples (int ring) const { return view->outputRings[ring].writePosition.load (std::memory_order_acquire); }

        /** The DAW Return rings the console uses. */
        int dawReturns() const { return view->numOutputChannels.load (std::memory_order_acquire); }

        /** Whether a DAW Return block was begun and never finished: the
            group's write count is odd. */
        bool returnWriteUnfinished() const { return (view->outputRings[0].groupWrites.load (std::memory_order_acquire) & 1) != 0; }

        /** The DAW channel counts the last driver init accepted. */
        bool driverAccepted (int sends, int returns) const
        {
            return view->driverInputChannels.load() == sends && view->driverOutputChannels.load() == returns;
        }

    private:
        HANDLE mapping = nullptr;
        IPCSharedMemory* view = nullptr;
    };

    /** Polls a condition every 10 ms for up to `seconds`. */
    inline bool waitUntil (const std::function<bool()>& condition, double seconds)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    /** What the console and the driver have counted of the stalls the
        design makes up for or reports, and what the driver handed the
        console; the difference of two readings covers a stream. */
    struct StreamCounts
    {
        std::uint64_t xruns = 0;          // the console's X-runs field: late switches, reads before their block, paused and overrun callbacks, blocks the interface skipped
        std::uint64_t lateSwitches = 0;   // late switches that lost blocks on the way to the host, as the driver tells the console
        std::uint64_t droppedReturns = 0; // DAW Return blocks the console dropped to keep the latency it reports
        std::uint64_t switches = 0;       // the driver's switches
        std::uint64_t returnSamples = 0;  // samples the driver put into DAW Return 1's ring

        StreamCounts operator- (const StreamCounts& before) const
        {
            return { xruns - before.xruns, lateSwitches - before.lateSwitches, droppedReturns - before.droppedReturns,
                     switches - before.switches, returnSamples - before.returnSamples };
        }

        /** Whether anything was counted: a stall the design made up for
            without a trace leaves the stream exact. */
        bool anyStall() const { return xruns > 0 || lateSwitches > 0 || droppedReturns > 0; }

        std::string text() const
        {
            return std::to_string (xruns) + " X-runs, " + std::to_string (lateSwitches) + " late switches, "
                   + std::to_string (droppedReturns) + " DAW Return blocks dropped";
        }
    };

    /** The interface's blocks a host received, one a switch (rampBlocks of
        its recording), judged by what the driver promises: never a block
        twice, out of order or torn; each switch brings the block after the
        one before unless the driver counted a late switch that lost blocks
        (a full ring refused them, or a jump left them behind), which brings
        silence or skips them. The first switch may bring silence: a start
        drops what the console had buffered. */
    inline ::testing::AssertionResult receivedAsPromised (const std::vector<long>& received, const StreamCounts& counts)
    {
        long last = -1;

        for (std::size_t i = 0; i < received.size(); ++i)
        {
            auto const block = received[i];

            if (block == foreignBlock)
                return ::testing::AssertionFailure() << "switch " << i << " brought a torn block";

            if (block == silentBlock)
            {
                if (i > 0 && counts.lateSwitches == 0)
                    return ::testing::AssertionFailure() << "switch " << i << " brought silence, and no late switch was counted";

                continue;
            }

            if (block <= last)
                return ::testing::AssertionFailure() << "switch " << i << " brought interface block " << block << " after " << last;

            if (last >= 0 && block != last + 1 && counts.lateSwitches == 0)
                return ::testing::AssertionFailure() << "switch " << i << " skipped interface blocks " << last + 1 << " to " << block - 1
                                                     << ", and no late switch was counted";

            last = block;
        }

        return ::testing::AssertionSuccess();
    }

    /** Where a host's blocks were heard (its ramp found in the interface's
        capture), judged by what the driver and the console promise: never a
        block twice or out of order, and every block the driver sent heard
        unless counted: the full ring refused it or the driver sent it into a
        jump (either is a late switch the driver counts, for a host that
        reads a DAW Send as these do: a ring full of its returns is one full
        of sends), or the console dropped it to keep its latency. The first
        two switches of a stream hand back halves the host has not filled,
        so its block k goes in switch k + 3. */
    inline ::testing::AssertionResult playedAsPromised (const BlockRun& played, long hostSwitches, const StreamCounts& counts, int n)
    {
        if (! isStrictlyRising (played.indexes))
            return ::testing::AssertionFailure() << "a host block was heard twice or out of order";

        auto const sent = (long)counts.switches - 2;
        auto const sendable = std::max (0L, std::min (hostSwitches, sent));
        auto const accepted = (long)(counts.returnSamples / (std::uint64_t)n);
        auto const notAccepted = sent - accepted;

        if (! played.indexes.empty() && played.indexes.back() >= sendable)
            return ::testing::AssertionFailure() << "host block " << played.indexes.back() << " was heard, though " << sendable
                                                 << " were sent";

        if (notAccepted < 0)
            return ::testing::AssertionFailure() << "the driver put " << accepted << " blocks into the ring in " << sent << " switches";

        if (notAccepted > 0 && counts.lateSwitches == 0)
            return ::testing::AssertionFailure() << notAccepted << " of the " << sent
                                                 << " blocks the driver sent did not reach the ring, and no late switch was counted";

        auto const missing = sendable - (long)played.indexes.size();

        if (missing > notAccepted + (long)counts.droppedReturns)
            return ::testing::AssertionFailure() << missing << " of the host's " << sendable << " blocks sent were not heard; counted: "
                                                 << notAccepted << " refused or sent into a jump, " << counts.droppedReturns
                                                 << " dropped by the console";

        return ::testing::AssertionSuccess();
    }

    class EndToEndTest : public ::testing::Test
    {
    protected:
        static constexpr const char* interfaceName = "Simulated Interface";
        static constexpr const char* driverName = "Okari Console";

        void SetUp() override
        {
            static int counter = 0;

            for (auto const* folder : { "registry", "config", "home" })
                std::filesystem::create_directories (temp / folder);

            setVariable ("OKARI_REGISTRY_ROOT", (temp / "registry").string());
            setVariable ("OKARI_SHM_PREFIX", "okari_e2e_" + std::to_string (::getpid()) + "_" + std::to_string (++counter) + "_");
            setVariable ("XDG_CONFIG_HOME", (temp / "config").string());
            setVariable ("HOME", (temp / "home").string());
            setVariable ("SIMULATED_INTERFACE_CONFIG", (temp / "interface.conf").string());

            for (auto const* library : { OKARI_SIMULATED_INTERFACE, OKARI_DRIVER_LIBRARY })
            {
                ChildProcess regsvr32 ({ OKARI_REGSVR32, library });
                regsvr32.readAll();
                ASSERT_EQ (regsvr32.waitForExit(), 0) << "regsvr32 " << library;
            }
        }

        void TearDown() override
        {
            for (auto const& [name, value] : savedVariables)
            {
                if (value.has_value())
                    ::setenv (name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv (name.c_str());
            }
        }

        /** The simulated interface's settings; read when the console opens it. */
        void writeInterfaceSettings (const std::string& text) const
        {
            std::ofstream (temp / "interface.conf", std::ios::trunc) << text;
        }

        /** A new folder for the interface's capture of its outputs. */
        std::string captureFolder (const std::string& name) const
        {
            std::filesystem::create_directories (temp / name);
            return (temp / name).string();
        }

        /** Starts the console engine on the simulated interface and waits
            until its device runs; options go to it as they are. */
        std::unique_ptr<ChildProcess> startConsole (int bufferSize, const std::vector<std::string>& routes = {},
                                                    const std::vector<std::string>& options = {})
        {
            std::vector<std::string> arguments{ OKARI_E2E_CONSOLE, "--device", interfaceName, "--buffer", std::to_string (bufferSize) };

            for (const auto& route : routes)
            {
                arguments.push_back ("--route");
                arguments.push_back (route);
            }

            arguments.insert (arguments.end(), options.begin(), options.end());

            auto console = std::make_unique<ChildProcess> (arguments);

            // A blank line asks the console nothing; this only reads its first line.
            auto const answer = console->command ("");
            EXPECT_EQ (answer, "ready");
            return answer == "ready" ? std::move (console) : nullptr;
        }

        /** Ends a console cleanly, so its device closes and the capture is
            complete; the blocks it counted as silenced (its last words):
            those its interface played without it past a stall, and those
            that found its engine paused. */
        static std::uint64_t quitConsole (ChildProcess& console)
        {
            console.closeInput();
            std::uint64_t skipped = 0, paused = 0;
            std::istringstream lines (console.readAll());

            for (std::string line; std::getline (lines, line);)
                if (line.rfind ("silenced ", 0) == 0)
                    std::istringstream (line.substr (9)) >> skipped >> paused;

            EXPECT_EQ (console.waitForExit(), 0);
            return skipped + paused;
        }

        static std::unique_ptr<ChildProcess> startHost (const std::vector<std::string>& options)
        {
            std::vector<std::string> arguments{ OKARI_TEST_HOST, "--driver", driverName };
            arguments.insert (arguments.end(), options.begin(), options.end());
            return std::make_unique<ChildProcess> (arguments);
        }

        /** Waits for the host to end; its "key: value" report, with "exit" added. */
        static std::map<std::string, std::string> hostReport (ChildProcess& host)
        {
            std::map<std::string, std::string> report;
            std::istringstream lines (host.readAll());

            for (std::string line; std::getline (lines, line);)
                if (auto const colon = line.find (": "); colon != std::string::npos)
                    report[line.substr (0, colon)] = line.substr (colon + 2);

            report["exit"] = std::to_string (host.waitForExit());
            return report;
        }

        static long number (const std::map<std::string, std::string>& report, const std::string& key)
        {
            auto const found = report.find (key);
            return found != report.end() ? std::atol (found->second.c_str()) : -1;
        }

        /** The counts once the console has run a few blocks more than a
            stream: a read that found nothing is counted when the block it
            waited for comes, and the console reads what the driver left. */
        static StreamCounts settledCounts (ChildProcess& console, const BlockWatch& block)
        {
            auto const from = block.blockSequence();
            EXPECT_TRUE (waitUntil ([&]
                                    { return block.blockSequence() >= from + 4; },
                                    30.0))
                << "the console stopped";

            StreamCounts counts;
            std::istringstream answer (console.command ("counts"));
            std::string word;
            answer >> word >> counts.xruns >> counts.lateSwitches >> counts.droppedReturns;
            EXPECT_EQ (word, "counts");
            counts.switches = block.driverCallbacks();
            counts.returnSamples = block.returnSamples (0);
            return counts;
        }

        std::vector<float> captured (const std::string& folder, int channel) const
        {
            std::vector<float> samples;
            EXPECT_TRUE (OutputCapture::read ((temp / folder).string(), channel, samples)) << "no capture of output " << channel + 1;
            return samples;
        }

        TempFolder temp;

    private:
        void setVariable (const std::string& name, const std::string& value)
        {
            if (savedVariables.count (name) == 0)
            {
                auto const* old = std::getenv (name.c_str());
                savedVariables[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            }

            ::setenv (name.c_str(), value.c_str(), 1);
        }

        std::map<std::string, std::optional<std::string>> savedVariables;
    };
} // namespace OkariTest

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

#include <chrono>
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

        /** Ends a console cleanly, so its device closes and the capture is complete. */
        static void quitConsole (ChildProcess& console)
        {
            console.closeInput();
            EXPECT_EQ (console.waitForExit(), 0);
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

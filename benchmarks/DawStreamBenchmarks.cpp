// A DAW streams into the console for a given length at a given buffer size,
// the whole road as a user runs it: the console's engine (default session)
// on the simulated interface's real-time clock in this process, the test
// host as a separate process on Okari_Driver playing a ramp on DAW Return 1,
// which the default session routes through "Ch 1" and the main bus to
// hardware output 1. The interface's capture of output 1 is read block by
// block against the ramp. Prints per buffer size: the interface blocks the
// stream covered, silent (or torn) blocks and their runs, timing steps (the
// DAW's block heard at another interface block offset than the block
// before), the offset at the start and at the end (equal when the timing
// came back), the console's X-runs count over the stream (what the status
// bar shows) and the CPU of the host's busiest thread but its main one (the
// driver's worker, host callback included) per second of stream.
//
//   okari_bench_daw_stream [--frames=64,128,256] [--seconds=10]
//
// After each stream, the machine's own floor for the same length: a bare
// thread at the clock's priority sleeping to each block's deadline, counting
// the wakes that came more than a block late. Each such wake of the
// interface's clock or the driver's worker costs a block that the road had
// no time to make, whatever the code does.
//
// Runs in a temporary registry, block namespace and capture folder of its own.

#include "platform/ChildProcess.h"
#include "support/RampPosition.h"
#include "support/TempFolder.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "platform/Com.h"
#include "platform/Module.h"
#include "platform/Threads.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/SimulatedInterfaceSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int sampleRate = 48000;
    // Ramp samples tell their position below 2^24: 349 s of stream at 48 kHz.
    constexpr double maxSeconds = 340.0;

    struct StreamFigures
    {
        long blocks = 0;      // interface blocks from the DAW's first heard block to its last
        long silent = 0;      // of them silent
        long silentRuns = 0;  // runs of silent blocks
        long torn = 0;        // neither silence nor a whole DAW block
        long steps = 0;       // whole blocks heard at another offset than the whole block before
        long firstOffset = 0; // interface block minus DAW block, at the start and at the end
        long lastOffset = 0;
    };

    StreamFigures analyse (const std::vector<float>& output, int n)
    {
        StreamFigures figures;
        std::vector<long> positions;

        for (std::size_t start = 0; start + (std::size_t)n <= output.size(); start += (std::size_t)n)
            positions.push_back (OkariTest::rampPositionOf (output, start, n, 1.0));

        std::size_t first = 0, last = positions.size();

        while (first < last && positions[first] < 0)
            ++first;

        while (last > first && positions[last - 1] < 0)
            --last;

        if (first == last)
            return figures;

        figures.blocks = (long)(last - first);
        bool hadOffset = false, inSilence = false;
        long offset = 0;

        for (auto i = first; i < last; ++i)
        {
            auto const p = positions[i];

            if (p < 0)
            {
                figures.silent += p == -1 ? 1 : 0;
                figures.torn += p == -2 ? 1 : 0;
                figures.silentRuns += p == -1 && ! inSilence ? 1 : 0;
                inSilence = p == -1;
                continue;
            }

            inSilence = false;
            // A DAW block that does not start on a block boundary is heard torn
            // across two interface blocks: count it as a step of its own.
            auto const now = (long)i - (long)(p / n);
            figures.steps += (hadOffset && now != offset) || p % n != 0 ? 1 : 0;

            if (! hadOffset)
                figures.firstOffset = now;

            offset = now;
            hadOffset = true;
        }

        figures.lastOffset = offset;
        return figures;
    }

    /** CPU ticks of each thread of a process but its main thread (the
        test host's main thread only waits for the stream's end), by id. */
    std::map<std::string, long> threadTicks (pid_t process)
    {
        std::map<std::string, long> ticks;
        std::error_code error;
        auto const folder = std::filesystem::path ("/proc") / std::to_string (process) / "task";

        for (auto const& entry : std::filesystem::directory_iterator (folder, error))
        {
            if (entry.path().filename() == std::to_string (process))
                continue;

            std::ifstream in (entry.path() / "stat");
            std::string text;
            std::getline (in, text);
            auto const close = text.rfind (')');

            if (close == std::string::npos)
                continue;

            // After the name: state, then fields 4 to 13, then utime and stime.
            std::istringstream fields (text.substr (close + 2));
            std::string field;
            long user = 0, system = 0;

            for (int i = 3; i <= 15 && fields >> field; ++i)
            {
                if (i == 14)
                    user = std::atol (field.c_str());
                else if (i == 15)
                    system = std::atol (field.c_str());
            }

            ticks[entry.path().filename().string()] = user + system;
        }

        return ticks;
    }

    /** Wakes of a bare real-time thread that came more than a block after
        the block's deadline, over the given length, and the latest. */
    void measureFloor (int frames, double seconds)
    {
        long wakes = 0, lateWakes = 0;
        std::chrono::nanoseconds latest{ 0 };

        std::thread floor ([&]
                           {
                               SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
                               auto const period = std::chrono::nanoseconds ((long long)frames * 1000000000LL / sampleRate);
                               auto const start = std::chrono::steady_clock::now();
                               auto const count = (long)(seconds * sampleRate / frames);

                               for (long i = 1; i <= count; ++i)
                               {
                                   auto const deadline = start + i * period;
                                   std::this_thread::sleep_until (deadline);
                                   auto const late = std::chrono::steady_clock::now() - deadline;
                                   lateWakes += late > period ? 1 : 0;
                                   latest = std::max (latest, std::chrono::duration_cast<std::chrono::nanoseconds> (late));
                                   ++wakes;
                               } });
        floor.join();

        std::printf ("machineFloor/frames:%d  seconds=%.1f wakes=%ld lateByMoreThanABlock=%ld (%.2f %%) latest=%.2f ms\n", frames, seconds,
                     wakes, lateWakes, wakes > 0 ? 100.0 * (double)lateWakes / (double)wakes : 0.0, (double)latest.count() / 1.0e6);
        std::fflush (stdout);
    }

    void registerLibrary (const char* path)
    {
        if (auto* module = LoadLibraryA (path))
        {
            if (auto registerServer = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, "DllRegisterServer")))
                registerServer();

            FreeLibrary (module);
        }
    }

    bool streamOnce (const std::filesystem::path& folder, int frames, double seconds)
    {
        auto const capture = folder / ("capture" + std::to_string (frames));
        std::filesystem::create_directories (capture);
        std::ofstream (folder / "settings.conf", std::ios::trunc)
            << "clock = realtime\nsampleRate = " << sampleRate << "\nbufferSize = " << frames
            << "\ninputs = 2\noutputs = 2\ncapture = " << capture.string() << "\n";

        AudioEngine engine;
        Okari::UIBridge bridge{ engine, nullptr, nullptr, nullptr, nullptr, nullptr };

        if (! engine.initialize (Okari::createDefaultSession()))
            return false;

        // What the application's completion does: the DAW channel counts, then
        // the hardware layout, before the device runs.
        bool done = false, opened = false;
        engine.openDeviceAsync ("Simulated Interface", frames, [&] (bool ok, const juce::String&)
                                {
                                    if (ok)
                                    {
                                        engine.setIpcChannelCounts (8, 8);
                                        bridge.syncHardwareConfigFromDevice();
                                    }

                                    done = true;
                                    opened = ok; });

        auto* const messages = juce::MessageManager::getInstance();
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while ((! done || engine.getDeviceState() != 2) && std::chrono::steady_clock::now() < until)
            messages->runDispatchLoopUntil (5);

        if (! opened || engine.getDeviceState() != 2)
        {
            std::fprintf (stderr, "okari_bench_daw_stream: the simulated interface did not open at %d frames\n", frames);
            engine.shutdown();
            return false;
        }

        OkariTest::ChildProcess host ({ OKARI_TEST_HOST, "--driver", "Okari Console", "--seconds", std::to_string (seconds), "--inputs",
                                        "1", "--outputs", "1", "--output", "1=" + OkariTest::rampSignal (1.0) });
        std::string report;
        std::atomic<bool> hostDone{ false };
        std::thread reader ([&]
                            {
                                report = host.readAll();
                                hostDone = true; });

        auto const xrunsBefore = engine.getDropoutCount();
        std::map<std::string, long> lastTicks;

        for (int round = 0; ! hostDone.load(); ++round)
        {
            // The status bar asks this often; no count wraps unseen.
            messages->runDispatchLoopUntil (50);
            engine.getDropoutCount();

            if (round % 20 == 0)
                for (auto const& [thread, ticks] : threadTicks (host.processId()))
                    lastTicks[thread] = ticks;
        }

        reader.join();
        auto const hostExit = host.waitForExit();
        auto const xruns = engine.getDropoutCount() - xrunsBefore;
        engine.shutdown();

        long busiest = 0;

        for (auto const& [thread, ticks] : lastTicks)
            busiest = std::max (busiest, ticks);

        std::vector<float> output;

        if (hostExit != 0 || ! OutputCapture::read (capture.string(), 0, output))
        {
            std::fprintf (stderr, "okari_bench_daw_stream: the host failed (%d) or nothing was captured:\n%s\n", hostExit, report.c_str());
            return false;
        }

        std::filesystem::remove_all (capture);
        auto const figures = analyse (output, frames);
        auto const streamSeconds = (double)figures.blocks * frames / sampleRate;
        std::printf ("dawStream/frames:%d  seconds=%.1f blocks=%ld silentBlocks=%ld silentRuns=%ld tornBlocks=%ld timingSteps=%ld "
                     "offset=%ld..%ld xruns=%llu hostWorkerCpu=%.1f ms per s (%.1f %% of a core, sampled every second)\n",
                     frames, streamSeconds, figures.blocks, figures.silent, figures.silentRuns, figures.torn, figures.steps,
                     figures.firstOffset, figures.lastOffset, (unsigned long long)xruns,
                     streamSeconds > 0.0 ? 1000.0 * (double)busiest / (double)sysconf (_SC_CLK_TCK) / streamSeconds : 0.0,
                     streamSeconds > 0.0 ? 100.0 * (double)busiest / (double)sysconf (_SC_CLK_TCK) / streamSeconds : 0.0);
        std::fflush (stdout);
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> frames{ 64, 256 };
    double seconds = 10.0;

    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];

        if (argument.rfind ("--seconds=", 0) == 0)
        {
            seconds = std::min (maxSeconds, std::atof (argument.c_str() + 10));
        }
        else if (argument.rfind ("--frames=", 0) == 0)
        {
            frames.clear();
            std::istringstream list (argument.substr (9));

            for (std::string item; std::getline (list, item, ',');)
                frames.push_back (std::atoi (item.c_str()));
        }
    }

    OkariTest::TempFolder folder;
    ::setenv ("OKARI_REGISTRY_ROOT", (folder.get() / "registry").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (folder.get() / "config").c_str(), 1);
    ::setenv ("HOME", (folder.get() / "home").c_str(), 1);
    ::setenv (SimulatedInterfaceSettings::configVariable, (folder.get() / "settings.conf").c_str(), 1);
    ::setenv ("OKARI_SHM_PREFIX", ("okari_bench_stream_" + std::to_string (::getpid()) + "_").c_str(), 1);
    registerLibrary (OKARI_SIMULATED_INTERFACE);
    registerLibrary (OKARI_DRIVER_LIBRARY);

    juce::ScopedJuceInitialiser_GUI juce;
    bool ok = true;

    for (auto const n : frames)
    {
        ok = streamOnce (folder.get(), n, seconds) && ok;
        measureFloor (n, seconds);
    }

    CoFreeUnusedLibraries();
    return ok ? 0 : 1;
}

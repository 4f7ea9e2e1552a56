// A DAW's channels through stalls, counted where they fall out of step: the
// console's own IPC manager on a thread of its own, one block every period
// (every sample of every DAW Send of block k holds k), and Okari_Driver
// loaded as a DAW loads it, by its registry entry. The host checks at every
// buffer switch that all its input channels hold the same console block (or
// silence on all), plays its switch number on every output, and now and then
// sleeps a few milliseconds inside the switch, so the rings fill and refuse.
// The console checks at every read that all its DAW Returns hold the same
// host block (or silence on all).
//
//   okari_bench_channels_in_step [--runs=8] [--blocks=20000] [--channels=8] [--frames=256] [--period-us=250]
//
// Prints per run: the host's switches, the switches whose DAW Send channels
// disagreed, the console's reads whose DAW Return channels disagreed, the
// console blocks the first DAW Send ring refused and the late switches the
// driver told. Runs in a temporary registry and block namespace of its own.

#include "support/TempFolder.h"

#include "engine/IPCManager.h"
#include "ipc/IPCBlockMapping.h"
#include "platform/Com.h"
#include "platform/Module.h"
#include "tools/TestHost/HostDriverList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    struct Options
    {
        int runs = 8;
        int blocks = 20000;
        int channels = 8;
        int frames = 256;
        int periodUs = 250;
    };

    struct RunFigures
    {
        std::uint64_t switches = 0, sendsOutOfStep = 0, returnsOutOfStep = 0, refused = 0, lateSwitches = 0;
    };

    /** The host: ASIO callbacks carry no context, so one for the process. */
    struct Host
    {
        std::vector<ASIOBufferInfo> infos;
        int frames = 256;
        std::atomic<std::uint64_t> switches{ 0 };
        std::atomic<std::uint64_t> outOfStep{ 0 };
        std::mt19937 random{ 1 };
        std::uint64_t nextStall = 40;
    };

    Host host;

    bool holdsOneValue (const float* buffer, int n)
    {
        return std::all_of (buffer, buffer + n, [&] (float v)
                            { return v == buffer[0]; });
    }

    void hostSwitch (LONG index, ASIOBool)
    {
        auto const number = host.switches.load() + 1;
        float first = -1.0f;
        auto inStep = true;

        for (auto const& info : host.infos)
        {
            auto* const buffer = static_cast<float*> (info.buffers[index]);

            if (info.isInput == ASIOTrue)
            {
                inStep = inStep && holdsOneValue (buffer, host.frames) && (first < 0.0f || buffer[0] == first);
                first = buffer[0];
            }
            else
            {
                std::fill (buffer, buffer + host.frames, static_cast<float> (number));
            }
        }

        if (! inStep)
            host.outOfStep.fetch_add (1);

        // A few dozen switches apart, the host stalls for a few milliseconds.
        if (number >= host.nextStall)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (2000 + host.random() % 3000));
            host.nextStall = number + 20 + host.random() % 40;
        }

        host.switches.store (number);
    }

    ASIOCallbacks callbacks{ hostSwitch, nullptr, nullptr, nullptr };

    RunFigures runOnce (const Options& options, int run)
    {
        RunFigures figures;
        ::setenv ("OKARI_SHM_PREFIX", ("okari_bench_instep_" + std::to_string (::getpid()) + "_" + std::to_string (run) + "_").c_str(), 1);

        IPCManager console;

        if (! console.initialize (48000, options.frames, options.channels, options.channels, 0, 0))
        {
            std::fprintf (stderr, "the console's block could not be made\n");
            return figures;
        }

        console.setServerReady (true);
        HANDLE mapping = IPCBlockMapping::openMapping();
        IPCSharedMemory* block = mapping != nullptr ? IPCBlockMapping::mapWholeBlock (mapping) : nullptr;

        std::atomic<bool> hostStreams{ false };
        std::atomic<bool> stopping{ false };
        std::atomic<std::uint64_t> returnsOutOfStep{ 0 };
        std::atomic<int> made{ 0 };

        std::thread consoleThread ([&]
                                   {
                                       auto const n = options.frames;
                                       std::vector<std::vector<float>> sends (options.channels, std::vector<float> ((std::size_t)n));
                                       std::vector<std::vector<float>> returns (options.channels, std::vector<float> ((std::size_t)n));
                                       std::vector<const float*> sendPointers;
                                       std::vector<float*> returnPointers;
                                       for (int c = 0; c < options.channels; ++c)
                                       {
                                           sendPointers.push_back (sends[(std::size_t)c].data());
                                           returnPointers.push_back (returns[(std::size_t)c].data());
                                       }

                                       auto next = std::chrono::steady_clock::now();
                                       std::uint64_t k = 0;

                                       while (! stopping.load() && made.load() < options.blocks)
                                       {
                                           console.readDawReturns (returnPointers.data(), options.channels, n);

                                           auto inStep = true;
                                           for (auto const& r : returns)
                                               inStep = inStep && holdsOneValue (r.data(), n) && r[0] == returns[0][0];
                                           if (! inStep)
                                               returnsOutOfStep.fetch_add (1);

                                           ++k;
                                           for (auto& s : sends)
                                               std::fill (s.begin(), s.end(), static_cast<float> (k));

                                           console.writeDawSends (sendPointers.data(), options.channels, n);
                                           console.incrementHeartbeat();
                                           console.incrementBlockSequence();

                                           if (hostStreams.load())
                                               made.fetch_add (1);

                                           next += std::chrono::microseconds (options.periodUs);
                                           std::this_thread::sleep_until (next);
                                       }
                                   });

        IASIO* driver = nullptr;

        for (auto const& entry : HostDriverList::enumerate())
            if (entry.name == "Okari Console" && HostDriverList::create (entry.classId, &driver) != S_OK)
                driver = nullptr;

        if (driver == nullptr || driver->init (nullptr) != ASIOTrue)
        {
            std::fprintf (stderr, "the driver could not be opened\n");
            stopping = true;
            consoleThread.join();
            return figures;
        }

        host.infos.clear();
        for (int c = 0; c < options.channels; ++c)
            host.infos.push_back ({ ASIOTrue, c, { nullptr, nullptr } });
        for (int c = 0; c < options.channels; ++c)
            host.infos.push_back ({ ASIOFalse, c, { nullptr, nullptr } });

        host.frames = options.frames;
        host.switches = 0;
        host.outOfStep = 0;
        host.random.seed (static_cast<unsigned> (run + 1));
        host.nextStall = 40;

        if (driver->createBuffers (host.infos.data(), static_cast<LONG> (host.infos.size()), options.frames, &callbacks) != ASE_OK
            || driver->start() != ASE_OK)
        {
            std::fprintf (stderr, "the driver refused the stream\n");
            stopping = true;
            consoleThread.join();
            HostDriverList::release (driver);
            return figures;
        }

        auto const refusedBefore = block != nullptr ? block->inputRings[0].refusedWrites.load() : 0;
        auto const lateBefore = console.updateLateSwitches();
        hostStreams = true;
        consoleThread.join();

        // The host catches up with the last blocks before the stream ends.
        auto const published = block != nullptr ? block->loadBlockSequence() : 0;
        for (int i = 0; i < 200 && block != nullptr && block->loadDriverCallbackCount() + 50 < published; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        driver->stop();
        driver->disposeBuffers();
        HostDriverList::release (driver);

        figures.switches = host.switches.load();
        figures.sendsOutOfStep = host.outOfStep.load();
        figures.returnsOutOfStep = returnsOutOfStep.load();
        figures.refused = block != nullptr ? block->inputRings[0].refusedWrites.load() - refusedBefore : 0;
        figures.lateSwitches = console.updateLateSwitches() - lateBefore;
        IPCBlockMapping::release (block, mapping);
        console.setServerReady (false);
        console.shutdown();
        return figures;
    }

    int optionValue (const std::string& argument, const char* name, int fallback)
    {
        auto const prefix = std::string ("--") + name + "=";
        return argument.rfind (prefix, 0) == 0 ? std::atoi (argument.c_str() + prefix.size()) : fallback;
    }
} // namespace

int main (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        options.runs = optionValue (argument, "runs", options.runs);
        options.blocks = optionValue (argument, "blocks", options.blocks);
        options.channels = std::clamp (optionValue (argument, "channels", options.channels), 1, IPCLayout::maxChannels);
        options.frames = std::clamp (optionValue (argument, "frames", options.frames), 1, 2048);
        options.periodUs = std::max (optionValue (argument, "period-us", options.periodUs), 1);
    }

    OkariTest::TempFolder folder;
    ::setenv ("OKARI_REGISTRY_ROOT", (folder.get() / "registry").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (folder.get() / "config").c_str(), 1);
    ::setenv ("HOME", (folder.get() / "home").c_str(), 1);

    // Registered as a DAW's installer registers it.
    auto* const library = LoadLibraryA (OKARI_DRIVER_LIBRARY);
    auto const registerServer = library != nullptr ? reinterpret_cast<HRESULT (*)()> (reinterpret_cast<void (*)()> (GetProcAddress (library, "DllRegisterServer")))
                                                   : nullptr;

    if (registerServer == nullptr || registerServer() != S_OK)
    {
        std::fprintf (stderr, "Okari_Driver could not be registered\n");
        return 1;
    }

    std::printf ("%d channels at %d frames, a console block every %d us, %d blocks a run\n", options.channels, options.frames,
                 options.periodUs, options.blocks);
    std::printf ("| Run | Switches | Switches out of step | Reads out of step | Refused blocks | Late switches |\n");
    std::printf ("|---|---|---|---|---|---|\n");
    int runsOutOfStep = 0;

    for (int run = 1; run <= options.runs; ++run)
    {
        auto const f = runOnce (options, run);
        runsOutOfStep += f.sendsOutOfStep + f.returnsOutOfStep > 0 ? 1 : 0;
        std::printf ("| %d | %llu | %llu | %llu | %llu | %llu |\n", run, (unsigned long long)f.switches, (unsigned long long)f.sendsOutOfStep,
                     (unsigned long long)f.returnsOutOfStep, (unsigned long long)f.refused, (unsigned long long)f.lateSwitches);
        std::fflush (stdout);
    }

    std::printf ("runs with channels out of step: %d of %d\n", runsOutOfStep, options.runs);
    FreeLibrary (library);
    return 0;
}

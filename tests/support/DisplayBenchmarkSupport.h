#pragma once

// Set-up shared by the benchmarks that run the console's views on the
// simulated interface. No gtest here: benchmark programs include it.

#include "support/TempFolder.h"

#include "engine/AudioEngine.h"
#include "platform/Com.h"
#include "platform/Module.h"
#include "tools/SimulatedInterface/SimulatedInterfaceSettings.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace OkariTest
{
    inline double threadCpuSeconds()
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double)now.tv_sec + (double)now.tv_nsec * 1.0e-9;
    }

    inline bool hasDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }

    /** Runs the message loop for a while; the message thread's CPU seconds per wall second. */
    inline double messageThreadLoad (double seconds)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int)(seconds * 1000.0));
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        return (threadCpuSeconds() - cpuStart) / wall;
    }

    /** A registry, settings file and shared-memory names of the process's
        own, with the simulated interface (the module at modulePath)
        registered at 48 kHz / 256, 8 in and 8 out, four sines on its first
        inputs, unless settings gives its own. The variables are cleared again
        at scope end. */
    class SimulatedInterfaceBench
    {
    public:
        static constexpr const char* fourSines = "clock = realtime\ninputs = 8\noutputs = 8\nsampleRate = 48000\n"
                                                 "bufferSize = 256\ninput1 = sine:440:0.9\ninput2 = sine:220:0.4\n"
                                                 "input3 = sine:110:0.1\ninput4 = sine:55:0.02\n";

        SimulatedInterfaceBench (const std::string& sharedMemoryPrefix, const char* modulePath,
                                 const std::string& settings = fourSines)
        {
            ::setenv ("OKARI_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
            ::setenv (SimulatedInterfaceSettings::configVariable, (folder / "settings.conf").c_str(), 1);
            const auto prefix = sharedMemoryPrefix + std::to_string (::getpid()) + "_";
            ::setenv ("OKARI_SHM_PREFIX", prefix.c_str(), 1);
            std::ofstream (folder / "settings.conf") << settings;

            if (auto* module = LoadLibraryA (modulePath))
            {
                if (auto registerServer = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, "DllRegisterServer")))
                    registerServer();

                FreeLibrary (module);
            }
        }

        ~SimulatedInterfaceBench()
        {
            ::unsetenv (SimulatedInterfaceSettings::configVariable);
            ::unsetenv ("OKARI_REGISTRY_ROOT");
        }

        /** Opens the simulated interface as the shell does and runs the
            message loop until the engine answers (10 s at the most). */
        static bool openDevice (AudioEngine& engine, int bufferSize = 256)
        {
            bool done = false, opened = false;
            engine.openDeviceAsync ("Simulated Interface", bufferSize, [&done, &opened] (bool ok, const juce::String&)
                                    {
                                        done = true;
                                        opened = ok; });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            while (! done && std::chrono::steady_clock::now() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            return opened;
        }

        TempFolder folder;
    };

    /** The main of a benchmark program that shows views: without an X
        display it runs itself again under xvfb-run. */
    inline int runDisplayBenchmarks (int argc, char** argv, const char* programName)
    {
        if (! hasDisplay())
        {
            std::vector<char*> args{ const_cast<char*> ("xvfb-run"), const_cast<char*> ("-a"), const_cast<char*> ("-s"),
                                     const_cast<char*> ("-screen 0 1920x1080x24") };
            args.insert (args.end(), argv, argv + argc);
            args.push_back (nullptr);
            execvp ("xvfb-run", args.data());
            std::fprintf (stderr, "%s: no X display and no xvfb-run to start one\n", programName);
            return 1;
        }

        // JUCE installs its tolerant X error handlers only for a standalone
        // application (one with a creation hook); without them Xlib's default
        // handler ends the process on the first harmless BadAtom.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
        { return nullptr; };
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
} // namespace OkariTest

// Message-thread load of the DAW channel panel with 64 DAW sends and 64 DAW
// returns while the simulated interface runs and feeds some of the sends:
// CPU seconds of the message thread per wall-clock second, with the panel
// on screen and with its window hidden (its 16 ms timer runs in both cases).
// Needs an X display; without one it runs itself again under xvfb-run.

#include "support/TempFolder.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "platform/Com.h"
#include "platform/Module.h"
#include "tools/SimulatedInterface/SimulatedInterfaceSettings.h"
#include "ui/routing/IPCChannelPanel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr double secondsPerRun = 3.0;

    double threadCpuSeconds()
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double)now.tv_sec + (double)now.tv_nsec * 1.0e-9;
    }

    bool hasDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }

    /** The running console pieces the panel needs: a registry and settings of
        its own, the simulated interface open at 48 kHz / 256, the live tree,
        the bridge and 64 + 64 DAW channels with five sends fed. */
    class RunningConsole
    {
    public:
        RunningConsole()
        {
            ::setenv ("OKARI_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
            ::setenv (SimulatedInterfaceSettings::configVariable, (folder / "settings.conf").c_str(), 1);
            const auto prefix = "okari_bench_" + std::to_string (::getpid()) + "_";
            ::setenv ("OKARI_SHM_PREFIX", prefix.c_str(), 1);
            std::ofstream (folder / "settings.conf") << "clock = realtime\ninputs = 8\noutputs = 8\nsampleRate = 48000\n"
                                                        "bufferSize = 256\ninput1 = sine:440:0.9\ninput2 = sine:220:0.4\n"
                                                        "input3 = sine:110:0.1\ninput4 = sine:55:0.02\n";

            if (auto* module = LoadLibraryA (OKARI_SIMULATED_INTERFACE))
            {
                if (auto registerServer = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, "DllRegisterServer")))
                    registerServer();

                FreeLibrary (module);
            }

            engine = std::make_unique<AudioEngine>();
            engine->initialize (Okari::createDefaultSession());
            tree.buildTreeFromSession (*engine->getSession());
            bridge = std::make_unique<Okari::UIBridge> (*engine, nullptr, &tree, nullptr, nullptr, &undoManager);

            bool done = false;
            engine->openDeviceAsync ("Simulated Interface", 256, [&done, this] (bool ok, const juce::String&)
                                     {
                                         done = true;
                                         opened = ok; });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            while (! done && std::chrono::steady_clock::now() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            bridge->syncHardwareConfigFromDevice();
            bridge->getIPCChannelModel().setChannelCounts (64, 64);

            for (int i = 0; i < 5; ++i)
            {
                Okari::RoutingConnection route;
                route.sourceType = Okari::HardwareInput;
                route.sourceId = "hw_in_" + std::to_string (i % 4);
                route.destinationType = Okari::DawSend;
                route.destinationId = "ipc_in_" + std::to_string (i * 7);
                engine->getSession()->routing.addConnection (route);
            }

            engine->updateRuntimeState();
        }

        ~RunningConsole()
        {
            bridge.reset();
            engine.reset();
            ::unsetenv (SimulatedInterfaceSettings::configVariable);
            ::unsetenv ("OKARI_REGISTRY_ROOT");
        }

        OkariTest::TempFolder folder;
        juce::UndoManager undoManager;
        std::unique_ptr<AudioEngine> engine;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::UIBridge> bridge;
        bool opened = false;
    };

    /** Runs the message loop for a while; the message thread's CPU seconds per wall second. */
    double messageThreadLoad (double seconds)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int)(seconds * 1000.0));
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        return (threadCpuSeconds() - cpuStart) / wall;
    }

    enum class Panel
    {
        shown,
        hidden,
        absent
    };

    void runPanel (benchmark::State& state, Panel mode)
    {
        if (! hasDisplay())
        {
            state.SkipWithError ("needs an X display: run under xvfb-run");
            return;
        }

        RunningConsole console;

        if (! console.opened)
        {
            state.SkipWithError ("the simulated interface did not open");
            return;
        }

        std::unique_ptr<IPCChannelPanel> panel;
        juce::DocumentWindow window ("DAW Channels", juce::Colours::black, 0);

        if (mode != Panel::absent)
        {
            panel = std::make_unique<IPCChannelPanel> (console.bridge.get());
            panel->setSize (1200, 800);
            window.setContentNonOwned (panel.get(), true);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // mapped and painted once

            if (mode == Panel::hidden)
                window.setVisible (false);

            state.counters["sends"] = (double)panel->getSendTable().getRows().size();
            state.counters["returns"] = (double)panel->getReturnTable().getRows().size();
        }

        double load = 0.0;

        for (auto _ : state)
            load = messageThreadLoad (secondsPerRun);

        state.counters["msgCpuPerWallSec"] = load;
        window.clearContentComponent();
    }

    void BM_DawPanel64x64Shown (benchmark::State& state)
    {
        runPanel (state, Panel::shown);
    }

    void BM_DawPanel64x64Hidden (benchmark::State& state)
    {
        runPanel (state, Panel::hidden);
    }

    // The same running console without the panel: the panel's share is the difference.
    void BM_NoPanelBaseline (benchmark::State& state)
    {
        runPanel (state, Panel::absent);
    }
} // namespace

BENCHMARK (BM_DawPanel64x64Shown)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_DawPanel64x64Hidden)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_NoPanelBaseline)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

int main (int argc, char** argv)
{
    if (! hasDisplay())
    {
        // No X display: run again under a virtual one.
        std::vector<char*> args{ const_cast<char*> ("xvfb-run"), const_cast<char*> ("-a"), const_cast<char*> ("-s"),
                                 const_cast<char*> ("-screen 0 1920x1080x24") };
        args.insert (args.end(), argv, argv + argc);
        args.push_back (nullptr);
        execvp ("xvfb-run", args.data());
        std::fprintf (stderr, "okari_bench_channel_panels: no X display and no xvfb-run to start one\n");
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

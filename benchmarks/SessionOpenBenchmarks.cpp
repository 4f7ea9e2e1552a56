// Message-thread CPU of opening a session file over a running console.
// openSession: the way File > Open replaces the session on the edit road (the
// file read and validated, the engine's session replaced and its runtime
// state rebuilt, the live tree built anew and the plug-ins recreated with
// audio paused), without views. openSessionWithViews: the whole road through
// the command target under the main window the program shows, until every
// message the open posted (view rebuilds, plug-in recreation) has run.
// 16 x 64 (8 aux, 256 DAW channels each way) and 1 x 8, with and without the
// simulated interface running. Shows a window, so it needs an X display;
// without one it runs itself again under xvfb-run.

#include "support/CallbackRig.h"
#include "support/DisplayBenchmarkSupport.h"
#include "support/EditRoad.h"

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/OkariCommandTarget.h"
#include "app/Okari_ConsoleApplication.h"
#include "persistence/SessionManager.h"
#include "ui/mixer/MixerView.h"
#include "ui/routing/RoutingMatrixView.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
    // Every case's first four arguments are the session's shape.
    OkariTest::CallbackSessionShape shapeOf (const benchmark::State& state)
    {
        OkariTest::CallbackSessionShape shape;
        shape.mixers = (int)state.range (0);
        shape.channelsPerMixer = (int)state.range (1);
        shape.auxPerMixer = (int)state.range (2);
        shape.dawChannels = (int)state.range (3);
        return shape;
    }

    // The fifth argument asks for the simulated interface as the running device.
    std::unique_ptr<OkariTest::SimulatedInterfaceBench> deviceFor (const benchmark::State& state, const char* prefix)
    {
        if (state.range (4) == 0)
            return nullptr;

        return std::make_unique<OkariTest::SimulatedInterfaceBench> (prefix, OKARI_SIMULATED_INTERFACE);
    }

    void openSession (benchmark::State& state)
    {
        auto const shape = shapeOf (state);
        auto const environment = deviceFor (state, "okari_bench_open_");
        auto const withDevice = environment != nullptr;

        OkariTest::EditRoad road;
        road.engine.initialize (OkariTest::makeCallbackSession (shape));
        road.wireRoad (OkariTest::pluginHooks);

        if (withDevice && ! OkariTest::SimulatedInterfaceBench::openDevice (road.engine))
        {
            state.SkipWithError ("the simulated interface did not open");
            return;
        }

        SessionManager manager;
        auto const file = juce::File::createTempFile (".okr");

        if (! manager.saveSession (*road.session, file))
        {
            state.SkipWithError (manager.lastError.c_str());
            return;
        }

        for (auto _ : state)
        {
            auto const start = OkariTest::threadCpuSeconds();
            auto loaded = manager.loadSession (file);

            if (! loaded.has_value())
            {
                state.SkipWithError (manager.lastError.c_str());
                break;
            }

            road.engine.setSession (std::make_unique<Okari::SessionConfig> (std::move (*loaded)));
            road.engine.updateRuntimeState();
            road.session = road.engine.getSession();
            road.dispatcher->session = road.session;
            road.syncManager->setSession (road.session);
            road.tree.buildTreeFromSession (*road.session);
            road.undoManager.clearUndoHistory();

            auto const previous = road.engine.pauseAudio();
            road.bridge->recreateSessionPlugins();
            road.engine.resumeAudio (previous);

            state.SetIterationTime (OkariTest::threadCpuSeconds() - start);
        }

        state.counters["fileKB"] = (double)file.getSize() / 1024.0;
        file.deleteFile();
    }

    /** Delivers every message posted so far, and those they post, a few turns deep. */
    void drainMessages()
    {
        for (int turn = 0; turn < 4; ++turn)
        {
            auto delivered = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([delivered]
                                             { *delivered = true; });

            while (! *delivered)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    void openSessionWithViews (benchmark::State& state)
    {
        auto const shape = shapeOf (state);
        auto const environment = deviceFor (state, "okari_bench_openv_");
        auto const withDevice = environment != nullptr;

        // The application object the views and the command target reach for
        // (settings, recent files), with its per-user folders in a folder of ours.
        OkariTest::TempFolder home;
        ::setenv ("HOME", home.get().c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        auto application = std::make_unique<Okari_ConsoleApplication>();

        SessionManager manager;
        OkariTest::EditRoad road;
        road.engine.initialize (OkariTest::makeCallbackSession (shape));
        road.wireRoad (OkariTest::pluginHooks, &manager);

        if (withDevice && ! OkariTest::SimulatedInterfaceBench::openDevice (road.engine))
        {
            state.SkipWithError ("the simulated interface did not open");
            return;
        }

        auto const file = juce::File::createTempFile (".okr");

        if (! manager.saveSession (*road.session, file))
        {
            state.SkipWithError (manager.lastError.c_str());
            return;
        }

        juce::ApplicationCommandManager commands;
        Okari::OkariCommandTarget target (road.dispatcher.get(), &manager, &road.undoManager);
        target.commandManager = &commands;
        target.uiBridge = road.bridge.get();
        target.syncManager = road.syncManager.get();
        commands.setFirstCommandTarget (&target);

        // The window as start-up shows it, on the session the file holds.
        auto window = std::make_unique<MainWindow> ("Okari Console", road.engine, *road.bridge, commands);
        window->setVisible (true);

        // One open first, so the controls' images are decoded and the first
        // paint is behind us, as in a console that has been running.
        target.openSessionFile (file);
        drainMessages();

        auto* main = window->getMainComponent();
        auto const mixerRebuildsBefore = main->getMixerView().getNumFullRebuilds();
        auto const matrixRebuildsBefore = main->getRoutingMatrix().getRebuildCount();
        auto const tabsBuiltBefore = main->getMixerView().getNumTabsBuilt();

        for (auto _ : state)
        {
            auto const start = OkariTest::threadCpuSeconds();
            target.openSessionFile (file);
            drainMessages();
            state.SetIterationTime (OkariTest::threadCpuSeconds() - start);
        }

        auto const opens = (double)state.iterations();
        state.counters["mixerViewRebuildsPerOpen"] = (main->getMixerView().getNumFullRebuilds() - mixerRebuildsBefore) / opens;
        state.counters["mixerTabsBuiltPerOpen"] = (main->getMixerView().getNumTabsBuilt() - tabsBuiltBefore) / opens;
        state.counters["hiddenMatrixRebuildsPerOpen"] = (main->getRoutingMatrix().getRebuildCount() - matrixRebuildsBefore) / opens;
        state.counters["fileKB"] = (double)file.getSize() / 1024.0;
        window.reset();
        road.closeRoad();
        application.reset();
        file.deleteFile();
    }
} // namespace

BENCHMARK (openSession)
    ->ArgNames ({ "mixers", "channels", "aux", "daw", "device" })
    ->Args ({ 1, 8, 2, 0, 0 })
    ->Args ({ 1, 8, 2, 0, 1 })
    ->Args ({ 16, 64, 8, 256, 0 })
    ->Args ({ 16, 64, 8, 256, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

BENCHMARK (openSessionWithViews)
    ->ArgNames ({ "mixers", "channels", "aux", "daw", "device" })
    ->Args ({ 1, 8, 2, 0, 0 })
    ->Args ({ 1, 8, 2, 0, 1 })
    ->Args ({ 16, 64, 8, 256, 0 })
    ->Args ({ 16, 64, 8, 256, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);

int main (int argc, char** argv)
{
    return OkariTest::runDisplayBenchmarks (argc, argv, "okari_bench_session_open");
}

// Message-thread CPU of opening a session file over a running console, the
// way File > Open replaces the session on the edit road: the file read and
// validated, the engine's session replaced and its runtime state rebuilt, the
// live tree built anew and the plug-ins recreated with audio paused. Views
// are not part of it. 16 x 64 (8 aux, 256 DAW channels each way) and 1 x 8,
// with and without the simulated interface running.

#include "support/CallbackRig.h"
#include "support/DisplayBenchmarkSupport.h"
#include "support/EditRoad.h"

#include "persistence/SessionManager.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
    void openSession (benchmark::State& state)
    {
        OkariTest::CallbackSessionShape shape;
        shape.mixers = (int)state.range (0);
        shape.channelsPerMixer = (int)state.range (1);
        shape.auxPerMixer = (int)state.range (2);
        shape.dawChannels = (int)state.range (3);
        auto const withDevice = state.range (4) != 0;

        std::unique_ptr<OkariTest::SimulatedInterfaceBench> environment;

        if (withDevice)
            environment = std::make_unique<OkariTest::SimulatedInterfaceBench> ("okari_bench_open_", OKARI_SIMULATED_INTERFACE);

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

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

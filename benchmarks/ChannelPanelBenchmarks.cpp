// Message-thread load of the DAW channel panel with 64 DAW sends and 64 DAW
// returns while the simulated interface runs and feeds some of the sends:
// CPU seconds of the message thread per wall-clock second, with the panel
// on screen and with its window hidden (its 16 ms timer runs in both cases).
// Needs an X display; without one it runs itself again under xvfb-run.

#include "support/DisplayBenchmarkSupport.h"
#include "support/RouteFixtures.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "ui/routing/IPCChannelPanel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace
{
    constexpr double secondsPerRun = 3.0;

    using OkariTest::hasDisplay;
    using OkariTest::messageThreadLoad;

    /** The running console pieces the panel needs: a registry and settings of
        its own, the simulated interface open at 48 kHz / 256, the live tree,
        the bridge and 64 + 64 DAW channels with five sends fed. */
    class RunningConsole
    {
    public:
        RunningConsole()
        {
            engine = std::make_unique<AudioEngine>();
            engine->initialize (Okari::createDefaultSession());
            tree.buildTreeFromSession (*engine->getSession());
            bridge = std::make_unique<Okari::UIBridge> (*engine, nullptr, &tree, nullptr, nullptr, &undoManager);

            opened = OkariTest::SimulatedInterfaceBench::openDevice (*engine);

            bridge->syncHardwareConfigFromDevice();
            bridge->getIPCChannelModel().setChannelCounts (64, 64);

            for (int i = 0; i < 5; ++i)
                engine->getSession()->routing.addConnection (OkariTest::makeRoute (Okari::HardwareInput, "hw_in_" + std::to_string (i % 4), 0,
                                                                                   Okari::DawSend, "ipc_in_" + std::to_string (i * 7), 0));

            engine->updateRuntimeState();
        }

        ~RunningConsole()
        {
            bridge.reset();
            engine.reset();
        }

        OkariTest::SimulatedInterfaceBench environment{ "okari_bench_", OKARI_SIMULATED_INTERFACE };
        juce::UndoManager undoManager;
        std::unique_ptr<AudioEngine> engine;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::UIBridge> bridge;
        bool opened = false;
    };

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
    return OkariTest::runDisplayBenchmarks (argc, argv, "okari_bench_channel_panels");
}

// Cost of the routing matrix's full rebuild on a large session: 8 hardware
// channels each way, 256 DAW channels each way, 16 mixers of 64 mono
// channels, every channel fed by a DAW return and every bus feeding the
// first two hardware outputs; the first mixer's channels are the columns.
// Also counts the cells and the rebuilds one route command causes, measures
// the rebuild with the view on screen, and counts the rebuilds a hidden view
// makes during 20 edits. Shows a window, so it needs an X display; without
// one it runs itself again under xvfb-run.

#include "commands/CreateRouteCommand.h"
#include "commands/RenameChannelCommand.h"
#include "commands/SetChannelGainCommand.h"
#include "model/DefaultSession.h"
#include "support/DisplayBenchmarkSupport.h"
#include "support/EditRoad.h"
#include "support/RouteFixtures.h"
#include "ui/routing/RoutingMatrixView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace
{
    Okari::SessionConfig largeSession()
    {
        auto session = Okari::createDefaultSession();
        session.hwConfig.configure ("", 48000, 512, 8, 8);
        session.ipcConfig.setChannelCounts (256, 256);
        session.mixers.clear();
        session.routing.clear();

        for (int m = 0; m < 16; ++m)
        {
            auto const mixerId = "mx_" + std::to_string (m);
            auto mixer = std::make_shared<Okari::MixerConfig> (mixerId, "Mixer " + std::to_string (m + 1));

            for (int k = 0; k < 64; ++k)
            {
                auto const channelId = mixerId + "_ch_" + std::to_string (k);
                auto channel = std::make_shared<Okari::ChannelConfig> (channelId, "Ch " + std::to_string (k + 1),
                                                                       Okari::ChannelConfig::Mono, Okari::ChannelConfig::Regular);
                channel->parentMixerId = mixerId;
                mixer->channels.push_back (channel);
                session.routing.addConnection (OkariTest::makeRoute (Okari::DawReturn, "ipc_out_" + std::to_string ((m * 64 + k) % 256), 0,
                                                                     Okari::MixerChannel, channelId, 0));
            }

            session.mixers.push_back (mixer);
            session.routing.addConnection (OkariTest::makeRoute (Okari::MixerMainBus, mixerId, 0, Okari::HardwareOutput, "hw_out_0", 0));
            session.routing.addConnection (OkariTest::makeRoute (Okari::MixerMainBus, mixerId, 1, Okari::HardwareOutput, "hw_out_1", 0));
        }

        return session;
    }

    /** The console's objects as the shell wires them, with the view on top. */
    struct Console : OkariTest::EditRoad
    {
        Console()
        {
            engine.initialize (largeSession());
            wireRoad (nullptr);
            view = std::make_unique<RoutingMatrixView> (engine, bridge.get());
            view->setSize (1600, 1000);

            // Shown, as after the main component showed it; no window yet.
            view->setVisible (true);
        }

        ~Console() { view.reset(); }

        /** Delivers every message posted so far. */
        static void drainMessages()
        {
            auto delivered = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([delivered]
                                             { *delivered = true; });

            while (! *delivered)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        std::unique_ptr<RoutingMatrixView> view;
    };

    // The view as the main component keeps it while another view is shown.
    void BM_RoutingMatrixRebuild (benchmark::State& state)
    {
        Console console;
        console.view->setVisible (false);

        for (auto _ : state)
            console.view->rebuild();

        auto const& grid = console.view->getGrid();
        state.counters["rows"] = (double)grid.sources.size();
        state.counters["columns"] = (double)grid.destinations.size();
        state.counters["pairs"] = (double)(grid.sources.size() * grid.destinations.size());
        state.counters["cellComponents"] = (double)grid.cells.size();
        state.counters["routes"] = (double)console.session->routing.connections.size();
    }

    // The same on screen, in a mapped window, with every rebuild painted.
    void BM_RoutingMatrixRebuildShown (benchmark::State& state)
    {
        Console console;
        console.view->setVisible (true);
        juce::DocumentWindow window ("Routing", juce::Colours::black, 0, true);
        window.setContentNonOwned (console.view.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        for (auto _ : state)
        {
            console.view->rebuild();

            state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            state.ResumeTiming();
        }

        state.counters["cellComponents"] = (double)console.view->getGrid().cells.size();
        window.clearContentComponent();
    }

    // Ten gain edits and ten channel renames through the dispatcher while the
    // matrix is hidden, every posted message delivered after each: a hidden
    // matrix should rebuild never, and once when it is shown again.
    void BM_RoutingMatrixHiddenDuringEdits (benchmark::State& state)
    {
        Console console;
        console.view->setVisible (true);
        Console::drainMessages();
        double hiddenRebuilds = 0.0, shownRebuilds = 0.0;
        int round = 0;

        for (auto _ : state)
        {
            console.view->setVisible (false);
            auto const before = console.view->getRebuildCount();

            for (int edit = 0; edit < 20; ++edit)
            {
                auto const channel = (size_t)(edit % 8);
                console.undoManager.beginNewTransaction();

                if (edit % 2 == 0)
                    console.dispatcher->execute (std::make_unique<Okari::SetChannelGainCommand> (console.tree, *console.session, console.undoManager, 0,
                                                                                                 channel, -(float)(edit + round)));
                else
                    console.dispatcher->execute (std::make_unique<Okari::RenameChannelCommand> (console.tree, *console.session, console.undoManager, 0,
                                                                                                channel, "Renamed " + juce::String (edit + 20 * round)));

                Console::drainMessages();
            }

            hiddenRebuilds += console.view->getRebuildCount() - before;
            auto const hiddenEnd = console.view->getRebuildCount();
            console.view->setVisible (true);
            Console::drainMessages();
            shownRebuilds += console.view->getRebuildCount() - hiddenEnd;
            ++round;
        }

        state.counters["rebuildsWhileHiddenPer20Edits"] = hiddenRebuilds / round;
        state.counters["rebuildsWhenShown"] = shownRebuilds / round;
    }

    // The two halves of a rebuild: making the cells, and deciding their states
    // one pair at a time through computeCellState (a rebuild decides them
    // from an index of the routes instead).
    void BM_RoutingMatrixCellCreation (benchmark::State& state)
    {
        Console console;
        auto& grid = console.view->getGrid();
        auto const sources = grid.sources;
        auto const destinations = grid.destinations;

        for (auto _ : state)
        {
            grid.setSources (sources);
            grid.setDestinations (destinations);
        }
    }

    void BM_RoutingMatrixCellStates (benchmark::State& state)
    {
        Console console;
        auto& view = *console.view;

        for (auto _ : state)
            view.getGrid().updateCellStates ([&view] (const RoutingEndpoint& s, const RoutingEndpoint& d, juce::String& reason)
                                             { return view.computeCellState (s, d, reason); });
    }

    // One route command through the dispatcher, then every posted message:
    // the rebuilds it causes and the time until the matrix shows it.
    void BM_RoutingMatrixRouteCommand (benchmark::State& state)
    {
        Console console;
        Console::drainMessages();
        int commands = 0;
        auto const before = console.view->getRebuildCount();
        auto const requestsBefore = console.view->getRefreshRequestCount();

        for (auto _ : state)
        {
            auto const connection = OkariTest::makeRoute (Okari::HardwareInput, "hw_in_" + std::to_string (commands % 8), 0, Okari::HardwareOutput,
                                                          "hw_out_" + std::to_string (2 + commands % 6), 0);
            console.undoManager.beginNewTransaction();
            console.dispatcher->execute (Okari::makeCreateRouteCommand (console.tree, *console.session, console.undoManager, connection));
            Console::drainMessages();
            ++commands;
        }

        state.counters["rebuildsPerCommand"] = (double)(console.view->getRebuildCount() - before) / (double)commands;
        state.counters["refreshRequestsPerCommand"] = (double)(console.view->getRefreshRequestCount() - requestsBefore) / (double)commands;
    }
} // namespace

BENCHMARK (BM_RoutingMatrixRebuild)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_RoutingMatrixRebuildShown)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_RoutingMatrixHiddenDuringEdits)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_RoutingMatrixCellCreation)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_RoutingMatrixCellStates)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_RoutingMatrixRouteCommand)->Unit (benchmark::kMillisecond)->Iterations (5);

int main (int argc, char** argv)
{
    return OkariTest::runDisplayBenchmarks (argc, argv, "okari_bench_routing_matrix");
}

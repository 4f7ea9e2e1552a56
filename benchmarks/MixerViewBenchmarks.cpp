// The mixer page with one tab of 64 regular strips (each with eight send
// knobs), 8 aux strips and the bus strip, every strip bound to the running
// engine on the simulated interface and fed by the meter bridge at 60 Hz.
// Reports the message thread's CPU seconds per wall-clock second with the
// page on screen (against the same console without the page), and the time
// of one rebuildStrips of that tab. Needs an X display; without one it runs
// itself again under xvfb-run.

#include "support/DisplayBenchmarkSupport.h"
#include "support/RouteFixtures.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "ui/controls/MeterBridge.h"
#include "ui/mixer/MixerView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int regularStrips = 64;
    constexpr int auxStrips = 8;
    constexpr double secondsPerRun = 5.0;

    using OkariTest::messageThreadLoad;

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** One mixer of 64 regular channels sending to 8 aux channels, every
        regular channel fed by one of four sines; the simulated interface
        open at 48 kHz / 256; the live tree, the meter bridge ticking and the
        bridge. */
    class RunningConsole
    {
    public:
        explicit RunningConsole (int numMixers = 1)
        {
            auto session = Okari::createDefaultSession();
            session.hwConfig.configure ("", 48000, 256, 8, 8);
            session.mixers.clear();
            session.routing.clear();

            for (int m = 0; m < numMixers; ++m)
            {
                // The first mixer keeps the ids the single-mixer runs always had.
                auto const mixerId = m == 0 ? std::string ("mixBench") : "mixBench" + std::to_string (m + 1);
                auto const prefix = m == 0 ? std::string() : "m" + std::to_string (m + 1) + "_";
                auto mixer = std::make_shared<Okari::MixerConfig> (mixerId, "Bench " + std::to_string (m + 1));
                std::vector<std::string> auxIds;

                for (int i = 0; i < regularStrips + auxStrips; ++i)
                {
                    auto const aux = i >= regularStrips;
                    auto const id = prefix + std::string (aux ? "aux" : "ch") + std::to_string (i);
                    auto channel = std::make_shared<Okari::ChannelConfig> (id, (aux ? "Aux " : "Ch ") + std::to_string (i + 1),
                                                                           i % 3 == 0 ? Okari::ChannelConfig::Stereo : Okari::ChannelConfig::Mono,
                                                                           aux ? Okari::ChannelConfig::Aux : Okari::ChannelConfig::Regular);
                    channel->parentMixerId = mixerId;
                    mixer->addChannel (channel);

                    if (aux)
                        auxIds.push_back (id);
                }

                for (auto& channel : mixer->channels)
                    if (channel->channelKind == Okari::ChannelConfig::Regular)
                        for (auto& auxId : auxIds)
                            channel->addAuxSend (auxId);

                for (int i = 0; i < regularStrips; ++i)
                    session.routing.addConnection (OkariTest::makeRoute (Okari::HardwareInput, "hw_in_" + std::to_string (i % 4), 0,
                                                                         Okari::MixerChannel, prefix + "ch" + std::to_string (i), 0));

                session.mixers.push_back (mixer);
            }

            engine = std::make_unique<AudioEngine>();
            engine->initialize (session);
            tree.buildTreeFromSession (*engine->getSession());
            meterBridge = std::make_unique<Okari::MeterBridge> (engine.get(), engine->getSession());
            bridge = std::make_unique<Okari::UIBridge> (*engine, nullptr, &tree, nullptr, meterBridge.get(), &undoManager);

            opened = OkariTest::SimulatedInterfaceBench::openDevice (*engine);

            engine->updateRuntimeState();
            meterBridge->start();
        }

        ~RunningConsole()
        {
            meterBridge->stop();
            bridge.reset();
            meterBridge.reset();
            engine.reset();
        }

        OkariTest::SimulatedInterfaceBench environment{ "okari_bench_mixer_", OKARI_SIMULATED_INTERFACE };
        juce::UndoManager undoManager;
        std::unique_ptr<AudioEngine> engine;
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::MeterBridge> meterBridge;
        std::unique_ptr<Okari::UIBridge> bridge;
        bool opened = false;
    };

    /** The page in a 1900 x 1000 window, mapped and painted once. */
    struct ShownPage
    {
        explicit ShownPage (RunningConsole& console)
            : view (*console.engine, *console.bridge)
        {
            view.setSize (1900, 1000);
            window.setContentNonOwned (&view, true);
            window.setVisible (true);
            pump (300);
        }

        ~ShownPage() { window.clearContentComponent(); }

        MixerView view;
        juce::DocumentWindow window{ "Mixer", juce::Colours::black, 0 };
    };

    bool ready (benchmark::State& state, RunningConsole& console)
    {
        if (! console.opened)
        {
            state.SkipWithError ("the simulated interface did not open");
            return false;
        }

        return true;
    }

    void BM_MixerPage64Strips8AuxAt60Hz (benchmark::State& state)
    {
        RunningConsole console;

        if (! ready (state, console))
            return;

        ShownPage page (console);
        auto* tab = page.view.getSelectedTabContent();

        if (tab == nullptr || tab->getChannelStrips().size() != (size_t)regularStrips || tab->getAuxStrips().size() != (size_t)auxStrips)
        {
            state.SkipWithError ("the tab does not show 64 + 8 strips");
            return;
        }

        double load = 0.0;

        for (auto _ : state)
            load = messageThreadLoad (secondsPerRun);

        state.counters["msgCpuPerWallSec"] = load;
        state.counters["meteredStrips"] = (double)console.meterBridge->getNumListeners();
    }

    // The page of the first mixer shown while the session holds range(0)
    // mixers like it: what metering costs should follow the screen, not the
    // session, so 16 mixers should cost what one does.
    void BM_MeteringWithOneOfNMixersShown (benchmark::State& state)
    {
        RunningConsole console ((int)state.range (0));

        if (! ready (state, console))
            return;

        ShownPage page (console);

        if (page.view.getNumTabs() != (size_t)state.range (0))
        {
            state.SkipWithError ("the view does not hold one tab per mixer");
            return;
        }

        double load = 0.0;

        for (auto _ : state)
            load = messageThreadLoad (secondsPerRun);

        state.counters["msgCpuPerWallSec"] = load;
        state.counters["meteredStrips"] = (double)console.meterBridge->getNumListeners();
    }

    // The same running console and meter bridge without the page: the page's share is the difference.
    void BM_NoPageBaseline (benchmark::State& state)
    {
        RunningConsole console;

        if (! ready (state, console))
            return;

        double load = 0.0;

        for (auto _ : state)
            load = messageThreadLoad (secondsPerRun);

        state.counters["msgCpuPerWallSec"] = load;
    }

    void BM_RebuildStripsOf64Plus8 (benchmark::State& state)
    {
        RunningConsole console;

        if (! ready (state, console))
            return;

        ShownPage page (console);
        auto* tab = page.view.getSelectedTabContent();

        if (tab == nullptr)
        {
            state.SkipWithError ("no tab");
            return;
        }

        for (auto _ : state)
        {
            tab->rebuildStrips();

            // Painting the new strips is not part of the rebuild.
            state.PauseTiming();
            pump (20);
            state.ResumeTiming();
        }
    }
} // namespace

BENCHMARK (BM_MixerPage64Strips8AuxAt60Hz)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_MeteringWithOneOfNMixersShown)->Arg (1)->Arg (16)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_NoPageBaseline)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_RebuildStripsOf64Plus8)->Iterations (20)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    return OkariTest::runDisplayBenchmarks (argc, argv, "okari_bench_mixer_view");
}

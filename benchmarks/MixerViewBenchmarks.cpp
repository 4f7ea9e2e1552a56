// The mixer page with one tab of 64 regular strips (each with eight send
// knobs), 8 aux strips and the bus strip, every strip bound to the running
// engine on the simulated interface and fed by the meter bridge at 60 Hz.
// Reports the message thread's CPU seconds per wall-clock second with the
// page on screen (against the same console without the page), and the time
// of one rebuildStrips of that tab; the resident memory with the page shown
// as the console starts and with 16 x 64 stereo open. A mixer of 64 stereo strips is measured
// against a bare JUCE window painting 64 stereo meters at the same rate, in
// one run, with the round trips to the X server per meter tick. Needs an X
// display; without one it runs itself again under xvfb-run.

#include "LevelFeeder.h"
#include "support/DisplayBenchmarkSupport.h"
#include "support/RouteFixtures.h"

#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionTree.h"
#include "resources/EmbeddedImages.h"
#include "resources/FilmstripFrames.h"
#include "ui/controls/MeterBridge.h"
#include "ui/controls/MeterDisplay.h"
#include "ui/common/LayoutConstants.h"
#include "ui/common/QueuedXEventDispatcher.h"
#include "ui/mixer/MixerView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

// Every Xlib call that waits for the X server's reply goes through _XReply;
// libX11 calls it through its symbol table, so this definition (exported by
// the program) takes its place and counts the round trips.
namespace
{
    std::atomic<long> displayRoundTrips{ 0 };
}

extern "C" int _XReply (void* display, void* reply, int extra, int discard)
{
    using Reply = int (*) (void*, void*, int, int);
    static auto const real = []
    {
        auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<Reply> (dlsym (library, "_XReply")) : nullptr;
    }();

    displayRoundTrips.fetch_add (1, std::memory_order_relaxed);
    return real != nullptr ? real (display, reply, extra, discard) : 0;
}

namespace
{
    constexpr int regularStrips = 64;
    constexpr int auxStrips = 8;
    constexpr double secondsPerRun = 5.0;

    // The images the program decodes whole, in the background, before its window opens.
    const juce::StringArray paintedImages{ "fader_128_2x.png", "mute_solo_128_2x.png", "mute_128_2x.png" };

    using OkariTest::messageThreadLoad;

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Mixers of 64 regular channels sending to 8 aux channels, every
        regular channel fed by one of four sines (or, stereoOnly, 64 stereo
        channels and no aux, each side fed); the simulated interface open at
        48 kHz / 256; the live tree, the meter bridge ticking and the bridge. */
    class RunningConsole
    {
    public:
        explicit RunningConsole (int numMixers = 1, bool stereoOnly = false)
        {
            auto const numAux = stereoOnly ? 0 : auxStrips;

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

                for (int i = 0; i < regularStrips + numAux; ++i)
                {
                    auto const aux = i >= regularStrips;
                    auto const id = prefix + std::string (aux ? "aux" : "ch") + std::to_string (i);
                    auto const stereo = stereoOnly || i % 3 == 0;
                    auto channel = std::make_shared<Okari::ChannelConfig> (id, (aux ? "Aux " : "Ch ") + std::to_string (i + 1),
                                                                           stereo ? Okari::ChannelConfig::Stereo : Okari::ChannelConfig::Mono,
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
                    for (int side = 0; side < (stereoOnly ? 2 : 1); ++side)
                        session.routing.addConnection (OkariTest::makeRoute (Okari::HardwareInput, "hw_in_" + std::to_string ((i + side) % 4), 0,
                                                                             Okari::MixerChannel, prefix + "ch" + std::to_string (i), side));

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

    /** The console as the program starts it: the default session, no device. */
    struct StartingConsole
    {
        StartingConsole()
        {
            engine->initialize (Okari::createDefaultSession());
            tree.buildTreeFromSession (*engine->getSession());
            meterBridge = std::make_unique<Okari::MeterBridge> (engine.get(), engine->getSession());
            bridge = std::make_unique<Okari::UIBridge> (*engine, nullptr, &tree, nullptr, meterBridge.get(), &undoManager);
        }

        ~StartingConsole()
        {
            bridge.reset();
            meterBridge.reset();
            engine.reset();
        }

        juce::UndoManager undoManager;
        std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
        SessionTree tree{ &undoManager };
        std::unique_ptr<Okari::MeterBridge> meterBridge;
        std::unique_ptr<Okari::UIBridge> bridge;
    };

    /** The page in a 1900 x 1000 window, mapped and painted once; the
        window looks at Xlib's queue every frame, as the main window does. */
    struct ShownPage
    {
        explicit ShownPage (RunningConsole& console)
            : ShownPage (*console.engine, *console.bridge)
        {
        }

        ShownPage (AudioEngine& engine, Okari::UIBridge& bridge)
            : view (engine, bridge)
        {
            view.setSize (1900, 1000);
            window.setContentNonOwned (&view, true);
            window.setVisible (true);
            pump (300);
        }

        ~ShownPage() { window.clearContentComponent(); }

        MixerView view;
        juce::DocumentWindow window{ "Mixer", juce::Colours::black, 0 };
        Okari::QueuedXEventDispatcher queuedEvents{ window };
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

    /** Counts meter ticks and the X round trips made inside them: registered
        first and last, so each round is bracketed by its two calls. */
    struct TickBracket
    {
        struct Edge : Okari::MeterBridge::Listener
        {
            Edge (TickBracket& b, bool opens)
                : bracket (b)
                , opening (opens)
            {
            }

            void meterLevelsChanged() override
            {
                auto const now = displayRoundTrips.load (std::memory_order_relaxed);

                if (opening)
                {
                    bracket.openedAt = now;
                    ++bracket.ticks;
                }
                else
                {
                    bracket.roundTrips += now - bracket.openedAt;
                }
            }

            TickBracket& bracket;
            bool opening;
        };

        long ticks = 0;
        long roundTrips = 0;
        long openedAt = 0;
        Edge open{ *this, true };
        Edge close{ *this, false };
    };

    /** A bare JUCE window painting 64 stereo meters, fed by a thread as the
        engine would feed them, from a plain timer at the meter clock's rate. */
    class BareMeterWindow : private juce::Timer
    {
    public:
        BareMeterWindow()
            : records (2 * regularStrips)
        {
            auto const& layout = LayoutConstants::getInstance();
            auto const width = layout.stripBase.meterWidth;
            auto const height = layout.stripBase.defaultFaderHeight;

            for (int i = 0; i < regularStrips; ++i)
            {
                auto& meter = *meters.emplace_back (std::make_unique<MeterDisplay>());
                meter.setSources (&records[(size_t) (2 * i)], &records[(size_t) (2 * i + 1)]);
                content.addAndMakeVisible (meter);
                meter.setBounds (i * (width + 4) + 4, 4, width, height);
            }

            content.setSize (regularStrips * (width + 4) + 4, height + 8);
            window.setContentNonOwned (&content, true);
            window.setVisible (true);
            startTimer (Okari::MeterBridge::tickIntervalMs);
            pump (300);
        }

        ~BareMeterWindow() override
        {
            stopTimer();
            window.clearContentComponent();
        }

        long ticks = 0;

    private:
        void timerCallback() override
        {
            ++ticks;

            for (auto& meter : meters)
                meter->updateLevels();
        }

        std::vector<MeterState> records;
        OkariBench::LevelFeeder feeder{ records };
        juce::Component content;
        std::vector<std::unique_ptr<MeterDisplay>> meters;
        juce::DocumentWindow window{ "Meters", juce::Colours::black, 0 };
    };

    // In one run, alternately: the message thread of a shown mixer of 64
    // stereo strips with signal, and of a bare JUCE window painting 64
    // stereo meters at the same rate; and the X round trips per tick.
    void BM_StereoMixerAgainstBareWindow (benchmark::State& state)
    {
        double mixerLoad = 0.0, bareLoad = 0.0, mixerTicks = 0.0, bareTicks = 0.0;
        double fanOutRoundTrips = 0.0, mixerRoundTrips = 0.0, bareRoundTrips = 0.0;
        double seconds = 0.0;

        for (auto _ : state)
        {
            {
                RunningConsole console (1, true);

                if (! ready (state, console))
                    return;

                TickBracket bracket;
                console.meterBridge->addListener (&bracket.open);
                ShownPage page (console);
                console.meterBridge->addListener (&bracket.close);

                auto* tab = page.view.getSelectedTabContent();

                if (tab == nullptr || tab->getChannelStrips().size() != (size_t)regularStrips)
                {
                    state.SkipWithError ("the tab does not show 64 strips");
                    return;
                }

                auto const ticksBefore = bracket.ticks;
                auto const tripsBefore = displayRoundTrips.load();
                mixerLoad += messageThreadLoad (secondsPerRun);
                auto const ticks = (double) (bracket.ticks - ticksBefore);
                mixerTicks += ticks;
                mixerRoundTrips += (double) (displayRoundTrips.load() - tripsBefore);
                fanOutRoundTrips += (double)bracket.roundTrips;
                console.meterBridge->removeListener (&bracket.open);
                console.meterBridge->removeListener (&bracket.close);
            }

            {
                BareMeterWindow bare;
                auto const ticksBefore = bare.ticks;
                auto const tripsBefore = displayRoundTrips.load();
                bareLoad += messageThreadLoad (secondsPerRun);
                bareTicks += (double) (bare.ticks - ticksBefore);
                bareRoundTrips += (double) (displayRoundTrips.load() - tripsBefore);
            }

            seconds += secondsPerRun;
        }

        auto const runs = (double)state.iterations();
        state.counters["mixerMsgCpuPerWallSec"] = mixerLoad / runs;
        state.counters["bareMsgCpuPerWallSec"] = bareLoad / runs;
        state.counters["mixerOverBare"] = bareLoad > 0.0 ? mixerLoad / bareLoad : 0.0;
        state.counters["mixerTicksPerSec"] = mixerTicks / seconds;
        state.counters["bareTicksPerSec"] = bareTicks / seconds;
        state.counters["roundTripsPerTickInMeters"] = mixerTicks > 0.0 ? fanOutRoundTrips / mixerTicks : 0.0;
        state.counters["roundTripsPerTickMixer"] = mixerTicks > 0.0 ? mixerRoundTrips / mixerTicks : 0.0;
        state.counters["roundTripsPerTickBare"] = bareTicks > 0.0 ? bareRoundTrips / bareTicks : 0.0;
    }

    double residentMegabytes()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stod (line.substr (6)) / 1024.0;

        return 0.0;
    }

    /** The decoded images kept now: the small ones whole, the knobs' frames. */
    double imageMegabytes()
    {
        double bytes = (double)Okari::FilmstripFrames::getBytesKept();

        for (auto const& name : paintedImages)
        {
            auto const image = Okari::EmbeddedImages::getForPainting (name);
            bytes += (double)image.getWidth() * (double)image.getHeight() * 4.0;
        }

        return bytes / (1024.0 * 1024.0);
    }

    /** Until every image asked for is decoded and the windows painted with it. */
    void settle()
    {
        pump (500);
        Okari::EmbeddedImages::waitForBackgroundDecodes (60000);
        Okari::FilmstripFrames::waitUntilMade (60000);
        pump (1000);
    }

    // Resident memory of this process with the mixer page shown, first as the
    // console starts (default session, no device), then with 16 mixers of 64
    // stereo strips open and the simulated interface running; each with the
    // decoded images' share. Registered first, so nothing ran before it.
    void BM_ResidentMemory (benchmark::State& state)
    {
        // As the program asks for its images before its window opens.
        Okari::EmbeddedImages::decodeInBackground (paintedImages);
        Okari::FilmstripFrames::makeInBackground (true);

        for (auto _ : state)
        {
            {
                StartingConsole console;
                ShownPage page (*console.engine, *console.bridge);
                settle();
                state.counters["startResidentMB"] = residentMegabytes();
                state.counters["startImagesMB"] = imageMegabytes();
            }

            RunningConsole console (16, true);

            if (! ready (state, console))
                break;

            ShownPage page (console);
            settle();
            state.counters["open16x64ResidentMB"] = residentMegabytes();
            state.counters["open16x64ImagesMB"] = imageMegabytes();
        }

        Okari::FilmstripFrames::makeInBackground (false);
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

BENCHMARK (BM_ResidentMemory)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_MixerPage64Strips8AuxAt60Hz)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_MeteringWithOneOfNMixersShown)->Arg (1)->Arg (16)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_NoPageBaseline)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_StereoMixerAgainstBareWindow)->Iterations (2)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (BM_RebuildStripsOf64Plus8)->Iterations (20)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    return OkariTest::runDisplayBenchmarks (argc, argv, "okari_bench_mixer_view");
}

// Message-thread CPU of one value edit through the road a fader drag takes
// (a model handle hands a command to the dispatcher, undo-recorded, with the
// shell's hooks), and of its undo, on sessions from 1 x 8 to 16 x 64 with 8
// aux channels and 256 DAW channels each way. Reports the median and the
// 99th percentile of single edits. "gain_with_full_resync" adds to a gain
// step what a whole-session resync costs (records into the tree, every
// plug-in state captured, records rebuilt from the tree), the work structural
// edits still do: the cost a value edit had while it took that road.

#include "commands/AuxSendCommand.h"
#include "commands/ChannelHandle.h"
#include "commands/MainBusHandle.h"
#include "commands/SetAuxSendLevelCommand.h"
#include "support/CallbackRig.h"
#include "support/EditRoad.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
    double threadCpuSeconds()
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double)now.tv_sec + (double)now.tv_nsec * 1.0e-9;
    }

    enum EditKind
    {
        channelGain,
        channelPan,
        channelMute,
        sendLevel,
        busGain,
        undoOfGain,
        gainWithFullResync
    };

    const char* kindName (int kind)
    {
        static const char* names[] = { "gain", "pan", "mute", "send", "bus_gain", "undo_gain", "gain_with_full_resync" };
        return names[kind];
    }

    struct Console : OkariTest::EditRoad
    {
        explicit Console (const OkariTest::CallbackSessionShape& shape)
        {
            engine.initialize (OkariTest::makeCallbackSession (shape));
            wireRoad (OkariTest::pluginHooks);
        }
    };

    void reportPercentiles (benchmark::State& state, std::vector<double>& samples)
    {
        if (samples.empty())
            return;

        std::sort (samples.begin(), samples.end());
        auto at = [&samples] (double fraction)
        { return samples[std::min (samples.size() - 1, (size_t)(fraction * (double)samples.size()))] * 1000.0; };
        state.counters["median_ms"] = at (0.5);
        state.counters["p99_ms"] = at (0.99);
    }

    void valueEdit (benchmark::State& state)
    {
        OkariTest::CallbackSessionShape shape;
        shape.mixers = (int)state.range (0);
        shape.channelsPerMixer = (int)state.range (1);
        shape.auxPerMixer = (int)state.range (2);
        shape.dawChannels = (int)state.range (3);
        auto const kind = (int)state.range (4);
        state.SetLabel (kindName (kind));

        Console console (shape);
        auto const mixer = (size_t)shape.mixers - 1;
        auto const channel = (size_t)shape.channelsPerMixer - 1; // a regular channel: the aux channels come first
        Okari::ChannelHandle strip (&console.tree, console.session, console.dispatcher.get(), &console.undoManager, mixer, channel);
        Okari::MainBusHandle bus (&console.tree, console.session, console.dispatcher.get(), &console.undoManager, mixer);
        auto const auxId = shape.auxPerMixer > 0 ? juce::String (console.session->mixers[mixer]->channels[0]->id) : juce::String();

        if (kind == sendLevel && auxId.isEmpty())
        {
            state.SkipWithError ("no aux channel");
            return;
        }

        std::vector<double> samples;
        int step = 0;

        for (auto _ : state)
        {
            auto const value = -20.0f + (float)(step++ % 200) * 0.1f;
            console.undoManager.beginNewTransaction();

            if (kind == undoOfGain)
            {
                // Not timed: the gain step the undo takes back.
                strip.setGain (value);
                console.undoManager.beginNewTransaction();
            }

            auto const start = threadCpuSeconds();

            switch (kind)
            {
                case channelGain: strip.setGain (value); break;
                case channelPan: strip.setPan (value / 20.0f); break;
                case channelMute: strip.setMute ((step & 1) != 0); break;
                case sendLevel:
                    console.dispatcher->execute (std::make_unique<Okari::SetAuxSendLevelCommand> (console.tree, *console.session, console.undoManager,
                                                                                                  mixer, channel, auxId, value));
                    break;
                case busGain: bus.setGain (value); break;
                case undoOfGain: console.undoManager.undo(); break;
                case gainWithFullResync:
                    console.tree.syncedChainCounters.clear();
                    console.tree.syncStructure (*console.session, true);
                    strip.setGain (value);
                    console.bridge->captureAllPluginStates();
                    console.tree.rebuildSessionFromTree (*console.session);
                    break;
                default: break;
            }

            auto const elapsed = threadCpuSeconds() - start;
            state.SetIterationTime (elapsed);
            samples.push_back (elapsed);
        }

        reportPercentiles (state, samples);
    }
} // namespace

static void editShapes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mixers", "channels", "aux", "daw", "kind" });

    for (int kind : { channelGain, channelPan, channelMute, sendLevel, busGain, undoOfGain, gainWithFullResync })
    {
        b->Args ({ 1, 8, 2, 0, kind });
        b->Args ({ 4, 32, 2, 8, kind });
        b->Args ({ 16, 64, 8, 256, kind });
    }
}

BENCHMARK (valueEdit)->Apply (editShapes)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (0.3);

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

// Structural edits on a console mixing the simulated interface on its
// real-time clock: each kind (new, delete and duplicate channel; new,
// duplicate and delete mixer) made 100 times, each time undone, redone and
// undone again, back to back as the edit road allows, at 64 and 256 frames,
// in a session of 1 mixer x 64 stereo channels and one of 16 x 64. A 997 Hz
// sine runs input 1 -> Ch 1 of the first mixer -> its bus -> output 1, a
// route none of the edits touches; the other mixers mix sines on inputs 2..8
// to outputs 3 and 4. Output 1's capture is compared block by block with the
// sine afterwards.
//
// Per case: the rounds made and the edits (counting undos and redos),
// output 1's blocks compared and those missed or altered, the blocks the
// audio thread found the engine paused for the message thread (it never waits
// for it: a hand-over is taken without a lock), the hand-overs taken with the
// audio thread kept out because no block came, the longest the message thread
// waited for a block to take a hand-over in, the longest single edit on the
// message thread, and the callbacks that ran over their period.
//
// --rounds=N makes N rounds a kind instead of 100; --case_seconds=S stops a
// kind's rounds after S seconds (60 by default).

#include "support/DisplayBenchmarkSupport.h"
#include "support/EditRoad.h"
#include "support/LiveEdits.h"
#include "support/MessagePump.h"
#include "support/RouteBlocks.h"

#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr const char* routeSine = "sine:997:0.5";
    constexpr int channelsPerMixer = 64;
    int rounds = 100;
    // A kind whose undo takes seconds stops after this long; "rounds" tells.
    double caseSeconds = 60.0;

    std::string interfaceSettings (int frames, const std::string& captureFolder)
    {
        std::string settings = "clock = realtime\ninputs = 8\noutputs = 4\nsampleRate = 48000\nbufferSize = "
                               + std::to_string (frames) + "\ninput1 = " + routeSine + "\n";

        for (int i = 2; i <= 8; ++i)
            settings += "input" + std::to_string (i) + " = sine:" + std::to_string (100 * i + 31) + ":0.05\n";

        return settings + "capture = " + captureFolder + "\n";
    }

    void liveEditBounds (benchmark::State& state)
    {
        auto const frames = (int)state.range (0);
        auto const mixers = (int)state.range (1);

        // In 1 x 64 the mixer kinds act on a mixer made for them; in 16 x 64
        // on the last of the session's own.
        OkariTest::LiveEditTargets targets;

        if (mixers > 1)
        {
            targets.mixer = (std::size_t)mixers - 1;
            targets.mixerMadeBefore = false;
        }

        auto const edit = OkariTest::liveEdits (targets)[(std::size_t)state.range (2)];
        state.SetLabel (edit.name);

        OkariTest::TempFolder capture;
        OkariTest::SimulatedInterfaceBench environment ("okari_bench_live_", OKARI_SIMULATED_INTERFACE,
                                                        interfaceSettings (frames, capture.get().string()));
        OkariTest::EditRoad road;

        if (! road.engine.initialize (OkariTest::makeLiveEditSession (mixers, channelsPerMixer))
            || ! OkariTest::SimulatedInterfaceBench::openDevice (road.engine, frames))
        {
            state.SkipWithError ("the simulated interface did not open");
            return;
        }

        road.wireRoad (OkariTest::pluginHooks);

        if (! OkariTest::runMessagesUntil ([&road]
                                           {
                             auto* meter = road.engine.getHardwareOutputMeter (0);
                             return meter != nullptr && meter->peakDb.load() > -12.0f; }))
        {
            state.SkipWithError ("the sine never reached output 1");
            return;
        }

        auto& dropouts = road.engine.getCallbackProcessor().getDropoutCounts();
        auto const pausedBefore = dropouts.pausedCallbacks.load();
        auto const overrunsBefore = dropouts.overrunCallbacks.load();
        std::int64_t edits = 0;
        int roundsDone = 0;
        double longestEditMs = 0.0;
        bool failed = false;

        // One undo step per edit, timed on the message thread.
        auto timed = [&] (const std::function<bool()>& step)
        {
            road.undoManager.beginNewTransaction();
            auto const start = std::chrono::steady_clock::now();
            failed = failed || ! step();
            longestEditMs = std::max (longestEditMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            ++edits;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        };

        auto execute = [&road] (const OkariTest::LiveEdit::Make& make)
        { return road.dispatcher->execute (make (road.tree, *road.session, road.undoManager)); };
        auto undo = [&road]
        { return road.undoManager.undo(); };
        auto redo = [&road]
        { return road.undoManager.redo(); };

        for (auto _ : state)
        {
            if (edit.before)
                timed ([&]
                       { return execute (edit.before); });

            auto const started = std::chrono::steady_clock::now();

            for (; roundsDone < rounds && ! failed; ++roundsDone)
            {
                if (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() > caseSeconds)
                    break;

                timed ([&]
                       { return execute (edit.make); });
                timed (undo);
                timed (redo);
                timed (undo);
            }

            if (edit.before)
                timed (undo);
        }

        if (failed || road.session->mixers.size() != (std::size_t)mixers
            || road.session->mixers[0]->channels.size() != (std::size_t)channelsPerMixer)
        {
            state.SkipWithError ("an edit, undo or redo failed or the session did not come back");
            return;
        }

        // The last edit's state mixed by a few blocks more.
        auto& runtime = road.engine.getRuntimeStateManager();
        auto const generation = runtime.getGeneration();
        OkariTest::runMessagesUntil ([&]
                                     { return runtime.getObservedGeneration() >= generation; });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        auto const handOvers = road.engine.getHandOverStats();
        auto const paused = dropouts.pausedCallbacks.load() - pausedBefore;
        auto const overruns = dropouts.overrunCallbacks.load() - overrunsBefore;
        road.closeRoad();

        TestSignal sine;
        std::string error;
        std::vector<float> output;

        if (! TestSignal::parse (routeSine, 48000.0, sine, error) || ! OutputCapture::read (capture.get().string(), 0, output))
        {
            state.SkipWithError ("output 1 was not captured");
            return;
        }

        auto const blocks = OkariTest::compareWithRoute (output, sine, frames);
        if (blocks.firstExact < 0)
        {
            state.SkipWithError ("output 1 never carried the sine exactly");
            return;
        }

        state.counters["rounds"] = roundsDone;
        state.counters["edits"] = (double)edits;
        state.counters["blocks"] = (double)(blocks.exactBlocks + blocks.missedBlocks);
        state.counters["missed"] = blocks.missedBlocks;
        state.counters["longest_miss_ms"] = blocks.longestMiss * frames / 48.0;
        state.counters["paused_blocks"] = (double)paused;
        state.counters["kept_out"] = (double)handOvers.takenWithAudioKeptOut;
        state.counters["handovers"] = (double)handOvers.count;
        state.counters["handover_wait_ms"] = handOvers.longestWaitMicroseconds / 1000.0;
        state.counters["longest_edit_ms"] = longestEditMs;
        state.counters["overruns"] = (double)overruns;
    }
} // namespace

static void boundsCases (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "frames", "mixers", "kind" });

    for (int frames : { 64, 256 })
        for (int mixers : { 1, 16 })
            for (int kind = 0; kind < 6; ++kind)
                b->Args ({ frames, mixers, kind });
}

BENCHMARK (liveEditBounds)->Apply (boundsCases)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    // --rounds and --case_seconds are this program's own; the rest go to the
    // benchmark library.
    std::vector<char*> args;

    for (int i = 0; i < argc; ++i)
    {
        if (i > 0 && std::strncmp (argv[i], "--rounds=", 9) == 0)
            rounds = std::max (1, std::atoi (argv[i] + 9));
        else if (i > 0 && std::strncmp (argv[i], "--case_seconds=", 15) == 0)
            caseSeconds = std::max (1.0, std::atof (argv[i] + 15));
        else
            args.push_back (argv[i]);
    }

    auto count = (int)args.size();
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&count, args.data());

    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

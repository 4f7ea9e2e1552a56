// Cost of one audio block as a fraction of the block period, for sessions of
// growing size, with the shared-memory block mapped and a driver keeping its
// rings moving. The callback is called directly, as the device thread calls it.

#include "support/CallbackRig.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace
{
    constexpr double sampleRate = 48000.0;

    double threadCpuSeconds()
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double)now.tv_sec + (double)now.tv_nsec * 1.0e-9;
    }

    void fillInputs (OkariTest::CallbackRig& rig)
    {
        for (std::size_t i = 0; i < rig.inputStorage.size(); ++i)
            for (std::size_t j = 0; j < rig.inputStorage[i].size(); ++j)
                rig.inputStorage[i][j] = 0.25f * std::sin (0.01f * (float)(j + 37 * i));
    }

    OkariTest::CallbackSessionShape shapeOf (const benchmark::State& benchState)
    {
        OkariTest::CallbackSessionShape shape;
        shape.mixers = (int)benchState.range (0);
        shape.channelsPerMixer = (int)benchState.range (1);
        shape.auxPerMixer = (int)benchState.range (2);
        shape.dawChannels = (int)benchState.range (3);
        return shape;
    }

    /** Past the 20 ms ramps, so every block costs what a steady one does. */
    void settle (OkariTest::CallbackRig& rig, int frames, int dawChannels)
    {
        for (int done = 0; done < 4800; done += frames)
        {
            rig.advanceDriverRings (frames, dawChannels);
            rig.run (frames);
        }
    }

    /** Arguments: mixers, channels per mixer, aux channels per mixer (the sends
        of every regular channel), DAW channels each way, frames per block. */
    void audioCallback (benchmark::State& benchState)
    {
        auto const shape = shapeOf (benchState);
        auto const frames = (int)benchState.range (4);

        OkariTest::CallbackRig rig (OkariTest::makeCallbackSession (shape), frames);

        if (! rig.ipcReady || rig.driverView == nullptr)
        {
            benchState.SkipWithError ("shared-memory block not available");
            return;
        }

        fillInputs (rig);

        settle (rig, frames, shape.dawChannels);

        auto const errorsBefore = rig.state().errorCount.load();
        double worstSeconds = 0.0;
        double cpuSeconds = 0.0;

        for (auto _ : benchState)
        {
            benchState.PauseTiming();
            rig.advanceDriverRings (frames, shape.dawChannels);
            benchState.ResumeTiming();

            auto const cpuStart = threadCpuSeconds();
            auto const start = std::chrono::steady_clock::now();
            rig.run (frames);
            auto const seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            cpuSeconds += threadCpuSeconds() - cpuStart;
            worstSeconds = std::max (worstSeconds, seconds);
        }

        if (rig.state().errorCount.load() != errorsBefore)
            benchState.SkipWithError ("blocks or mixers were lost");

        // Mean CPU time of a block, and the longest wall-clock block, over
        // the block period.
        auto const period = frames / sampleRate;
        benchState.counters["block_fraction"] = cpuSeconds / (double)benchState.iterations() / period;
        benchState.counters["worst_fraction"] = worstSeconds / period;
        benchState.counters["channels"] = shape.mixers * shape.channelsPerMixer;
    }

    /** One steady block with the driver's ring movement; kept out of line so
        that callgrind can count exactly these instructions (see the README). */
    [[gnu::noinline]] void runMeasuredBlock (OkariTest::CallbackRig& rig, int frames, int dawChannels)
    {
        rig.advanceDriverRings (frames, dawChannels);
        rig.run (frames);
    }

    /** A fixed number of steady blocks of one configuration, for counting
        instructions per block under callgrind. */
    void audioCallbackFixedBlocks (benchmark::State& benchState)
    {
        auto const shape = shapeOf (benchState);
        auto const frames = (int)benchState.range (4);
        OkariTest::CallbackRig rig (OkariTest::makeCallbackSession (shape), frames);
        fillInputs (rig);
        settle (rig, frames, shape.dawChannels);

        for (auto _ : benchState)
            runMeasuredBlock (rig, frames, shape.dawChannels);
    }

    void growingSessions (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "mixers", "channels", "aux", "daw", "frames" });

        // Small, medium and the largest session at every block size.
        for (auto frames : { 64, 256, 512 })
        {
            b->Args ({ 1, 8, 0, 0, frames });
            b->Args ({ 4, 32, 2, 8, frames });
            b->Args ({ 16, 64, 8, 256, frames });
        }

        // One dimension at a time around the medium session.
        b->Args ({ 16, 32, 2, 8, 256 });
        b->Args ({ 4, 8, 2, 8, 256 });
        b->Args ({ 4, 64, 2, 8, 256 });
        b->Args ({ 4, 32, 0, 8, 256 });
        b->Args ({ 4, 32, 8, 8, 256 });
        b->Args ({ 4, 32, 2, 0, 256 });
        b->Args ({ 4, 32, 2, 256, 256 });
    }
} // namespace

BENCHMARK (audioCallback)->Apply (growingSessions)->Unit (benchmark::kMicrosecond);
BENCHMARK (audioCallbackFixedBlocks)
    ->ArgNames ({ "mixers", "channels", "aux", "daw", "frames" })
    ->Args ({ 16, 64, 8, 256, 64 })
    ->Iterations (200)
    ->Unit (benchmark::kMicrosecond);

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

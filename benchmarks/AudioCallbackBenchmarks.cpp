// Cost of one audio block as a fraction of the block period, for sessions of
// growing size, with the shared-memory block mapped and a driver keeping its
// rings moving. The callback is called directly, as the device thread calls it.
// Next to it runs a reference kernel doing only the block's irreducible
// arithmetic, and the program ends with a table of instructions per block of
// both, counted by callgrind when valgrind is installed.

#include "ReferenceKernel.h"
#include "support/CallbackRig.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        that callgrind can count exactly these instructions (see docs/benchmarks.md). */
    [[gnu::noinline]] void runMeasuredBlock (OkariTest::CallbackRig& rig, int frames, int dawChannels)
    {
        rig.advanceDriverRings (frames, dawChannels);
        rig.run (frames);
    }

    /** The reference kernel's block, with the same ring movement as the
        callback's measured block. */
    [[gnu::noinline]] void runReferenceBlock (OkariTest::CallbackRig& rig, OkariBench::ReferenceKernel& kernel,
                                              int frames, int dawChannels)
    {
        rig.advanceDriverRings (frames, dawChannels);
        kernel.process (rig.ipc, frames);
    }

    /** The reference kernel with the callback's rig around it, for its
        shared-memory rings and hardware inputs. */
    struct ReferenceRig
    {
        ReferenceRig (const OkariTest::CallbackSessionShape& shape, int frames)
            : rig (OkariTest::makeCallbackSession (shape), frames)
            , kernel (shape, frames, rig.inputs.data(), OkariTest::CallbackRig::numHardwareChannels)
        {
            fillInputs (rig);

            // Not through runReferenceBlock, whose instructions alone are counted.
            for (int done = 0; done < 4800; done += frames)
            {
                rig.advanceDriverRings (frames, shape.dawChannels);
                kernel.process (rig.ipc, frames);
            }
        }

        OkariTest::CallbackRig rig;
        OkariBench::ReferenceKernel kernel;
    };

    /** The reference kernel's cost, as audioCallback measures the callback's. */
    void referenceKernel (benchmark::State& benchState)
    {
        auto const shape = shapeOf (benchState);
        auto const frames = (int)benchState.range (4);
        ReferenceRig reference (shape, frames);
        double cpuSeconds = 0.0;

        for (auto _ : benchState)
        {
            benchState.PauseTiming();
            reference.rig.advanceDriverRings (frames, shape.dawChannels);
            benchState.ResumeTiming();

            auto const cpuStart = threadCpuSeconds();
            reference.kernel.process (reference.rig.ipc, frames);
            cpuSeconds += threadCpuSeconds() - cpuStart;
        }

        benchmark::DoNotOptimize (reference.kernel.checksum());
        benchState.counters["block_fraction"] = cpuSeconds / (double)benchState.iterations() / (frames / sampleRate);
    }

    /** Blocks per configuration counted under callgrind. */
    constexpr int countedBlocks = 20;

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

    void referenceKernelFixedBlocks (benchmark::State& benchState)
    {
        auto const shape = shapeOf (benchState);
        auto const frames = (int)benchState.range (4);
        ReferenceRig reference (shape, frames);

        for (auto _ : benchState)
            runReferenceBlock (reference.rig, reference.kernel, frames, shape.dawChannels);

        benchmark::DoNotOptimize (reference.kernel.checksum());
    }

    /** Small (1 × 8), typical (4 × 32, 2 sends, 8 DAW channels) and the
        largest session at every block size. */
    struct TableShape
    {
        OkariTest::CallbackSessionShape shape;
        int frames;
    };

    std::vector<TableShape> tableShapes()
    {
        std::vector<TableShape> shapes;

        for (auto frames : { 64, 256, 512 })
        {
            shapes.push_back ({ { 1, 8, 0, 0 }, frames });
            shapes.push_back ({ { 4, 32, 2, 8 }, frames });
            shapes.push_back ({ { 16, 64, 8, 256 }, frames });
        }

        return shapes;
    }

    void tableSessions (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "mixers", "channels", "aux", "daw", "frames" });

        for (auto const& entry : tableShapes())
            b->Args ({ entry.shape.mixers, entry.shape.channelsPerMixer, entry.shape.auxPerMixer,
                       entry.shape.dawChannels, entry.frames });
    }

    void growingSessions (benchmark::internal::Benchmark* b)
    {
        tableSessions (b);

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
BENCHMARK (referenceKernel)->Apply (tableSessions)->Unit (benchmark::kMicrosecond);
BENCHMARK (audioCallbackFixedBlocks)->Apply (growingSessions)->Iterations (countedBlocks)->Unit (benchmark::kMicrosecond);
BENCHMARK (referenceKernelFixedBlocks)->Apply (growingSessions)->Iterations (countedBlocks)->Unit (benchmark::kMicrosecond);

namespace
{
    std::string benchmarkName (const char* function, const TableShape& entry)
    {
        auto const& s = entry.shape;
        return std::string (function) + "/mixers:" + std::to_string (s.mixers) + "/channels:"
               + std::to_string (s.channelsPerMixer) + "/aux:" + std::to_string (s.auxPerMixer) + "/daw:"
               + std::to_string (s.dawChannels) + "/frames:" + std::to_string (entry.frames)
               + "/iterations:" + std::to_string (countedBlocks);
    }

    /** Instructions per block of one fixed-block benchmark under callgrind,
        counted only inside its measured function; negative on failure. */
    double callgrindInstructionsPerBlock (const juce::File& self, const char* function, const char* measured,
                                          const TableShape& entry)
    {
        auto const out = juce::File::createTempFile (".callgrind");
        juce::StringArray command { "valgrind",
                                    "--tool=callgrind",
                                    "--callgrind-out-file=" + out.getFullPathName(),
                                    juce::String ("--toggle-collect=*") + measured + "*",
                                    self.getFullPathName(),
                                    "--benchmark_filter=^" + juce::String (benchmarkName (function, entry)) + "$" };
        juce::ChildProcess child;

        if (! child.start (command, 0))
            return -1.0;

        child.waitForProcessToFinish (-1);
        double perBlock = -1.0;
        juce::StringArray lines;
        out.readLines (lines);

        for (auto const& line : lines)
            if (line.startsWith ("totals:") || line.startsWith ("summary:"))
                perBlock = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / (double)countedBlocks;

        out.deleteFile();
        return perBlock;
    }

    /** The user-space instruction counter of this thread, where the kernel
        allows it. */
    class InstructionCounter
    {
    public:
        InstructionCounter()
        {
            perf_event_attr attr{};
            attr.type = PERF_TYPE_HARDWARE;
            attr.size = sizeof (attr);
            attr.config = PERF_COUNT_HW_INSTRUCTIONS;
            attr.exclude_kernel = 1;
            attr.exclude_hv = 1;
            fd = (int)syscall (SYS_perf_event_open, &attr, 0, -1, -1, 0);
        }

        ~InstructionCounter()
        {
            if (fd >= 0)
                close (fd);
        }

        bool usable() const noexcept { return fd >= 0; }

        long long read() const noexcept
        {
            long long value = 0;
            return fd >= 0 && ::read (fd, &value, sizeof (value)) == (ssize_t)sizeof (value) ? value : -1;
        }

    private:
        int fd = -1;
    };

    /** Without valgrind: the processor's instruction counter, or the thread's
        CPU time in nanoseconds where that is not available either. */
    template <typename Block>
    double ownCountPerBlock (const InstructionCounter& counter, Block&& block)
    {
        auto const before = counter.usable() ? (double)counter.read() : threadCpuSeconds() * 1.0e9;

        for (int i = 0; i < countedBlocks; ++i)
            block();

        auto const after = counter.usable() ? (double)counter.read() : threadCpuSeconds() * 1.0e9;
        return (after - before) / countedBlocks;
    }

    void printInstructionTable()
    {
        auto const self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        auto const haveValgrind = juce::File ("/usr/bin/valgrind").existsAsFile()
                                  || juce::File ("/usr/local/bin/valgrind").existsAsFile();
        InstructionCounter counter;
        auto const unit = haveValgrind ? "instructions per block (callgrind)"
                          : counter.usable() ? "instructions per block (instruction counter)"
                                             : "CPU ns per block (no instruction counter)";

        std::printf ("\nCallback against the reference kernel, %s:\n", unit);
        std::printf ("%-28s %14s %14s %7s\n", "mixers x channels/aux/daw", "callback", "reference", "ratio");

        for (auto const& entry : tableShapes())
        {
            double callback = -1.0, reference = -1.0;

            if (haveValgrind)
            {
                callback = callgrindInstructionsPerBlock (self, "audioCallbackFixedBlocks", "runMeasuredBlock", entry);
                reference = callgrindInstructionsPerBlock (self, "referenceKernelFixedBlocks", "runReferenceBlock", entry);
            }
            else
            {
                {
                    OkariTest::CallbackRig rig (OkariTest::makeCallbackSession (entry.shape), entry.frames);
                    fillInputs (rig);
                    settle (rig, entry.frames, entry.shape.dawChannels);
                    callback = ownCountPerBlock (counter, [&] { runMeasuredBlock (rig, entry.frames, entry.shape.dawChannels); });
                }

                ReferenceRig ref (entry.shape, entry.frames);
                reference = ownCountPerBlock (counter, [&]
                                              { runReferenceBlock (ref.rig, ref.kernel, entry.frames, entry.shape.dawChannels); });
                benchmark::DoNotOptimize (ref.kernel.checksum());
            }

            auto const& s = entry.shape;
            auto const label = std::to_string (s.mixers) + " x " + std::to_string (s.channelsPerMixer) + "/"
                               + std::to_string (s.auxPerMixer) + "/" + std::to_string (s.dawChannels) + ", "
                               + std::to_string (entry.frames) + " frames";

            if (callback > 0.0 && reference > 0.0)
                std::printf ("%-28s %14.0f %14.0f %7.2f\n", label.c_str(), callback, reference, callback / reference);
            else
                std::printf ("%-28s %14s %14s %7s\n", label.c_str(), "failed", "failed", "-");

            std::fflush (stdout);
        }
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // --instruction_table=only|no: just the table, or no table. A run that
    // selects benchmarks prints no table unless asked to.
    std::string table = "yes";
    std::vector<char*> args;

    for (int i = 0; i < argc; ++i)
        if (std::strncmp (argv[i], "--benchmark_filter=", 19) == 0)
            table = "no";

    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--instruction_table=", 20) == 0)
            table = argv[i] + 20;
        else
            args.push_back (argv[i]);
    }

    auto count = (int)args.size();
    benchmark::Initialize (&count, args.data());

    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    if (table != "only")
        benchmark::RunSpecifiedBenchmarks();

    benchmark::Shutdown();

    if (table != "no")
        printInstructionTable();

    return 0;
}

// Whether the DAW road keeps time through stalls: the console's own IPC
// manager on a thread of its own playing the audio device's clock (48 kHz, 8
// DAW Sends and 8 DAW Returns, a callback every period), and Okari_Driver
// loaded as a DAW loads it, by its registry entry, for a host in this process.
// Callback k reads the DAW Returns, then publishes block k with every sample
// of every DAW Send holding k, in the order of the real audio callback. The
// host's switch j notes what its inputs hold and plays j on every output.
//
// A console stall sleeps inside a callback and then catches up the periods it
// missed back to back, as an interface's buffer absorbs a short stall; a host
// stall sleeps inside a buffer switch. --stall=both alternates the two.
//
//   okari_bench_daw_road_on_time [--stall=console|host|both] [--frames=256|64] [--runs=12] [--stalls=10]
//                                [--stall-ms=150] [--blocks-between-stalls=200]
//
// On time, a block keeps one offset to where it is heard: block minus switch
// on the DAW Send side, callback minus host block on the DAW Return side. A
// run's most common offset is taken as on time; every block heard at another
// one is counted with its distance, and the silence inside the stream. Beside
// them, the counts the console and the block keep, to see whether every gap
// was counted. Runs in a temporary registry and block namespace of its own.

#include "support/TempFolder.h"

#include "engine/IPCManager.h"
#include "ipc/IPCBlockMapping.h"
#include "platform/Com.h"
#include "platform/Module.h"
#include "platform/Threads.h"
#include "tools/TestHost/HostDriverList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int channels = 8;

    enum class StallSide
    {
        console,
        host,
        both
    };

    struct Options
    {
        StallSide stall = StallSide::console;
        int frames = 256;
        int runs = 12;
        int stalls = 10;
        int stallMs = 150;
        int blocksBetweenStalls = 200;
    };

    /** A run's stalls, as the console's callback or the host's switch they
        fall in, both counted from the host's start. */
    struct Plan
    {
        std::vector<std::uint64_t> consoleStalls;
        std::vector<std::uint64_t> hostStalls;
        std::uint64_t blocks = 0; // the console's callbacks from the host's start to the end
    };

    /** What one block held: its first channel's first sample, and whether
        every channel held that one value throughout. */
    struct Heard
    {
        float value = 0.0f;
        bool inStep = true;
    };

    struct ConsoleRead
    {
        std::uint64_t block = 0; // the block the callback published
        Heard heard;
    };

    /** A stream's timing against its most common offset. */
    struct Timing
    {
        std::uint64_t blocks = 0;
        std::uint64_t heard = 0;
        std::int64_t onTime = 0;
        std::uint64_t atOnTime = 0;
        std::uint64_t above = 0, below = 0, silent = 0, outOfStep = 0;
        std::int64_t furthestAbove = 0, furthestBelow = 0;
    };

    /** The counts the console and the block keep themselves. */
    struct SystemCounts
    {
        std::uint64_t lateSwitches = 0, earlyReads = 0, droppedReturns = 0, refusedSends = 0;
        std::uint64_t lostSends = 0, lostReturns = 0;
    };

    /** Callbacks the machine put off by more than a period, outside the
        catch-up after a planned stall: what the road met beside the plan. */
    struct PutOff
    {
        std::uint64_t wakes = 0;
        std::chrono::nanoseconds longest{};
        bool behind = false;
        bool plannedCatchUp = false;

        void note (std::chrono::nanoseconds lateness, std::chrono::nanoseconds period)
        {
            auto const late = lateness > period;

            if (! late)
                plannedCatchUp = false;
            else if (! plannedCatchUp)
            {
                wakes += behind ? 0 : 1;
                longest = std::max (longest, lateness);
            }

            behind = late;
        }
    };

    struct RunFigures
    {
        Timing sends, returns;
        SystemCounts counts;
        PutOff putOff;
    };

    std::chrono::nanoseconds periodOf (int frames)
    {
        return std::chrono::nanoseconds (1000000000LL * frames / sampleRate);
    }

    std::uint64_t blocksIn (int milliseconds, int frames)
    {
        return (static_cast<std::uint64_t> (milliseconds) * sampleRate / 1000 + static_cast<std::uint64_t> (frames) - 1)
               / static_cast<std::uint64_t> (frames);
    }

    Plan planStalls (const Options& options, int run)
    {
        std::mt19937 random (static_cast<unsigned> (run));
        auto const between = static_cast<std::uint64_t> (options.blocksBetweenStalls);
        // The stall's own blocks come on top, so the stream is on time for the
        // whole gap after a catch-up.
        auto const gap = [&]
        { return blocksIn (options.stallMs, options.frames) + between + random() % (between / 2 + 1); };

        Plan plan;
        std::uint64_t at = 0;

        for (int i = 0; i < options.stalls; ++i)
        {
            at += gap();
            auto const onConsole = options.stall == StallSide::console || (options.stall == StallSide::both && i % 2 == 0);
            (onConsole ? plan.consoleStalls : plan.hostStalls).push_back (at);
        }

        plan.blocks = at + gap();
        return plan;
    }

    bool holdsOneValue (const float* buffer, int n)
    {
        return std::all_of (buffer, buffer + n, [&] (float v)
                            { return v == buffer[0]; });
    }

    /** Adds one channel's buffer to what its block held. */
    void hearChannel (Heard& heard, bool firstChannel, const float* buffer, int n)
    {
        if (firstChannel)
            heard.value = buffer[0];

        heard.inStep = heard.inStep && buffer[0] == heard.value && holdsOneValue (buffer, n);
    }

    /** The host: ASIO callbacks carry no context, so one for the process. */
    struct Host
    {
        std::vector<ASIOBufferInfo> infos;
        int frames = 256;
        std::atomic<std::uint64_t> switches{ 0 };
        std::vector<Heard> heard; // switch j at j - 1, sized before the stream
        std::vector<std::uint64_t> stallsAt;
        std::size_t nextStall = 0;
        int stallMs = 0;
    };

    Host host;

    void hostSwitch (LONG index, ASIOBool)
    {
        auto const j = host.switches.load() + 1;
        Heard heard;
        auto firstInput = true;

        for (auto const& info : host.infos)
        {
            auto* const buffer = static_cast<float*> (info.buffers[index]);

            if (info.isInput == ASIOTrue)
            {
                hearChannel (heard, firstInput, buffer, host.frames);
                firstInput = false;
            }
            else
            {
                std::fill (buffer, buffer + host.frames, static_cast<float> (j));
            }
        }

        if (j <= host.heard.size())
            host.heard[j - 1] = heard;

        // After the block is made, as a DAW's overlong processing would.
        if (host.nextStall < host.stallsAt.size() && j >= host.stallsAt[host.nextStall])
        {
            ++host.nextStall;
            std::this_thread::sleep_for (std::chrono::milliseconds (host.stallMs));
        }

        host.switches.store (j);
    }

    ASIOCallbacks callbacks{ hostSwitch, nullptr, nullptr, nullptr };

    struct DawBuffers
    {
        std::vector<std::vector<float>> sends, returns;
        std::vector<const float*> sendPointers;
        std::vector<float*> returnPointers;

        explicit DawBuffers (int frames)
            : sends (channels, std::vector<float> (static_cast<std::size_t> (frames)))
            , returns (channels, std::vector<float> (static_cast<std::size_t> (frames)))
        {
            for (int c = 0; c < channels; ++c)
            {
                sendPointers.push_back (sends[static_cast<std::size_t> (c)].data());
                returnPointers.push_back (returns[static_cast<std::size_t> (c)].data());
            }
        }
    };

    struct ConsoleRun
    {
        IPCManager& manager;
        const IPCSharedMemory& block;
        const Options& options;
        const Plan& plan;
        std::atomic<bool> hostStreams{ false };
        std::atomic<bool> stopping{ false };
        std::vector<ConsoleRead> reads{}; // callback i of the stream at i - 1, sized before the stream
        std::uint64_t made = 0;
        PutOff putOff{};
    };

    /** One device callback, in the real callback's order: the DAW Returns
        read, then block k published. A stall falls where a mix would take long. */
    ConsoleRead consoleCallback (ConsoleRun& run, DawBuffers& daw, int stallMs)
    {
        auto const n = run.options.frames;
        ConsoleRead read{ run.block.loadBlockSequence() + 1, {} };
        run.manager.readDawReturns (daw.returnPointers.data(), channels, n);

        for (int c = 0; c < channels; ++c)
            hearChannel (read.heard, c == 0, daw.returnPointers[static_cast<std::size_t> (c)], n);

        if (stallMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (stallMs));

        for (auto& send : daw.sends)
            std::fill (send.begin(), send.end(), static_cast<float> (read.block));

        run.manager.writeDawSends (daw.sendPointers.data(), channels, n);
        run.manager.incrementHeartbeat();
        run.manager.incrementBlockSequence();
        return read;
    }

    /** The device's clock: a callback at every period's deadline; one that
        comes late is followed by the missed ones back to back. */
    void playConsole (ConsoleRun& run)
    {
        // As the simulated interface's real-time clock runs.
        SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        DawBuffers daw (run.options.frames);
        auto const period = periodOf (run.options.frames);
        auto deadline = std::chrono::steady_clock::now();
        std::size_t nextStall = 0;

        while (! run.stopping.load() && run.made < run.plan.blocks)
        {
            auto const streaming = run.hostStreams.load();
            auto const stall = streaming && nextStall < run.plan.consoleStalls.size() && run.made + 1 >= run.plan.consoleStalls[nextStall];

            if (streaming)
                run.putOff.note (std::chrono::steady_clock::now() - deadline, period);

            auto const read = consoleCallback (run, daw, stall ? run.options.stallMs : 0);

            if (stall)
            {
                ++nextStall;
                run.putOff.plannedCatchUp = true;
            }

            if (streaming)
                run.reads[run.made++] = read;

            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    }

    /** offsets[i] is block i's offset, none for silence. Silence before the
        first heard block and after the last is the stream starting and ending. */
    Timing judgeTiming (const std::vector<std::optional<std::int64_t>>& offsets)
    {
        Timing timing;
        timing.blocks = offsets.size();
        std::map<std::int64_t, std::uint64_t> counts;

        for (auto const& offset : offsets)
            if (offset.has_value())
                ++counts[*offset];

        if (counts.empty())
            return timing;

        auto const mode = std::max_element (counts.begin(), counts.end(), [] (auto const& a, auto const& b)
                                            { return a.second < b.second; });
        timing.onTime = mode->first;
        timing.atOnTime = mode->second;

        auto const heard = [] (auto const& offset)
        { return offset.has_value(); };
        auto const first = std::find_if (offsets.begin(), offsets.end(), heard);
        auto const last = std::find_if (offsets.rbegin(), offsets.rend(), heard).base();

        for (auto i = first; i != last; ++i)
        {
            if (! i->has_value())
            {
                ++timing.silent;
                continue;
            }

            ++timing.heard;
            auto const distance = **i - timing.onTime;

            if (distance > 0)
            {
                ++timing.above;
                timing.furthestAbove = std::max (timing.furthestAbove, distance);
            }
            else if (distance < 0)
            {
                ++timing.below;
                timing.furthestBelow = std::max (timing.furthestBelow, -distance);
            }
        }

        return timing;
    }

    std::optional<std::int64_t> offsetOf (const Heard& heard, std::int64_t position, bool valueFirst)
    {
        if (heard.value == 0.0f)
            return std::nullopt;

        auto const value = static_cast<std::int64_t> (std::llround (heard.value));
        return valueFirst ? value - position : position - value;
    }

    /** Switch j received block r: r - j. Above on time, the block was due at a later switch. */
    Timing judgeSends (std::uint64_t switches)
    {
        std::vector<std::optional<std::int64_t>> offsets;
        std::uint64_t outOfStep = 0;

        for (std::uint64_t j = 1; j <= std::min<std::uint64_t> (switches, host.heard.size()); ++j)
        {
            auto const& heard = host.heard[j - 1];
            offsets.push_back (offsetOf (heard, static_cast<std::int64_t> (j), true));
            outOfStep += heard.inStep ? 0 : 1;
        }

        auto timing = judgeTiming (offsets);
        timing.outOfStep = outOfStep;
        return timing;
    }

    /** Callback k heard host block v: k - v. Above on time, a stale block. */
    Timing judgeReturns (const ConsoleRun& run)
    {
        std::vector<std::optional<std::int64_t>> offsets;
        std::uint64_t outOfStep = 0;

        for (std::uint64_t i = 0; i < run.made; ++i)
        {
            auto const& read = run.reads[i];
            offsets.push_back (offsetOf (read.heard, static_cast<std::int64_t> (read.block), false));
            outOfStep += read.heard.inStep ? 0 : 1;
        }

        auto timing = judgeTiming (offsets);
        timing.outOfStep = outOfStep;
        return timing;
    }

    SystemCounts countsOf (IPCManager& console, const IPCSharedMemory& block)
    {
        return { console.updateLateSwitches(), console.getEarlyReturnReads(), console.getDroppedReturnBlocks(),
                 block.inputRings[0].refusedWrites.load(), console.getLostSendBlocks(), console.getLostReturnBlocks() };
    }

    SystemCounts countsSince (const SystemCounts& before, const SystemCounts& after)
    {
        return { after.lateSwitches - before.lateSwitches, after.earlyReads - before.earlyReads, after.droppedReturns - before.droppedReturns,
                 after.refusedSends - before.refusedSends, after.lostSends - before.lostSends, after.lostReturns - before.lostReturns };
    }

    IASIO* openDriver()
    {
        IASIO* driver = nullptr;

        for (auto const& entry : HostDriverList::enumerate())
            if (entry.name == "Okari Console" && HostDriverList::create (entry.classId, &driver) != S_OK)
                driver = nullptr;

        if (driver != nullptr && driver->init (nullptr) != ASIOTrue)
            HostDriverList::release (driver);

        return driver;
    }

    void prepareHost (const Options& options, const Plan& plan)
    {
        host.infos.clear();

        for (int c = 0; c < channels; ++c)
            host.infos.push_back ({ ASIOTrue, c, { nullptr, nullptr } });

        for (int c = 0; c < channels; ++c)
            host.infos.push_back ({ ASIOFalse, c, { nullptr, nullptr } });

        host.frames = options.frames;
        host.switches = 0;
        // A switch or two more than the console's callbacks: the driver starts before they are counted.
        host.heard.assign (plan.blocks + 64, Heard{});
        host.stallsAt = plan.hostStalls;
        host.nextStall = 0;
        host.stallMs = options.stallMs;
    }

    /** Once the console stops, the driver makes no more switches after the
        ones it still owes. */
    void waitForHostToSettle()
    {
        auto seen = host.switches.load();

        for (int i = 0; i < 100; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            auto const now = host.switches.load();

            if (now == seen)
                return;

            seen = now;
        }
    }

    std::optional<RunFigures> streamOnce (const Options& options, const Plan& plan, IPCManager& console, IPCSharedMemory& block)
    {
        ConsoleRun run{ console, block, options, plan };
        run.reads.resize (plan.blocks);
        std::thread consoleThread ([&]
                                   { playConsole (run); });

        auto const stopConsole = [&]
        {
            run.stopping = true;
            consoleThread.join();
        };

        auto* driver = openDriver();

        if (driver == nullptr)
        {
            std::fprintf (stderr, "the driver could not be opened\n");
            stopConsole();
            return std::nullopt;
        }

        prepareHost (options, plan);

        if (driver->createBuffers (host.infos.data(), static_cast<LONG> (host.infos.size()), options.frames, &callbacks) != ASE_OK
            || driver->start() != ASE_OK)
        {
            std::fprintf (stderr, "the driver refused the stream\n");
            stopConsole();
            HostDriverList::release (driver);
            return std::nullopt;
        }

        auto const before = countsOf (console, block);
        run.hostStreams = true;
        consoleThread.join();
        waitForHostToSettle();

        driver->stop();
        driver->disposeBuffers();
        HostDriverList::release (driver);

        RunFigures figures;
        figures.sends = judgeSends (host.switches.load());
        figures.returns = judgeReturns (run);
        figures.counts = countsSince (before, countsOf (console, block));
        figures.putOff = run.putOff;
        return figures;
    }

    std::optional<RunFigures> runOnce (const Options& options, int run)
    {
        ::setenv ("OKARI_SHM_PREFIX", ("okari_bench_on_time_" + std::to_string (::getpid()) + "_" + std::to_string (run) + "_").c_str(), 1);

        IPCManager console;

        if (! console.initialize (sampleRate, options.frames, channels, channels, 0, 0))
        {
            std::fprintf (stderr, "the console's block could not be made\n");
            return std::nullopt;
        }

        console.setServerReady (true);
        HANDLE mapping = IPCBlockMapping::openMapping();
        IPCSharedMemory* block = mapping != nullptr ? IPCBlockMapping::mapWholeBlock (mapping) : nullptr;
        std::optional<RunFigures> figures;

        if (block != nullptr)
            figures = streamOnce (options, planStalls (options, run), console, *block);
        else
            std::fprintf (stderr, "the console's block could not be mapped\n");

        IPCBlockMapping::release (block, mapping);
        console.setServerReady (false);
        console.shutdown();
        return figures;
    }

    std::string number (std::uint64_t value)
    {
        return std::to_string (value);
    }

    /** "12 (22)": how many, and the furthest distance in blocks. */
    std::string countAndFurthest (std::uint64_t count, std::int64_t furthest)
    {
        return count == 0 ? "0" : number (count) + " (" + std::to_string (furthest) + ")";
    }

    std::string onTimeShare (const Timing& timing)
    {
        char share[32];
        std::snprintf (share, sizeof (share), "%.1f", timing.heard > 0 ? 100.0 * static_cast<double> (timing.atOnTime) / static_cast<double> (timing.heard) : 0.0);
        return std::to_string (timing.onTime) + " (" + share + " %)";
    }

    std::string putOffText (const PutOff& putOff)
    {
        char longest[32];
        std::snprintf (longest, sizeof (longest), "%.1f ms", static_cast<double> (putOff.longest.count()) / 1.0e6);
        return putOff.wakes == 0 ? "0" : number (putOff.wakes) + " (" + longest + ")";
    }

    void printHeader()
    {
        std::printf ("| Run | Switches | Send offset (on time) | Sends early (furthest) | Sends late (furthest) | Silent switches "
                     "| Reads | Return latency (on time) | Stale reads (oldest) | Reads too new (furthest) | Silent reads "
                     "| Switches out of step | Reads out of step | Late switches | Early reads | Dropped returns | Refused sends "
                     "| Lost sends | Lost returns | Console put off (longest) |\n");
        std::printf ("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    }

    void printRow (const std::string& label, const RunFigures& f, const std::string& sendOffset, const std::string& returnLatency)
    {
        std::printf ("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", label.c_str(),
                     number (f.sends.blocks).c_str(), sendOffset.c_str(), countAndFurthest (f.sends.above, f.sends.furthestAbove).c_str(),
                     countAndFurthest (f.sends.below, f.sends.furthestBelow).c_str(), number (f.sends.silent).c_str(),
                     number (f.returns.blocks).c_str(), returnLatency.c_str(),
                     countAndFurthest (f.returns.above, f.returns.furthestAbove).c_str(),
                     countAndFurthest (f.returns.below, f.returns.furthestBelow).c_str(), number (f.returns.silent).c_str(),
                     number (f.sends.outOfStep).c_str(), number (f.returns.outOfStep).c_str(), number (f.counts.lateSwitches).c_str(),
                     number (f.counts.earlyReads).c_str(), number (f.counts.droppedReturns).c_str(), number (f.counts.refusedSends).c_str(),
                     number (f.counts.lostSends).c_str(), number (f.counts.lostReturns).c_str(), putOffText (f.putOff).c_str());
        std::fflush (stdout);
    }

    void addTiming (Timing& total, const Timing& t)
    {
        total.blocks += t.blocks;
        total.heard += t.heard;
        total.above += t.above;
        total.below += t.below;
        total.silent += t.silent;
        total.outOfStep += t.outOfStep;
        total.furthestAbove = std::max (total.furthestAbove, t.furthestAbove);
        total.furthestBelow = std::max (total.furthestBelow, t.furthestBelow);
    }

    void addRun (RunFigures& total, const RunFigures& f)
    {
        addTiming (total.sends, f.sends);
        addTiming (total.returns, f.returns);
        total.counts.lateSwitches += f.counts.lateSwitches;
        total.counts.earlyReads += f.counts.earlyReads;
        total.counts.droppedReturns += f.counts.droppedReturns;
        total.counts.refusedSends += f.counts.refusedSends;
        total.counts.lostSends += f.counts.lostSends;
        total.counts.lostReturns += f.counts.lostReturns;
        total.putOff.wakes += f.putOff.wakes;
        total.putOff.longest = std::max (total.putOff.longest, f.putOff.longest);
    }

    /** The on-time offsets the runs took, "2" or "1 – 2". */
    std::string rangeOf (const std::vector<std::int64_t>& values)
    {
        if (values.empty())
            return "-";

        auto const [low, high] = std::minmax_element (values.begin(), values.end());
        return *low == *high ? std::to_string (*low) : std::to_string (*low) + " – " + std::to_string (*high);
    }

    int optionValue (const std::string& argument, const char* name, int fallback)
    {
        auto const prefix = std::string ("--") + name + "=";
        return argument.rfind (prefix, 0) == 0 ? std::atoi (argument.c_str() + prefix.size()) : fallback;
    }

    StallSide stallOption (const std::string& argument, StallSide fallback)
    {
        if (argument == "--stall=console")
            return StallSide::console;

        if (argument == "--stall=host")
            return StallSide::host;

        if (argument == "--stall=both")
            return StallSide::both;

        return fallback;
    }

    const char* nameOf (StallSide side)
    {
        if (side == StallSide::both)
            return "console and host in turn";

        return side == StallSide::console ? "console" : "host";
    }

    /** Registered as a DAW's installer registers it. */
    HMODULE registerDriver()
    {
        auto* const library = LoadLibraryA (OKARI_DRIVER_LIBRARY);
        auto const registerServer = library != nullptr ? reinterpret_cast<HRESULT (*)()> (reinterpret_cast<void (*)()> (GetProcAddress (library, "DllRegisterServer")))
                                                       : nullptr;

        if (registerServer == nullptr || registerServer() != S_OK)
            return nullptr;

        return library;
    }
} // namespace

int main (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        options.stall = stallOption (argument, options.stall);
        options.frames = std::clamp (optionValue (argument, "frames", options.frames), 1, 2048);
        options.runs = std::max (optionValue (argument, "runs", options.runs), 1);
        options.stalls = std::max (optionValue (argument, "stalls", options.stalls), 0);
        options.stallMs = std::max (optionValue (argument, "stall-ms", options.stallMs), 0);
        options.blocksBetweenStalls = std::max (optionValue (argument, "blocks-between-stalls", options.blocksBetweenStalls), 1);
    }

    OkariTest::TempFolder folder;
    ::setenv ("OKARI_REGISTRY_ROOT", (folder.get() / "registry").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (folder.get() / "config").c_str(), 1);
    ::setenv ("HOME", (folder.get() / "home").c_str(), 1);

    auto* const library = registerDriver();

    if (library == nullptr)
    {
        std::fprintf (stderr, "Okari_Driver could not be registered\n");
        return 1;
    }

    std::printf ("%d DAW Sends and %d DAW Returns at %d Hz, %d frames; stalls of %d ms on the %s side, %d a run, "
                 "%d to %d blocks apart after each stall's own\n\n",
                 channels, channels, sampleRate, options.frames, options.stallMs, nameOf (options.stall), options.stalls,
                 options.blocksBetweenStalls, options.blocksBetweenStalls + options.blocksBetweenStalls / 2);
    printHeader();

    RunFigures total;
    std::vector<std::int64_t> sendOffsets, returnLatencies;
    int failed = 0;

    for (int run = 1; run <= options.runs; ++run)
    {
        auto const figures = runOnce (options, run);

        if (! figures.has_value())
        {
            ++failed;
            continue;
        }

        printRow (std::to_string (run), *figures, onTimeShare (figures->sends), onTimeShare (figures->returns));
        addRun (total, *figures);
        sendOffsets.push_back (figures->sends.onTime);
        returnLatencies.push_back (figures->returns.onTime);
    }

    printRow ("All", total, rangeOf (sendOffsets), rangeOf (returnLatencies));
    FreeLibrary (library);
    return failed == 0 ? 0 : 1;
}

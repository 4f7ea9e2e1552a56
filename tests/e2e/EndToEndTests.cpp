#include "EndToEndFixture.h"
#include "support/RouteBlocks.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <thread>

using namespace OkariTest;

namespace
{
    constexpr int realTimeBlock = 256;
    constexpr int realTimeRate = 48000;

    // The interface's own latencies; the driver adds two blocks each way.
    constexpr int interfaceInputLatency = 288;
    constexpr int interfaceOutputLatency = 320;

    std::string realTimeSettings (const std::string& captureFolder, int channels = 8, int block = realTimeBlock)
    {
        return "clock = realtime\nsampleRate = " + std::to_string (realTimeRate) + "\nbufferSize = " + std::to_string (block) + "\ninputs = "
               + std::to_string (channels) + "\noutputs = " + std::to_string (channels)
               + "\ninputLatency = " + std::to_string (interfaceInputLatency)
               + "\noutputLatency = " + std::to_string (interfaceOutputLatency) + "\ninput1 = " + rampSignal (1.0)
               + "\ninput2 = " + rampSignal (0.25) + "\ncapture = " + captureFolder + "\n";
    }

    /** Every kind of structural edit on the console, each made, undone and
        redone, then all undone: rounds times; edits counts the first three. */
    void editEveryKind (ChildProcess& console, int rounds, int& edits)
    {
        for (int round = 0; round < rounds; ++round)
        {
            const char* const kinds[] = { "new-channel", "new-aux-channel", "delete-channel",  "duplicate-channel",
                                          "channel-width", "new-mixer",       "duplicate-mixer", "delete-mixer" };

            for (const char* kind : kinds)
            {
                SCOPED_TRACE (kind);
                ASSERT_EQ (console.command (std::string ("edit ") + kind), "edited");
                ASSERT_EQ (console.command ("edit undo"), "edited");
                ASSERT_EQ (console.command ("edit redo"), "edited");
                edits += 3;
            }

            // Back to the default session's structure.
            for (std::size_t i = 0; i < std::size (kinds); ++i)
                ASSERT_EQ (console.command ("edit undo"), "edited");
        }
    }

    /** Whether every host block was heard `latency` interface blocks after
        the one its switch brought (where that switch brought one). */
    ::testing::AssertionResult heardAfter (const BlockRun& played, const std::vector<long>& received, long latency)
    {
        for (std::size_t i = 0; i < played.indexes.size(); ++i)
        {
            auto const hostBlock = (std::size_t)played.indexes[i];

            if (hostBlock < received.size() && received[hostBlock] >= 0 && played.positions[i] - received[hostBlock] != latency)
                return ::testing::AssertionFailure() << "host block " << hostBlock << " was heard " << played.positions[i] - received[hostBlock]
                                                     << " interface blocks after the one its switch brought";
        }

        return ::testing::AssertionSuccess();
    }

    /** Whether every switch that brought an interface block brought its own:
        one switch per console block keeps the same distance between them
        through every stall. */
    ::testing::AssertionResult atTheirOwnSwitches (const std::vector<long>& received)
    {
        std::optional<long> distance;

        for (std::size_t i = 0; i < received.size(); ++i)
        {
            if (received[i] < 0)
                continue;

            auto const d = received[i] - (long)i;

            if (distance && d != *distance)
                return ::testing::AssertionFailure() << "switch " << i << " brought interface block " << received[i] << ", "
                                                     << (d > *distance ? "early" : "late") << " by " << std::labs (d - *distance)
                                                     << " switch(es)";

            distance = d;
        }

        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult allSilent (const std::vector<float>& samples)
    {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return ::testing::AssertionFailure() << "sample " << i << " is " << samples[i];

        return ::testing::AssertionSuccess();
    }
} // namespace

// The host's outputs 1 and 2 reach hardware outputs 1 and 2 through the
// default routes (DAW Returns 1 and 2 into the stereo "Ch 1", its bus to the
// first two hardware outputs), and once hardware input 1 is routed to DAW
// Send 1 the interface's input 1 reaches the host's input 1, each block whole
// and exactly once.
//
// Latency: what the host plays in the switch that interface block b clocked is
// heard in interface block b + 3. The interface's own double buffer would
// give b + 1; the driver hands the host's half to the console two switches
// later. A machine that holds a real-time thread makes a switch late; what
// the driver and the console make up for leaves the stream as it was, and
// what they do not they count (a late switch, an X-run, a DAW Return block
// dropped). So every block heard is heard at that latency, a stream in which
// nothing was counted is exact, and some of the streams must be; in any
// stream nothing is lost or repeated without a count.
TEST_F (EndToEndTest, DawOutputReachesTheInterfaceAndTheInterfaceInputReachesTheDawSampleExact)
{
    writeInterfaceSettings (realTimeSettings (captureFolder ("capture")));
    auto console = startConsole (realTimeBlock);
    ASSERT_NE (console, nullptr);
    BlockWatch block;
    ASSERT_TRUE (block.isOpen());

    struct Stream
    {
        std::vector<long> received; // the interface block each switch brought
        StreamCounts counts;
    };

    auto const stream = [&] (const std::string& folder, double amplitude, int blocks)
    {
        std::filesystem::create_directories (temp / folder);
        auto const before = settledCounts (*console, block);
        auto host = startHost ({ "--blocks", std::to_string (blocks), "--seconds", "20", "--inputs", "1", "--outputs", "2",
                                 "--output", "1=" + rampSignal (amplitude), "--output", "2=" + rampSignal (amplitude / 2),
                                 "--record", (temp / folder).string() });
        auto const report = hostReport (*host);
        EXPECT_EQ (report.at ("exit"), "0") << "the host failed";
        EXPECT_EQ (number (report, "switches"), blocks);
        EXPECT_EQ (number (report, "inputLatency"), interfaceInputLatency + 2 * realTimeBlock);
        EXPECT_EQ (number (report, "outputLatency"), interfaceOutputLatency + 2 * realTimeBlock);
        EXPECT_EQ (number (report, "halfErrors"), 0);
        EXPECT_EQ (number (report, "droppedBlocks"), 0);
        EXPECT_EQ (number (report, "repeatedBlocks"), 0);
        return Stream{ rampBlocks (readFloats (temp / folder / "input1.f32"), realTimeBlock, 1.0), settledCounts (*console, block) - before };
    };

    // Nothing feeds DAW Send 1 in the default session.
    auto const before = stream ("before", 1.0 / 16, 20);
    EXPECT_EQ (before.received, std::vector<long> (20, silentBlock));

    EXPECT_EQ (console->command ("route hw_in_0=ipc_in_0"), "route added");

    constexpr int streams = 4;
    constexpr int blocks = 60;
    std::vector<Stream> done;

    for (int s = 0; s < streams; ++s)
        done.push_back (stream ("stream" + std::to_string (s), 1.0 / (1 << s), blocks));

    quitConsole (*console);

    auto const out1 = captured ("capture", 0);
    auto const out2 = captured ("capture", 1);
    int exactStreams = 0;

    for (int s = 0; s < streams; ++s)
    {
        SCOPED_TRACE ("stream " + std::to_string (s));
        auto const amplitude = 1.0 / (1 << s);
        auto const& [all, counts] = done[(std::size_t)s];
        std::printf ("[ stream %d ] %s\n", s, counts.text().c_str());

        ASSERT_EQ (all.size(), (std::size_t)blocks);
        EXPECT_TRUE (receivedAsPromised (all, counts)) << counts.text();

        // Blocks of the other streams carry other amplitudes and do not read
        // as this stream's ramp; both sides of the stereo channel come from
        // the same host block.
        auto const played = rampRun (rampBlocks (out1, realTimeBlock, amplitude));
        EXPECT_TRUE (playedAsPromised (played, blocks, counts, realTimeBlock)) << counts.text();
        EXPECT_EQ (rampRun (rampBlocks (out2, realTimeBlock, amplitude / 2)).positions, played.positions);

        // Whatever a loaded machine counted, what is heard is heard on time.
        EXPECT_TRUE (atTheirOwnSwitches (all));
        EXPECT_TRUE (heardAfter (played, all, 3));
        exactStreams += counts.anyStall() ? 0 : 1;
    }

    EXPECT_GE (exactStreams, 1) << "every stream counted a stall: none showed the latency of two switches";

    for (int channel = 2; channel < 8; ++channel)
        EXPECT_TRUE (allSilent (captured ("capture", channel))) << "hardware output " << channel + 1;
}

/** A stall made on purpose: the process held, and for how long. */
struct Stall
{
    const char* name;
    bool host; // the host, with its driver's worker; else the console, with its interface's clock
    int milliseconds;
    int block = realTimeBlock;
};

void PrintTo (const Stall& stall, std::ostream* out)
{
    *out << stall.name << " held " << stall.milliseconds << " ms at " << stall.block << " samples";
}

class StreamThroughAStall : public EndToEndTest, public ::testing::WithParamInterface<Stall>
{
};

// A loaded machine holds real-time threads now and then; here a whole
// process is held in the middle of a stream, as the test above streams. The
// console held: its interface's clock makes up the blocks it missed back to
// back (an interface's buffer absorbs a short stall) and the driver follows
// them. The host held: its driver's worker then finds the console's blocks
// that came meanwhile, makes up their switches back to back, and counts a
// late switch where they were more than a ring holds. Either way every
// interface block the host receives comes at its own switch, every host
// block the console plays is played at its own moment, as late as the
// latencies say, and nothing is lost or repeated without a count.
TEST_P (StreamThroughAStall, IsMadeUpForOrCountedAndLosesOrRepeatsNothingUncounted)
{
    auto const& stall = GetParam();
    auto const frames = stall.block;
    writeInterfaceSettings (realTimeSettings (captureFolder ("capture"), 8, frames));
    auto console = startConsole (frames, { "hw_in_0=ipc_in_0" });
    ASSERT_NE (console, nullptr);
    BlockWatch block;
    ASSERT_TRUE (block.isOpen());
    auto const before = settledCounts (*console, block);

    constexpr int blocks = 400;
    auto host = startHost ({ "--blocks", std::to_string (blocks), "--inputs", "1", "--outputs", "2", "--output", "1=" + rampSignal (1.0),
                             "--output", "2=" + rampSignal (0.5), "--record", temp.get().string() });
    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= before.switches + 100; },
                            30.0));

    auto& held = stall.host ? *host : *console;
    held.kill (SIGSTOP);
    auto const heldFrom = block.blockSequence();
    std::this_thread::sleep_for (std::chrono::milliseconds (stall.milliseconds));
    auto const publishedMeanwhile = (long)(block.blockSequence() - heldFrom);
    held.kill (SIGCONT);

    auto const report = hostReport (*host);
    auto const counts = settledCounts (*console, block) - before;
    quitConsole (*console);
    ASSERT_EQ (report.at ("exit"), "0") << "the host failed";
    EXPECT_EQ (number (report, "switches"), blocks);
    EXPECT_EQ (number (report, "halfErrors"), 0);
    EXPECT_EQ (number (report, "droppedBlocks"), 0);
    EXPECT_EQ (number (report, "repeatedBlocks"), 0);

    auto const received = rampBlocks (readFloats (temp / "input1.f32"), frames, 1.0);
    auto const played = rampRun (rampBlocks (captured ("capture", 0), frames, 1.0));
    std::printf ("[ stall ] %s held %d ms, %ld console blocks meanwhile: %zu of %d host blocks heard; %s\n", stall.host ? "host" : "console",
                 stall.milliseconds, publishedMeanwhile, played.indexes.size(), blocks, counts.text().c_str());

    ASSERT_EQ (received.size(), (std::size_t)blocks);
    EXPECT_TRUE (receivedAsPromised (received, counts)) << counts.text();
    EXPECT_TRUE (atTheirOwnSwitches (received));
    EXPECT_TRUE (playedAsPromised (played, blocks, counts, frames)) << counts.text();
    EXPECT_TRUE (heardAfter (played, received, 3)) << "a host block played after its moment";
    EXPECT_EQ (rampRun (rampBlocks (captured ("capture", 1), frames, 0.5)).positions, played.positions);

    // The worker may have made one more switch as the hold began.
    auto const ringBlocks = (long)(IPCLayout::ringCapacity / frames);

    EXPECT_TRUE (! stall.host || publishedMeanwhile <= ringBlocks + 1 || counts.lateSwitches > 0)
        << "the full ring refused console blocks without a count";
}

INSTANTIATE_TEST_SUITE_P (HeldMidStream, StreamThroughAStall,
                          ::testing::Values (Stall{ "Console", false, 250 }, Stall{ "Host", true, 250 }, Stall{ "HostBriefly", true, 50 },
                                             Stall{ "ConsoleAt64", false, 150, 64 }, Stall{ "HostAt64", true, 150, 64 }),
                          [] (const ::testing::TestParamInfo<Stall>& info)
                          { return std::string (info.param.name); });

// The host's timeline stays on the interface's clock: its block k is heard
// at the same interface block offset from k for the whole stream, as the
// latencies the driver reports promise. A pause of the console's processing
// (as around a structural edit) silences blocks, and a loaded machine makes
// late switches now and then; after either, the offset comes back within a
// few blocks instead of staying later by the blocks the host missed.
TEST_F (EndToEndTest, AfterPausesAndLateSwitchesTheHostsTimelineKeepsItsPlace)
{
    writeInterfaceSettings (realTimeSettings (captureFolder ("capture")));
    auto console = startConsole (realTimeBlock);
    ASSERT_NE (console, nullptr);

    constexpr int blocks = 700;
    auto host = startHost ({ "--blocks", std::to_string (blocks), "--seconds", "30", "--inputs", "1", "--outputs", "1",
                             "--output", "1=" + rampSignal (1.0), "--record", temp.get().string() });

    BlockWatch block;
    ASSERT_TRUE (block.isOpen());

    for (auto const atSwitch : { 150u, 300u, 450u })
    {
        ASSERT_TRUE (waitUntil ([&]
                                { return block.driverCallbacks() >= atSwitch; },
                                30.0));
        EXPECT_EQ (console->command ("pause 40"), "resumed");
    }

    auto const report = hostReport (*host);
    quitConsole (*console);
    ASSERT_EQ (report.at ("exit"), "0") << "the host failed";
    ASSERT_EQ (number (report, "switches"), blocks);

    auto const played = rampRun (rampBlocks (captured ("capture", 0), realTimeBlock, 1.0));
    ASSERT_GE (played.indexes.size(), (std::size_t)blocks / 2);
    EXPECT_TRUE (isStrictlyRising (played.indexes)) << "a host block was repeated or torn";

    // Where the stream settled: the offset most of its first 100 blocks show.
    std::map<long, int> early;

    for (std::size_t i = 0; i < played.indexes.size() && played.indexes[i] < 100; ++i)
        ++early[played.positions[i] - played.indexes[i]];

    ASSERT_FALSE (early.empty());
    auto const settled = std::max_element (early.begin(), early.end(), [] (auto const& a, auto const& b)
                                           { return a.second < b.second; })
                             ->first;

    // Another offset lasts only until the console dropped the blocks a late
    // switch left (this machine's load makes them now and then); before the
    // fix every pause and late switch moved the offset for good. A stall of
    // the host or of the interface's clock longer than either makes up for
    // (half a second) moves the timeline by design: the driver gives the
    // console's blocks meanwhile one switch, and the interface's clock jumps
    // past what it missed. The capture shows such a stall as more interface
    // blocks than that between two host blocks at most three apart (after a
    // jump the driver sends nothing of the host's two blocks written before
    // it); the timeline is held to its new place from there.
    auto const stallBlocks = (long)IPCLayout::catchUpLimit (realTimeRate, realTimeBlock);
    auto place = settled;
    std::size_t atPlace = 0;
    std::size_t lateAtPlace = 0;
    auto const lastHundred = played.indexes.size() - std::min<std::size_t> (100, played.indexes.size());
    std::string offsets; // for the failure message: index:offset where it differs, and each stall

    for (std::size_t i = 0; i < played.indexes.size(); ++i)
    {
        auto const offset = played.positions[i] - played.indexes[i];

        if (i > 0 && played.positions[i] - played.positions[i - 1] > stallBlocks && played.indexes[i] - played.indexes[i - 1] <= 3)
        {
            place = offset;
            offsets += " (stall before " + std::to_string (played.indexes[i]) + ")";
        }

        atPlace += offset == place ? 1 : 0;
        lateAtPlace += i >= lastHundred && offset == place ? 1 : 0;

        if (offset != place)
            offsets += " " + std::to_string (played.indexes[i]) + ":" + std::to_string (offset);
    }

    EXPECT_GE (atPlace * 10, played.indexes.size() * 9) << "settled at " << settled << ", elsewhere:" << offsets;
    EXPECT_GE (lateAtPlace, 80u) << "the stream ended elsewhere than it settled (" << settled << "):" << offsets;
}

// The interface's test clock runs blocks as fast as the console takes them,
// until the console has processed 100,000. Hardware input 2, routed straight
// to hardware output 3, shows that the console processed every block from its
// first running block to its last once and in order, and the block sequence
// moved once for each of them (and for the paused ones). A host streams
// meanwhile: the driver makes a switch per block it can catch up with, so the
// host receives the console's blocks whole or, where the full ring refused
// them, silence, none twice after the first; the blocks the host plays are
// heard whole, once and in order, and each one not heard is counted.
TEST_F (EndToEndTest, OneHundredThousandTestClockBlocksWithNoBlockDroppedOrRepeated)
{
    constexpr int testBlock = 32;
    constexpr std::uint64_t runningBlocks = 100000;

    writeInterfaceSettings ("clock = test\nsampleRate = 48000\nbufferSize = " + std::to_string (testBlock)
                            + "\ninputs = 2\noutputs = 3\ninput1 = " + rampSignal (1.0) + "\ninput2 = " + rampSignal (0.25)
                            + "\ncapture = " + captureFolder ("capture") + "\n");
    auto console = startConsole (testBlock, { "hw_in_0=ipc_in_0", "hw_in_1=hw_out_2" });
    ASSERT_NE (console, nullptr);

    // The host streams a few hundred switches while the console runs its
    // blocks. The console runs on until the host is done, as many blocks as
    // the machine's load lets it, so its ramps wrap every 2^24 / 32 blocks:
    // positions are compared within the ramp's period.
    BlockWatch block;
    ASSERT_TRUE (block.isOpen());
    auto const before = settledCounts (*console, block);
    auto host = startHost ({ "--blocks", "400", "--inputs", "1", "--outputs", "1", "--output", "1=" + rampSignal (1.0),
                             "--record", temp.get().string() });
    EXPECT_TRUE (waitUntil ([&]
                            { return block.blockSequence() >= runningBlocks; },
                            60.0));
    auto const report = hostReport (*host);
    auto const counts = settledCounts (*console, block) - before;
    quitConsole (*console);
    auto const sequence = (long)block.blockSequence();

    auto const direct = rampBlocks (captured ("capture", 2), testBlock, 0.25);
    auto const processed = rampRun (direct);
    ASSERT_FALSE (processed.positions.empty());
    EXPECT_EQ (withinRampPeriod (processed.positions, testBlock), processed.indexes) << "a block was dropped, repeated or moved";
    EXPECT_EQ ((long)processed.positions.size(), processed.positions.back() - processed.positions.front() + 1)
        << "a block the console ran in the middle of the stream was not processed";
    // Paused callbacks (the routes added at the start) clock the driver too.
    auto const interfaceBlocks = (long)(captured ("capture", 2).size() / testBlock);
    EXPECT_GE (sequence, (long)processed.positions.size()) << "the block clock missed a processed block";
    EXPECT_LE (sequence, interfaceBlocks) << "the block clock moved more than once per block";
    EXPECT_GE (sequence, (long)runningBlocks);

    ASSERT_EQ (report.at ("exit"), "0") << "the host failed";
    auto const hostBlocks = number (report, "switches");
    EXPECT_GE (hostBlocks, 100);
    EXPECT_EQ (number (report, "droppedBlocks"), 0);
    EXPECT_EQ (number (report, "repeatedBlocks"), 0);
    EXPECT_EQ (number (report, "halfErrors"), 0);

    auto const firstRunning = processed.positions.front();
    auto const lastRunning = processed.positions.back();
    auto const received = rampBlocks (readFloats (temp / "input1.f32"), testBlock, 1.0);
    ASSERT_EQ ((long)received.size(), hostBlocks);
    EXPECT_NE (received.front(), foreignBlock);
    // The console runs far ahead of the driver here: the switches it makes
    // for blocks the full ring refused bring silence, in their places.
    std::vector<long> delivered;
    std::copy_if (received.begin() + 1, received.end(), std::back_inserter (delivered), [] (long b)
                  { return b != silentBlock; });
    ASSERT_FALSE (delivered.empty());
    auto const streamed = unwrapRampBlocks (delivered, testBlock, firstRunning);
    EXPECT_TRUE (allBetween (streamed, firstRunning, lastRunning)) << "the console ran blocks " << firstRunning << " to " << lastRunning;
    EXPECT_TRUE (isStrictlyRising (streamed)) << "a console block reached the host twice";

    // The driver makes up the console's blocks back to back, and past what
    // it makes up for it jumps; the full return ring refuses what the
    // console has not read yet, and the console drops a surplus to keep its
    // latency. How many of the host's blocks are heard depends on how the
    // machine runs the three; each one not heard is counted.
    auto const played = rampRun (rampBlocks (captured ("capture", 0), testBlock, 1.0));
    std::printf ("[ test clock ] %zu of %ld host blocks heard; %s\n", played.indexes.size(), hostBlocks, counts.text().c_str());
    EXPECT_TRUE (playedAsPromised (played, hostBlocks, counts, testBlock)) << counts.text();
}

// Killing the console leaves the driver waiting on a block sequence that no
// longer moves: the host gets no switch and no error, and a driver created
// meanwhile refuses to init. A new console takes the block over and the same
// host stream goes on, without a reset request: the interface has fewer
// channels than the DAW's 8 and 8, which a starting console writes as its DAW
// channel counts before those it runs.
TEST_F (EndToEndTest, KillingTheConsoleStopsTheSwitchesAndARestartResumesThemWithoutRestartingTheHost)
{
    constexpr int interfaceChannels = 2;
    writeInterfaceSettings (realTimeSettings (captureFolder ("captureA"), interfaceChannels));
    auto first = startConsole (realTimeBlock);
    ASSERT_NE (first, nullptr);

    BlockWatch block;
    ASSERT_TRUE (block.isOpen());
    // Counted in switches, so however long the restart takes on a loaded
    // machine, the host still streams when the second console comes.
    auto host = startHost ({ "--blocks", "2000", "--inputs", "1", "--outputs", "1", "--output", "1=" + rampSignal (1.0) });
    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= 50; },
                            10.0));

    first->kill (SIGKILL);
    EXPECT_EQ (first->waitForExit(), 128 + SIGKILL);

    // The dead console's last blocks may still get their switches: one the
    // worker took the sequence for but had not counted yet, and one for the
    // last block; nothing after them may. The late driver's init below
    // watches the frozen clock long enough to call the console gone, and the
    // first driver must not have switched more in all that time.
    auto const atKill = (long)block.driverCallbacks();

    // A driver created now finds the block the first host keeps alive, its
    // ready flag still set by the dead console, and a block clock that no
    // longer moves: its init says the console is not running.
    ChildProcess late ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", OKARI_TEST_HOST, "--driver", driverName, "--seconds", "1" });
    auto const lateOutput = late.readAll();
    EXPECT_EQ (late.waitForExit(), 1);
    EXPECT_NE (lateOutput.find ("init failed: Okari Console is not running. Start it and open an audio device, then select this driver."),
               std::string::npos)
        << lateOutput;

    auto const switchesBeforeKill = (long)block.driverCallbacks();
    EXPECT_LE (switchesBeforeKill, atKill + 2) << "the driver switched without a console";

    writeInterfaceSettings (realTimeSettings (captureFolder ("captureB"), interfaceChannels));
    auto second = startConsole (realTimeBlock);
    ASSERT_NE (second, nullptr);
    auto const atRestart = block.driverCallbacks();
    auto const resumed = waitUntil ([&]
                                    { return block.driverCallbacks() > atRestart + 20; },
                                    60.0);
    EXPECT_TRUE (resumed) << "the switches did not resume";

    // Without switches the host would wait for its blocks for good.
    if (! resumed)
        host->kill (SIGKILL);

    auto const report = hostReport (*host);
    quitConsole (*second);

    EXPECT_EQ (report.at ("exit"), "0") << "the host failed";
    EXPECT_GT (number (report, "switches"), switchesBeforeKill + 20);
    EXPECT_EQ (number (report, "resetRequests"), 0);
    EXPECT_EQ (number (report, "halfErrors"), 0);
    EXPECT_EQ (number (report, "droppedBlocks"), 0);
    EXPECT_EQ (number (report, "repeatedBlocks"), 0);

    auto const played = rampRun (rampBlocks (captured ("captureB", 0), realTimeBlock, 1.0));
    ASSERT_FALSE (played.indexes.empty());
    // The two halves the host filled in its last switches before the kill are
    // the first it hands over after the restart: nothing it played before them
    // reaches the new console. The new console wipes the block, which the
    // driver sees as one more change of the sequence: the half it hands over
    // then may be wiped with it. And the new console fades its channels in
    // over its first 20 ms, so its first few blocks are not the host's
    // samples unchanged.
    constexpr long fadeInBlocks = (960 + realTimeBlock - 1) / realTimeBlock;
    constexpr long wipeSwitches = 1;
    EXPECT_GE (played.indexes.front(), switchesBeforeKill - 2);
    EXPECT_LE (played.indexes.front(), switchesBeforeKill - 2 + wipeSwitches + fadeInBlocks);
    // A block a late switch left behind is dropped so the round trip keeps
    // its latency (a loaded machine shows it); none is ever repeated or torn.
    EXPECT_TRUE (isStrictlyRising (played.indexes)) << "a host block was repeated or torn after the restart";
    EXPECT_GE ((long)played.indexes.size(), 20);
}

// A DAW killed inside its driver's DAW Return write: another process on the
// block puts a block into half of the console's DAW Return rings, as a
// driver's worker does, and is killed before it finishes, so the rings' count
// stays odd and the console could read none of them again. The next DAW's
// driver takes the rings over: the console hears that DAW's stream as the
// driver and the console promise, and never the half block.
TEST_F (EndToEndTest, ADawKilledInsideItsDawReturnWriteLeavesTheConsoleHearingTheNextDaw)
{
    constexpr int interfaceChannels = 2;
    constexpr int blocks = 400;
    writeInterfaceSettings (realTimeSettings (captureFolder ("capture"), interfaceChannels));
    auto console = startConsole (realTimeBlock);
    ASSERT_NE (console, nullptr);
    BlockWatch block;
    ASSERT_TRUE (block.isOpen());

    // Counted from before the half block: the takeover drops it from the
    // rings again, so every block the new driver sent is in them.
    auto const before = settledCounts (*console, block);
    ChildProcess dying ({ OKARI_IPC_BLOCK_PEER, "die-in-return-write", std::to_string (block.dawReturns()),
                          std::to_string (block.dawReturns() / 2), std::to_string (block.blockSequence()) });
    EXPECT_EQ (dying.waitForExit(), 128 + SIGKILL);
    ASSERT_TRUE (block.returnWriteUnfinished());

    auto host = startHost ({ "--blocks", std::to_string (blocks), "--seconds", "20", "--inputs", "1", "--outputs", "1", "--output",
                             "1=" + rampSignal (1.0) });
    auto const report = hostReport (*host);
    auto const counts = settledCounts (*console, block) - before;
    EXPECT_FALSE (block.returnWriteUnfinished());
    quitConsole (*console);

    EXPECT_EQ (report.at ("exit"), "0") << "the host failed";
    EXPECT_EQ (number (report, "switches"), blocks);

    auto const out = captured ("capture", 0);
    ASSERT_FALSE (out.empty());
    auto const played = rampRun (rampBlocks (out, realTimeBlock, 1.0));
    std::printf ("[ stream ] %zu of %d host blocks heard; %s\n", played.indexes.size(), blocks, counts.text().c_str());
    EXPECT_TRUE (playedAsPromised (played, blocks, counts, realTimeBlock)) << counts.text();
    EXPECT_GE ((long)played.indexes.size(), blocks * 3 / 4) << "the console did not hear the new DAW";
    EXPECT_GT (*std::min_element (out.begin(), out.end()), -2.0f) << "the half block was heard";
}

// One DAW streams at a time, between real processes: a second TestHost
// started beside a streaming one is refused at its start with the text a
// DAW shows, and the first streams on as the driver and the console promise.
// A DAW held (stopped, as a debugger holds it) keeps the device and streams
// on once let go; killed in the middle of its stream, it frees the device at
// once: the next one streams and is heard.
TEST_F (EndToEndTest, ASecondDawIsRefusedBesideAStreamingOneAndADeadOneFreesTheDevice)
{
    constexpr int interfaceChannels = 2;
    constexpr int tail = 200; // the first host's blocks after its input ends
    constexpr int nextBlocks = 200;
    writeInterfaceSettings (realTimeSettings (captureFolder ("capture"), interfaceChannels));
    auto console = startConsole (realTimeBlock);
    ASSERT_NE (console, nullptr);
    BlockWatch block;
    ASSERT_TRUE (block.isOpen());

    auto const before = settledCounts (*console, block);
    auto first = startHost ({ "--blocks", "1000000", "--end-after-input", std::to_string (tail), "--inputs", "1", "--outputs", "1",
                              "--output", "1=" + rampSignal (1.0) });
    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= before.switches + 50; },
                            30.0));

    auto const refusedText = std::string ("start failed (ASE_NotPresent): Another program is streaming through Okari Console. Stop it there, then "
                                          "start this one again.");
    auto const secondHost = [&] (std::vector<std::string> command)
    {
        command.insert (command.end(), { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", OKARI_TEST_HOST, "--driver", driverName, "--blocks", "100",
                                         "--outputs", "1", "--output", "1=sine:440:0.5" });
        ChildProcess second (command);
        auto const output = second.readAll();
        return std::make_pair (second.waitForExit(), output);
    };
    auto const [refused, refusedOutput] = secondHost ({});
    EXPECT_EQ (refused, 1);
    EXPECT_NE (refusedOutput.find (refusedText), std::string::npos) << refusedOutput;

    // A sandbox without network runs a program in a network namespace of
    // its own: the same user and files, so the same block, and the same claim.
    auto const ownNetwork = []() -> std::vector<std::string>
    {
        for (auto const* flags : { "-n", "-rn" })
            if (ChildProcess ({ "/usr/bin/unshare", flags, "/bin/true" }).waitForExit() == 0)
                return { "/usr/bin/unshare", flags };

        return {};
    }();

    if (ownNetwork.empty())
    {
        std::printf ("[ stream ] no network namespace can be made here: the second host in one of its own is not tried\n");
    }
    else
    {
        auto const [refusedInSandbox, sandboxOutput] = secondHost (ownNetwork);
        EXPECT_EQ (refusedInSandbox, 1);
        EXPECT_NE (sandboxOutput.find (refusedText), std::string::npos) << sandboxOutput;
    }

    // The first goes on as if nothing happened.
    first->closeInput();
    auto const report = hostReport (*first);
    auto const counts = settledCounts (*console, block) - before;
    EXPECT_EQ (report.at ("exit"), "0") << "the first host failed";

    // Held, a host keeps the device; let go, it streams on; killed in the
    // middle of its stream, it frees the device.
    auto killed = startHost ({ "--blocks", "1000000", "--inputs", "1", "--outputs", "1", "--output", "1=" + rampSignal (0.5) });
    auto const atStart = block.driverCallbacks();
    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= atStart + 50; },
                            30.0));
    killed->kill (SIGSTOP);
    auto const [refusedBesideHeld, refusedBesideHeldOutput] = secondHost ({});
    EXPECT_EQ (refusedBesideHeld, 1);
    EXPECT_NE (refusedBesideHeldOutput.find (refusedText), std::string::npos) << refusedBesideHeldOutput;
    killed->kill (SIGCONT);
    auto const atLetGo = block.driverCallbacks();
    EXPECT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= atLetGo + 50; },
                            30.0))
        << "the held host did not stream on";
    killed->kill (SIGKILL);
    EXPECT_EQ (killed->waitForExit(), 128 + SIGKILL);

    auto next = startHost ({ "--blocks", std::to_string (nextBlocks), "--inputs", "1", "--outputs", "1", "--output", "1=" + rampSignal (0.25) });
    auto const nextReport = hostReport (*next);
    settledCounts (*console, block);
    quitConsole (*console);

    EXPECT_EQ (nextReport.at ("exit"), "0") << "the next host failed";
    EXPECT_EQ (number (nextReport, "switches"), nextBlocks);

    auto const out = captured ("capture", 0);
    ASSERT_FALSE (out.empty());
    auto const played = rampRun (rampBlocks (out, realTimeBlock, 1.0));
    auto const switches = number (report, "switches");
    std::printf ("[ stream ] the first host: %zu of %ld blocks heard; %s\n", played.indexes.size(), switches, counts.text().c_str());
    EXPECT_TRUE (playedAsPromised (played, switches, counts, realTimeBlock)) << counts.text();
    EXPECT_GE ((long)rampRun (rampBlocks (out, realTimeBlock, 0.25)).indexes.size(), nextBlocks * 3 / 4) << "the next host was not heard";
}

// The console keeps sounding while it is edited: a 997 Hz sine on the
// interface's input 1, routed input 1 → "Ch 1" → the main bus → output 1,
// is heard exactly in every block while channels (aux channels among them)
// and mixers are made, duplicated and deleted and a channel changes width,
// each undone and redone, through the application's edit road in the console
// program; none of the edits touches that route. Only blocks the console
// counts as silenced may be silent: those its interface played without it
// past a stall, and those that found the engine paused (an edit's state that
// no block took in time is taken in with the audio kept out).
TEST_F (EndToEndTest, AStructuralEditLeavesEveryBlockOfAnUntouchedRouteExact)
{
    constexpr const char* sine = "sine:997:0.5";
    writeInterfaceSettings ("clock = realtime\nsampleRate = 48000\nbufferSize = " + std::to_string (realTimeBlock)
                            + "\ninputs = 8\noutputs = 8\ninput1 = " + sine + "\ncapture = " + captureFolder ("capture") + "\n");
    auto console = startConsole (realTimeBlock, { "hw_in_0=ch_1" });
    ASSERT_NE (console, nullptr);

    int edits = 0;
    ASSERT_NO_FATAL_FAILURE (editEveryKind (*console, 3, edits));

    auto const silenced = quitConsole (*console);

    TestSignal input;
    std::string error;
    ASSERT_TRUE (TestSignal::parse (sine, 48000.0, input, error)) << error;
    auto const blocks = compareWithRoute (captured ("capture", 0), input, realTimeBlock, silenced);
    std::printf ("[ live edits ] %d edits: %d exact blocks, %d missed (longest run %d blocks), %zu silent as counted\n", edits,
                 blocks.exactBlocks, blocks.missedBlocks, blocks.longestMiss, blocks.counted.size());
    ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
    EXPECT_EQ (blocks.missedBlocks, 0);
    EXPECT_GT (blocks.exactBlocks, 20);
}

// The DAW road keeps the latency the driver reports through structural
// edits: a host streams a ramp into DAW Return 1 (→ "Ch 1" → output 1) and
// receives the interface's input 1 through DAW Send 1 while channels and
// mixers are made, duplicated and deleted, each undone and redone, in the
// default session and in one grown to 1 × 64 (16 × 64 is more than a
// sanitizer build mixes in real time on this machine). What the host
// plays in the switch interface block b clocked is heard in interface block
// b + 3 (the interface's own block and the two switches the driver adds to
// both latencies it reports) after the edits as before them. A late switch
// on this loaded machine may hold a block back a little; it must not last.
// The host streams on for a stretch after the edits, however long a loaded
// machine makes them take.
struct EditedSession
{
    const char* name;
    const char* size; // for the console's --size, or empty
    int rounds;
    int blocks; // rounds after the first start only before the host's switch of this number
};

class DawRoadThroughEdits : public EndToEndTest, public ::testing::WithParamInterface<EditedSession>
{
};

TEST_P (DawRoadThroughEdits, AfterTheEditsTheRoundTripIsTheOneTheDriverReports)
{
    auto const& session = GetParam();
    writeInterfaceSettings (realTimeSettings (captureFolder ("capture")));
    auto console = startConsole (realTimeBlock, { "hw_in_0=ipc_in_0" },
                                 *session.size != 0 ? std::vector<std::string>{ "--size", session.size } : std::vector<std::string>{});
    ASSERT_NE (console, nullptr);

    // Told when the edits are over, the host streams this many blocks more;
    // it stops at the most only if the edits never end.
    constexpr long afterEdits = 400;
    constexpr long most = 20000;
    auto host = startHost ({ "--blocks", std::to_string (most), "--end-after-input", std::to_string (afterEdits), "--inputs", "1",
                             "--outputs", "1", "--output", "1=" + rampSignal (1.0), "--record", temp.get().string() });

    BlockWatch block;
    ASSERT_TRUE (block.isOpen());
    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= 150u; },
                            30.0));
    auto const editsBegan = (long)block.driverCallbacks();

    // Rounds after the first stop once the stream is that far (counted on
    // the interface's clock), so a slow machine does not edit for long.
    int edits = 0;

    for (int round = 0; round < session.rounds; ++round)
    {
        if (round > 0 && (long)block.driverCallbacks() > (long)session.blocks)
            break;

        ASSERT_NO_FATAL_FAILURE (editEveryKind (*console, 1, edits));
    }

    auto const editsEnded = (long)block.driverCallbacks();
    host->closeInput();

    auto const report = hostReport (*host);
    quitConsole (*console);
    ASSERT_EQ (report.at ("exit"), "0") << "the host failed";
    auto const blocks = number (report, "switches");
    ASSERT_GE (blocks, editsEnded + afterEdits - 10) << "the host stopped before the stretch after the edits";
    EXPECT_EQ (number (report, "inputLatency"), interfaceInputLatency + 2 * realTimeBlock);
    EXPECT_EQ (number (report, "outputLatency"), interfaceOutputLatency + 2 * realTimeBlock);
    EXPECT_EQ (number (report, "droppedBlocks"), 0);
    EXPECT_EQ (number (report, "repeatedBlocks"), 0);

    // The interface block each switch brought, and where each host block was heard.
    auto const received = rampBlocks (readFloats (temp / "input1.f32"), realTimeBlock, 1.0);
    auto const played = rampRun (rampBlocks (captured ("capture", 0), realTimeBlock, 1.0));
    ASSERT_EQ (received.size(), (std::size_t)blocks);
    EXPECT_TRUE (isStrictlyRising (played.indexes)) << "a host block was repeated or torn";

    // Host blocks before the edits, and from a few blocks after them on.
    std::map<long, int> before, after;
    std::size_t lastHundredAtThree = 0;
    auto const lastHundredFrom = played.indexes.size() - std::min<std::size_t> (100, played.indexes.size());
    std::string delays; // for the failure message: host block:delay where not 3

    for (std::size_t i = 0; i < played.indexes.size(); ++i)
    {
        auto const hostBlock = played.indexes[i];

        if (hostBlock >= (long)received.size() || received[(std::size_t)hostBlock] < 0)
            continue;

        auto const delay = played.positions[i] - received[(std::size_t)hostBlock];
        EXPECT_GE (delay, 3) << "host block " << hostBlock << " was heard too early";

        if (hostBlock > 10 && hostBlock < editsBegan)
            ++before[delay];
        else if (hostBlock > editsEnded + 10)
            ++after[delay];

        lastHundredAtThree += i >= lastHundredFrom && delay == 3 ? 1 : 0;

        if (delay != 3)
            delays += " " + std::to_string (hostBlock) + ":" + std::to_string (delay);
    }

    auto const mostCommon = [] (const std::map<long, int>& counts)
    {
        return counts.empty() ? -1L
                              : std::max_element (counts.begin(), counts.end(), [] (auto const& a, auto const& b)
                                                  { return a.second < b.second; })
                                    ->first;
    };

    std::printf ("[ DAW road ] %d edits from host block %ld to %ld; delays after them:", edits, editsBegan, editsEnded);

    for (auto const& [delay, count] : after)
        std::printf (" %ld blocks x%d", delay, count);

    std::printf ("\n");
    EXPECT_EQ (mostCommon (before), 3) << "elsewhere:" << delays;
    EXPECT_EQ (mostCommon (after), 3) << "elsewhere:" << delays;
    EXPECT_GE (lastHundredAtThree, 80u) << "the stream ended elsewhere than the driver's latency:" << delays;
}

INSTANTIATE_TEST_SUITE_P (Sessions, DawRoadThroughEdits,
                          ::testing::Values (EditedSession{ "Default", "", 2, 450 }, EditedSession{ "OneBy64", "1x64", 2, 1000 }),
                          [] (const ::testing::TestParamInfo<EditedSession>& info)
                          { return std::string (info.param.name); });

/** An interface format: sample rate and buffer size. */
struct InterfaceFormat
{
    int rate;
    int buffer;
};

namespace
{
    std::string formatSettings (const InterfaceFormat& format, const std::string& captureFolder)
    {
        return "clock = realtime\nsampleRate = " + std::to_string (format.rate) + "\nbufferSize = " + std::to_string (format.buffer)
               + "\ninputs = 2\noutputs = 2\ncapture = " + captureFolder + "\n";
    }

    /** The frequency of a sine from its rising zero crossings, placed between
        samples, over [first, end); 0 without two crossings. */
    double sineFrequency (const std::vector<float>& samples, std::size_t first, std::size_t end, double rate)
    {
        double firstCrossing = -1.0, lastCrossing = -1.0;
        long crossings = 0;

        for (auto i = first + 1; i < end; ++i)
        {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                lastCrossing = (double)(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
                firstCrossing = crossings++ == 0 ? lastCrossing : firstCrossing;
            }
        }

        return crossings >= 2 ? (double)(crossings - 1) * rate / (lastCrossing - firstCrossing) : 0.0;
    }

    /** The frequency of the sine a capture holds beside a ramp played in the
        same host blocks: measured over each run of at least minBlocks blocks
        the ramp shows whole and in step (a dropped or silent block would
        shift the sine's phase), the median of the runs; 0 without one. */
    double toneFrequency (const std::vector<float>& ramp, const std::vector<float>& tone, int n, double amplitude, double rate,
                          std::size_t minBlocks)
    {
        std::vector<double> perRun;
        auto const blocks = std::min (ramp.size(), tone.size()) / (std::size_t)n;
        std::size_t runStart = 0;
        long previous = silentBlock;

        auto const endRun = [&] (std::size_t end)
        {
            if (end >= runStart + minBlocks)
                perRun.push_back (sineFrequency (tone, runStart * (std::size_t)n, end * (std::size_t)n, rate));
        };

        for (std::size_t b = 0; b < blocks; ++b)
        {
            auto const position = rampPositionOf (ramp, b * (std::size_t)n, n, amplitude);
            auto const inStep = position >= 0 && previous >= 0 && position == previous + n;

            if (! inStep)
            {
                endRun (b);
                runStart = position >= 0 ? b : b + 1;
            }

            previous = position;
        }

        endRun (blocks);

        if (perRun.empty())
            return 0.0;

        std::sort (perRun.begin(), perRun.end());
        return perRun[perRun.size() / 2];
    }
} // namespace

/** The interface's format a DAW streams at, and the one its panel moves to. */
struct InterfaceFormatChange
{
    InterfaceFormat before;
    InterfaceFormat after;
};

class InterfaceFormatChangeTest : public EndToEndTest, public ::testing::WithParamInterface<InterfaceFormatChange>
{
};

// The interface's control panel changes its buffer size or rate while a DAW
// streams. The console reopens the device at the new format and the DAW is
// asked for a reset, whichever changed (besides, a new rate sets the time
// info's rate flag and is told to its sampleRateDidChange): it opens the
// driver again and builds its buffers at the size the driver now offers and
// renders its signals at the rate it reports, so its 440 Hz tone stays 440 Hz
// (kept at 48 kHz it would come out 44.1 / 48 as high). Within a second of the
// interface's new clock the DAW's audio is whole again, one DAW block per
// interface block, for the rest of its stream; and a DAW that opens afterwards
// is offered the new format. Counted in interface blocks, never wall time.
TEST_P (InterfaceFormatChangeTest, ADawStreamsWholeThroughTheInterfacesFormatChange)
{
    auto const before = GetParam().before;
    auto const after = GetParam().after;
    auto const amplitude = 1.0;

    writeInterfaceSettings (formatSettings (before, captureFolder ("before")));
    auto console = startConsole (before.buffer);
    ASSERT_NE (console, nullptr);

    BlockWatch block;
    ASSERT_TRUE (block.isOpen());
    // The tone on the stereo channel's right side, beside the ramp on its left.
    auto host = startHost ({ "--seconds", "6", "--inputs", "1", "--outputs", "2", "--output", "1=" + rampSignal (amplitude),
                             "--output", "2=sine:440:0.5", "--follow-resets" });
    // About half a second of the DAW's stream, whatever the block size.
    auto const streamed = (std::uint64_t)std::max (before.rate / 2 / before.buffer, 8);
    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= streamed; },
                            30.0));

    writeInterfaceSettings (formatSettings (after, captureFolder ("after")));
    EXPECT_EQ (console->command ("panel"), "panel shown");
    ASSERT_TRUE (waitUntil ([&]
                            { return console->command ("format") == "format " + std::to_string (after.rate) + " " + std::to_string (after.buffer); },
                            10.0));
    auto const atChange = settledCounts (*console, block);

    auto const report = hostReport (*host);
    auto const counts = settledCounts (*console, block) - atChange;
    ASSERT_EQ (report.at ("exit"), "0") << "the host failed";
    auto const rateChanged = after.rate != before.rate;
    EXPECT_EQ (number (report, "resetRequests"), 1);
    EXPECT_EQ (number (report, "rebuilds"), 1);
    EXPECT_EQ (number (report, "bufferSize"), after.buffer);
    EXPECT_EQ (number (report, "sampleRate"), after.rate);
    EXPECT_EQ (number (report, "rateFlags"), rateChanged ? 1 : 0);
    EXPECT_EQ (number (report, "sampleRateChanges"), rateChanged ? 1 : 0);
    EXPECT_EQ (number (report, "timeInfoRate"), after.rate);
    EXPECT_EQ (number (report, "halfErrors"), 0);
    auto const formatOf = [] (const InterfaceFormat& format)
    { return std::to_string (format.rate) + "/" + std::to_string (format.buffer); };
    EXPECT_EQ (report.count ("formats") != 0 ? report.at ("formats") : "(none)", formatOf (before) + " -> " + formatOf (after));

    // A DAW that opens now is offered what the interface runs at.
    auto newcomer = startHost ({ "--blocks", "4", "--inputs", "1", "--outputs", "1" });
    auto const offered = hostReport (*newcomer);
    EXPECT_EQ (offered.at ("exit"), "0") << "the second host failed";
    EXPECT_EQ (number (offered, "bufferSize"), after.buffer);
    EXPECT_EQ (number (offered, "sampleRate"), after.rate);

    quitConsole (*console);

    // The capture of the reopened device starts with its first block.
    auto const out = captured ("after", 0);
    auto const n = after.buffer;
    std::vector<long> positions;

    for (std::size_t start = 0; start + (std::size_t)n <= out.size(); start += (std::size_t)n)
        positions.push_back (rampPositionOf (out, start, n, amplitude));

    // A block is right when it carries the DAW's block after the one before.
    auto const inStep = [&] (std::size_t i)
    { return positions[i] >= 0 && (i == 0 || positions[i - 1] < 0 || positions[i] == positions[i - 1] + n); };

    // Whole again: the first sixteenth of a second of blocks right in a row
    // (the DAW rebuilding its buffers costs a few blocks before it).
    auto const blocksPerSecond = (std::size_t) (after.rate / n);
    auto const wholeRun = blocksPerSecond / 16;
    std::size_t settled = 0, run = 0;

    for (; settled + run < positions.size() && run < wholeRun; ++run)
        if (! inStep (settled + run) || (run == 0 && positions[settled] < 0))
            settled += run + 1, run = (std::size_t)-1;

    ASSERT_EQ (run, wholeRun) << "the DAW's audio never ran whole after the change";
    EXPECT_LE (settled, blocksPerSecond) << "the DAW's audio came back later than a second after the change";

    // From then on until the DAW stopped, one DAW block per interface block:
    // no silence, no step, no slow playback, never a torn block. A loaded
    // machine holds the real-time threads now and then: each block silent or
    // out of step then comes with a count (a read that found nothing, a late
    // switch, a DAW Return block dropped). Before the console published the
    // new format every other block was silent, uncounted.
    std::size_t last = positions.size();

    while (last > settled && positions[last - 1] < 0)
        --last;

    std::size_t wrong = 0;
    std::string where;

    for (auto i = settled; i < last; ++i)
    {
        EXPECT_NE (positions[i], foreignBlock) << "block " << i << " is torn";

        if (! inStep (i))
        {
            ++wrong;
            where += " " + std::to_string (i) + ":" + std::to_string (positions[i] < 0 || i == 0 ? positions[i] : (positions[i] - positions[i - 1]) / n);
        }
    }

    EXPECT_GE (last - settled, 2 * blocksPerSecond) << "the DAW's stream after the change was shorter than expected";
    EXPECT_LE (wrong, counts.xruns + counts.droppedReturns)
        << "blocks silent or out of step (block:content or step) after block " << settled << ":" << where << "; counted: " << counts.text();

    // The tone, over runs of an eighth of a second whole and in step: the few
    // blocks the DAW played before it reopened make no such run.
    auto const toneBefore = toneFrequency (captured ("before", 0), captured ("before", 1), before.buffer, amplitude, before.rate,
                                           (std::size_t) (before.rate / before.buffer / 8));
    auto const toneAfter = toneFrequency (out, captured ("after", 1), n, amplitude, after.rate, blocksPerSecond / 8);
    EXPECT_NEAR (toneBefore, 440.0, 1.0) << "the DAW's tone at the interface's first format";
    EXPECT_NEAR (toneAfter, 440.0, 1.0) << "the DAW's tone after the change";
    std::printf ("[ format change ] to %d Hz, %d samples: whole after %zu blocks, then %zu of %zu blocks wrong (%s); tone %.2f Hz before, "
                 "%.2f Hz after\n",
                 after.rate, n, settled, wrong, last - settled, counts.text().c_str(), toneBefore, toneAfter);
}

INSTANTIATE_TEST_SUITE_P (BufferSizeAndRate, InterfaceFormatChangeTest,
                          ::testing::Values (InterfaceFormatChange{ { 48000, 256 }, { 48000, 512 } },
                                             InterfaceFormatChange{ { 48000, 256 }, { 44100, 256 } },
                                             InterfaceFormatChange{ { 48000, 512 }, { 48000, 2048 } },
                                             InterfaceFormatChange{ { 48000, 2048 }, { 48000, 64 } }),
                          [] (const ::testing::TestParamInfo<InterfaceFormatChange>& info)
                          {
                              auto const name = [] (const InterfaceFormat& format)
                              { return std::to_string (format.rate) + "Hz" + std::to_string (format.buffer) + "Samples"; };
                              return "From" + name (info.param.before) + "To" + name (info.param.after);
                          });

// A DAW streams while the console's DAW channel counts change: a session
// opened with other counts, and the DAW Channels panel's count edit. Each
// time the counts stop matching the DAW's it is asked for a reset, and
// honouring it (the driver opened again) it streams on, offered the counts
// the console runs. A session opened with the DAW's own counts, or a panel
// edit to them, asks nothing.
TEST_F (EndToEndTest, ADawIsAskedToResetWhenTheDawChannelCountsChangeAndComesBackWithThem)
{
    writeInterfaceSettings (formatSettings ({ 48000, realTimeBlock }, captureFolder ("capture")));
    auto console = startConsole (realTimeBlock);
    ASSERT_NE (console, nullptr);

    // Two sessions: one with other counts, one with the DAW's own 8 and 8.
    auto const twenty = (temp / "Twenty.okr").string();
    auto const eight = (temp / "Eight.okr").string();
    ASSERT_EQ (console->command ("daw-counts 20 12"), "counts set");
    ASSERT_EQ (console->command ("save " + twenty), "saved");
    ASSERT_EQ (console->command ("daw-counts 8 8"), "counts set");
    ASSERT_EQ (console->command ("save " + eight), "saved");

    BlockWatch block;
    ASSERT_TRUE (block.isOpen());
    auto host = startHost ({ "--seconds", "6", "--inputs", "1", "--outputs", "1", "--follow-resets" });

    // Counted in the DAW's switches, so the driver has looked at the counts.
    auto const switchesGoOn = [&]
    {
        auto const from = block.driverCallbacks();
        return waitUntil ([&]
                          { return block.driverCallbacks() >= from + 50; },
                          10.0);
    };

    ASSERT_TRUE (waitUntil ([&]
                            { return block.driverCallbacks() >= 50 && block.driverAccepted (8, 8); },
                            30.0));

    EXPECT_EQ (console->command ("open " + eight), "opened");
    EXPECT_TRUE (switchesGoOn());
    EXPECT_EQ (console->command ("daw-counts 8 8"), "counts set");
    EXPECT_TRUE (switchesGoOn());

    EXPECT_EQ (console->command ("open " + twenty), "opened");
    EXPECT_TRUE (waitUntil ([&]
                            { return block.driverAccepted (20, 12); },
                            10.0))
        << "the DAW did not open the driver again";
    EXPECT_TRUE (switchesGoOn()) << "the DAW did not stream on";

    // The DAW Send it streams goes: it comes back with its DAW Return alone.
    EXPECT_EQ (console->command ("daw-counts 0 16"), "counts set");
    EXPECT_TRUE (waitUntil ([&]
                            { return block.driverAccepted (0, 16); },
                            10.0))
        << "the DAW did not open the driver again";
    EXPECT_TRUE (switchesGoOn()) << "the DAW did not stream on";

    auto const report = hostReport (*host);
    quitConsole (*console);

    ASSERT_EQ (report.at ("exit"), "0") << "the host failed";
    EXPECT_EQ (number (report, "resetRequests"), 2);
    EXPECT_EQ (number (report, "rebuilds"), 2);
    EXPECT_EQ (report.at ("inputs"), "0 (active 0)");
    EXPECT_EQ (report.at ("outputs"), "16 (active 1)");
    EXPECT_EQ (number (report, "halfErrors"), 0);
}

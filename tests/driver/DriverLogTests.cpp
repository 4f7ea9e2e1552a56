// The driver's log lines, checked on the driver objects linked into this test
// program: the test starts their logger first, on a file of its own, so the
// lines of other test processes never mix in.

#include "driver/DriverTestSupport.h"
#include "driver/OkariAsioDriver.h"
#include "ipc/BlockSignal.h"
#include "ipc/RingGroupWrite.h"
#include "platform/NamedClaim.h"
#include "platform/SharedMemory.h"
#include "support/LogCapture.h"
#include "support/RealtimeGuard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

using OkariTest::ConsoleBlock;

namespace
{
    bool contains (const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find (lines.begin(), lines.end(), text) != lines.end();
    }

    long countStartingWith (const std::vector<std::string>& lines, const std::string& prefix)
    {
        return std::count_if (lines.begin(), lines.end(), [&] (const std::string& line)
                              { return line.rfind (prefix, 0) == 0; });
    }

    class DriverLogTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            static int counter = 0;
            ::setenv ("OKARI_SHM_PREFIX", ("okari_drvlog_" + std::to_string (::getpid()) + "_" + std::to_string (++counter) + "_").c_str(), 1);
        }

        void TearDown() override { ::unsetenv ("OKARI_SHM_PREFIX"); }

        OkariTest::LogCapture log;
    };

    void noSwitch (LONG, ASIOBool) {}

    /** The first sample of input buffer 0 at every switch. */
    struct RecordingHost
    {
        ASIOBufferInfo* infos = nullptr;
        std::vector<float> firstSamples; // written on the worker before the count moves
        std::atomic<int> switches{ 0 };
    };

    RecordingHost recording;

    void recordSwitch (LONG index, ASIOBool)
    {
        recording.firstSamples.push_back (static_cast<float*> (recording.infos[0].buffers[index])[0]);
        recording.switches.fetch_add (1);
    }

    template <typename Condition>
    bool waitFor (Condition condition)
    {
        return OkariTest::pollUntil (condition, 5000);
    }

    using Counts = OkariTest::RealtimeGuard::Counts;

    /** A host whose switches read the worker's own allocation and lock
        counts (the counter is per thread, so it is made and read on the
        worker) and that can be held inside a switch while the console goes
        on. Its fields are read once the worker has been joined. */
    struct WatchedHost
    {
        std::atomic<int> switches{ 0 };
        std::atomic<bool> holdNext{ false };
        std::atomic<bool> holding{ false };
        std::atomic<bool> released{ false };
        std::optional<OkariTest::RealtimeGuard> guard; // made at the first switch
        Counts releasedAt{};                           // leaving the held switch
        Counts nextSwitchAt{};                         // entering the switch after it
        Counts lastSwitchAt{};
        bool justReleased = false;

        void reset()
        {
            switches = 0;
            holdNext = false;
            holding = false;
            released = false;
            guard.reset();
            releasedAt = nextSwitchAt = lastSwitchAt = Counts{};
            justReleased = false;
        }
    };

    WatchedHost watched;

    void watchedSwitch (LONG, ASIOBool)
    {
        if (! watched.guard.has_value())
            watched.guard.emplace();

        auto const now = watched.guard->counts();

        if (std::exchange (watched.justReleased, false))
            watched.nextSwitchAt = now;

        watched.lastSwitchAt = now;

        if (watched.holdNext.exchange (false))
        {
            watched.holding = true;

            while (! watched.released.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            watched.releasedAt = watched.guard->counts();
            watched.justReleased = true;
        }

        watched.switches.fetch_add (1);
    }

    LONG ignoreMessage (LONG, LONG, void*, double*)
    {
        return 0;
    }

    void ignoreRate (ASIOSampleRate)
    {
    }

    Counts between (const Counts& from, const Counts& to)
    {
        return { to.allocations - from.allocations, to.deallocations - from.deallocations, to.locks - from.locks };
    }

    using WatchedStream = std::unique_ptr<OkariAsioDriver, OkariTest::HostEndsStream>;

    /** A new driver streaming to the watched host at n samples (DAW Sends 1
        to `rings` in, DAW Returns 1 to `rings` out), once its worker has
        dropped what the console buffered before the start. */
    void startWatchedStream (WatchedStream& driver, const ConsoleBlock& console, int n, int rings = 1)
    {
        static ASIOCallbacks callbacks{ watchedSwitch, ignoreRate, ignoreMessage, nullptr };
        driver.reset (new OkariAsioDriver());
        ASSERT_EQ (OkariTest::initWhileStreaming (driver.get(), console), ASIOTrue);
        std::vector<ASIOBufferInfo> infos;

        for (int ring = 0; ring < rings; ++ring)
        {
            infos.push_back ({ ASIOTrue, ring, {} });
            infos.push_back ({ ASIOFalse, ring, {} });
        }

        watched.reset();
        ASSERT_EQ (driver->createBuffers (infos.data(), (LONG)infos.size(), n, &callbacks), ASE_OK);

        auto& input = console->inputRings[0];
        std::vector<float> const buffered ((std::size_t)n, 0.5f);
        input.write (buffered.data(), n);
        ASSERT_EQ (driver->start(), ASE_OK);
        ASSERT_TRUE (waitFor ([&input]
                              { return input.readPosition.load() == input.writePosition.load(); }));
    }

    /** What one of the worker's lines says: how many occurrences it stands
        for, its two figures and the count since the driver was created. */
    struct Said
    {
        std::uint64_t times = 0, first = 0, second = 0, inAll = 0;
    };

    std::uint64_t numberAt (const std::smatch& match, std::size_t group)
    {
        return match[group].matched ? std::stoull (match[group].str()) : 0;
    }

    /** The lines of one kind among `lines`, with what each says. A text of
        the kind that matches neither form counts as a line saying nothing,
        which fails any sum a test takes. */
    std::vector<Said> linesOfKind (const std::vector<std::string>& lines, const std::string& kind)
    {
        // times and first: the host's blocks refused; inAll: since created.
        static const std::regex refusedReturns ("WorkerThread: the full return ring refused (\\d+) of the host's blocks \\((\\d+) lost since the driver was created\\)");
        // first: console blocks; second: blocks a full input ring refused.
        static const std::regex lateSwitch ("WorkerThread: a late switch came after (\\d+) console blocks - made their switches back to back"
                                            "(?: \\(the full input ring had refused (\\d+) of them; (\\d+) lost since the driver was created\\))?");
        static const std::regex lateSwitches ("WorkerThread: (\\d+) late switches came after (\\d+) console blocks between them - made their switches back to back"
                                              "(?: \\(the full input ring had refused (\\d+) of them; (\\d+) lost since the driver was created\\))?");
        // times: switches; first: blocks refused; second: console blocks.
        static const std::regex inputRefused ("WorkerThread: the full input ring had refused (\\d+) of the (\\d+) console blocks that switch merged \\((\\d+) lost since the driver was created\\)");
        static const std::regex inputsRefused ("WorkerThread: the full input ring had refused (\\d+) of the (\\d+) console blocks that (\\d+) switches merged \\((\\d+) lost since the driver was created\\)");
        // first: ring blocks; second: samples.
        static const std::regex partReturn ("WorkerThread: 1 DAW Return ring\\(s\\) held a part block the console could never read - completed it with (\\d+) samples of silence");
        static const std::regex partReturns ("WorkerThread: DAW Return rings held (\\d+) part block\\(s\\) the console could never read in (\\d+) switch\\(es\\) - completed them with (\\d+) samples of silence");
        static const std::regex partSend ("WorkerThread: 1 DAW Send ring\\(s\\) held a part block of (\\d+) samples the host could never read, with no room for the console's next block - dropped");
        static const std::regex partSends ("WorkerThread: DAW Send rings held (\\d+) part block\\(s\\) the host could never read, with no room for the console's next block, in (\\d+) switch\\(es\\) - dropped them \\((\\d+) samples\\)");

        std::vector<Said> said;
        std::smatch m;

        for (auto const& line : lines)
        {
            if (line.rfind ("WorkerThread: ", 0) != 0 || line.find (kind) == std::string::npos)
                continue;

            if (std::regex_match (line, m, refusedReturns))
                said.push_back ({ numberAt (m, 1), numberAt (m, 1), 0, numberAt (m, 2) });
            else if (std::regex_match (line, m, lateSwitch))
                said.push_back ({ 1, numberAt (m, 1), numberAt (m, 2), numberAt (m, 3) });
            else if (std::regex_match (line, m, lateSwitches))
                said.push_back ({ numberAt (m, 1), numberAt (m, 2), numberAt (m, 3), numberAt (m, 4) });
            else if (std::regex_match (line, m, inputRefused))
                said.push_back ({ 1, numberAt (m, 1), numberAt (m, 2), numberAt (m, 3) });
            else if (std::regex_match (line, m, inputsRefused))
                said.push_back ({ numberAt (m, 3), numberAt (m, 1), numberAt (m, 2), numberAt (m, 4) });
            else if (std::regex_match (line, m, partReturn) || std::regex_match (line, m, partSend))
                said.push_back ({ 1, 1, numberAt (m, 1), 0 });
            else if (std::regex_match (line, m, partReturns) || std::regex_match (line, m, partSends))
                said.push_back ({ numberAt (m, 2), numberAt (m, 1), numberAt (m, 3), 0 });
            else
                said.push_back ({});
        }

        return said;
    }

    Said sumOf (const std::vector<Said>& said)
    {
        Said sum;

        for (auto const& s : said)
        {
            sum.times += s.times;
            sum.first += s.first;
            sum.second += s.second;
        }

        return sum;
    }

    /** The console's block clock moved by hand as fast as the worker follows:
        one call moves it by `blocks` at once, so one wake sees them all (as
        after console blocks the worker slept through), and sets the slot that
        worker sleeps on, as BlockSignal does for one block. Never by whole
        turns of the slots (a multiple of four), which would leave the slot of
        the worker's next wait set. */
    class HandDrivenClock
    {
    public:
        explicit HandDrivenClock (IPCSharedMemory& consoleBlock)
            : block (consoleBlock)
        {
            for (int i = 0; i < BlockSignal::slots; ++i)
                slots[i] = CreateEventA (nullptr, TRUE, FALSE, BlockSignal::eventNames[i]);
        }

        ~HandDrivenClock()
        {
            for (auto* slot : slots)
                if (slot != nullptr)
                    CloseHandle (slot);
        }

        bool isOpen() const
        {
            return std::all_of (std::begin (slots), std::end (slots), [] (HANDLE slot)
                                { return slot != nullptr; });
        }

        void publish (std::uint64_t blocks)
        {
            auto const seen = block.loadBlockSequence();
            ResetEvent (slots[(seen + blocks + 1) % BlockSignal::slots]);
            block.blockSequence.fetch_add (blocks, std::memory_order_acq_rel);
            SetEvent (slots[(seen + 1) % BlockSignal::slots]);
        }

    private:
        IPCSharedMemory& block;
        HANDLE slots[BlockSignal::slots] = {};
    };

    /** Waits for the host's switch number `count` without sleeping between
        looks: thousands of blocks would otherwise cost a scheduler tick each.
        The limit only turns a hang into a failure. */
    bool waitForWatchedSwitch (int count)
    {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (watched.switches.load() < count)
        {
            if (std::chrono::steady_clock::now() > limit)
                return false;

            std::this_thread::yield();
        }

        return true;
    }

TEST_F (DriverLogTest, ASessionLogsEachStepOnce)
{
    ConsoleBlock console;
    console->numInputChannels.store (8);
    console->numOutputChannels.store (8);
    auto* driver = new OkariAsioDriver();
    ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);

    LONG in = 0, out = 0;
    driver->getLatencies (&in, &out);

    std::vector<ASIOBufferInfo> infos{ { ASIOTrue, 0, {} }, { ASIOTrue, 1, {} }, { ASIOFalse, 0, {} }, { ASIOFalse, 3, {} } };
    ASIOCallbacks callbacks{ noSwitch, nullptr, nullptr, nullptr };
    ASSERT_EQ (driver->createBuffers (infos.data(), 4, 256, &callbacks), ASE_OK);
    ASSERT_EQ (driver->start(), ASE_OK);

    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    for (int i = 0; i < 7; ++i)
        driver->getSamplePosition (&position, &stamp);

    driver->stop();
    driver->disposeBuffers();
    driver->Release();

    auto const lines = log.lines();
    for (auto const* text : { "OkariAsioDriver constructor called.", "Successfully connected to shared memory.", "OkariAsioDriver::init() called.",
                              "Driver init: Server is ready, validating...", "Driver init SUCCESS - Inputs: 8, Outputs: 8",
                              "getLatencies: blockSize=256, hwInputLatency=100, hwOutputLatency=120, ipcOverhead=512, reportedInputLatency=612, reportedOutputLatency=632",
                              "OkariAsioDriver::createBuffers() called - numChannels=4, bufferSize=256",
                              "createBuffers: DAW requested 4 channels (2 in, 2 out). We negotiated 16 (8 in, 8 out)",
                              "createBuffers: Accepting DAW's lower channel count (likely cached from previous session)",
                              "createBuffers: DAW registered callbacks: bufferSwitch=YES, bufferSwitchTimeInfo=NO",
                              "createBuffers: Buffer layout from DAW: [0]=IN(ch0) [1]=IN(ch1) [2]=OUT(ch0) [3]=OUT(ch3) ",
                              "createBuffers: Buffers allocated successfully", "OkariAsioDriver::start() called",
                              "start: Starting audio stream with 8 inputs, 8 outputs", "start: Audio stream started successfully",
                              "WorkerThread: Input buffers synchronized to current write position", "OkariAsioDriver::stop() called",
                              "stop: Audio stream stopped successfully", "OkariAsioDriver::disposeBuffers() called - disposing 4 buffers",
                              "disposeBuffers: Buffers disposed successfully, state reset", "OkariAsioDriver destructor called." })
        EXPECT_TRUE (contains (lines, text)) << text;

    // Only the first five position queries after a start are logged.
    EXPECT_EQ (countStartingWith (lines, "getSamplePosition call #"), 5);
    EXPECT_EQ (countStartingWith (lines, "getSamplePosition call #5: samplePos=0 (0.000000s), systemTime="), 1);
}

TEST_F (DriverLogTest, FailuresNameTheirCause)
{
    {
        auto* driver = new OkariAsioDriver(); // no block at all
        EXPECT_EQ (driver->init (nullptr), ASIOFalse);
        driver->Release();
    }

    auto lines = log.lines();
    EXPECT_TRUE (contains (lines, "Failed to open file mapping for shared memory. Error: 2"));
    EXPECT_TRUE (contains (lines, "Driver init: Waiting... (elapsed=0ms, sharedMem=no, serverReady=no)"));
    EXPECT_EQ (countStartingWith (lines, "Driver init: Waiting..."), 1);
    EXPECT_TRUE (contains (lines, "Driver init FAILED (fast, Console not running): Okari Console is not running. Start it and open an audio device, then select this driver."));

    ConsoleBlock console;
    console->structureVersion.store (1);
    auto* driver = new OkariAsioDriver();
    std::vector<ASIOBufferInfo> infos{ { ASIOTrue, 0, {} } };
    ASIOCallbacks callbacks{ noSwitch, nullptr, nullptr, nullptr };
    console->structureVersion.store (2);
    ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
    EXPECT_EQ (driver->createBuffers (infos.data(), 1, 4096, &callbacks), ASE_InvalidMode);
    EXPECT_EQ (driver->createBuffers (infos.data(), 1, 128, &callbacks), ASE_InvalidMode);
    infos.assign (9, ASIOBufferInfo{ ASIOTrue, 0, {} });
    EXPECT_EQ (driver->createBuffers (infos.data(), 9, 256, &callbacks), ASE_InvalidMode);

    // Another program streams through the console.
    NamedClaim otherStream;
    ASSERT_EQ (otherStream.take (IPCLayout::mappingName), NamedClaim::Result::taken);
    EXPECT_EQ (driver->start(), ASE_NotPresent);
    otherStream.release();

    // The claim cannot be made: the block's name is gone (the driver still
    // holds the block itself).
    ASSERT_EQ (::shm_unlink (sharedMemoryObjectName (IPCLayout::mappingName).c_str()), 0);
    EXPECT_EQ (driver->start(), ASE_InvalidMode);
    EXPECT_EQ (OkariTest::errorMessage (driver), "Okari Console could not be claimed for this program. Restart Okari Console and this program, then start again.");
    driver->Release();

    lines = log.lines();
    EXPECT_TRUE (contains (lines, "Shared memory structureVersion mismatch (got 1, expected 2) - refusing to use mapping."));
    EXPECT_TRUE (contains (lines, "createBuffers ERROR: unsupported bufferSize 4096 (must be 1..2048)"));
    EXPECT_TRUE (contains (lines, "createBuffers ERROR: unsupported bufferSize 128 (the console's block size is 256)"));
    EXPECT_TRUE (contains (lines, "createBuffers ERROR: DAW requested more channels than available!"));
    EXPECT_TRUE (contains (lines, "start FAILED: Another program is streaming through Okari Console. Stop it there, then start this one again."));
    EXPECT_TRUE (contains (lines, "start FAILED: the stream claim could not be made - opening the block's shared-memory object failed with system error 2"));
}

// A late wake makes the switches it missed back to back, so the host keeps
// its place on the console's clock; the blocks a full ring refused meanwhile
// come as silence in their places, and the log counts them.
TEST_F (DriverLogTest, ALateWakeMakesTheMissedSwitchesInOrderAndLogsTheRefusedBlocks)
{
    constexpr int n = 256;
    constexpr int ringBlocks = (int)IPCLayout::ringCapacity / n;
    ConsoleBlock console;
    auto* driver = new OkariAsioDriver();
    ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
    std::vector<ASIOBufferInfo> infos{ { ASIOTrue, 0, {} } };
    recording.infos = infos.data();
    recording.firstSamples.clear();
    recording.firstSamples.reserve (32);
    recording.switches = 0;
    ASIOCallbacks callbacks{ recordSwitch, nullptr, nullptr, nullptr };
    ASSERT_EQ (driver->createBuffers (infos.data(), 1, n, &callbacks), ASE_OK);

    auto& ring = console->inputRings[0];
    std::vector<float> block (n);
    auto write = [&] (float value)
    {
        std::fill (block.begin(), block.end(), value);
        return ring.write (block.data(), n);
    };

    write (-1.0f);
    ASSERT_EQ (driver->start(), ASE_OK);
    ASSERT_TRUE (waitFor ([&ring]
                          { return ring.readPosition.load() == ring.writePosition.load(); }));

    // Four blocks while no switch could be made: four switches, in order.
    for (int b = 1; b <= 4; ++b)
        EXPECT_TRUE (write ((float)b));
    console->blockSequence.fetch_add (4);
    ASSERT_TRUE (waitFor ([]
                          { return recording.switches.load() >= 4; }));

    // A stall of two blocks more than the ring holds: the blocks it took,
    // then silence for the two it refused.
    constexpr int stall = ringBlocks + 2;
    for (int b = 1; b <= stall; ++b)
        EXPECT_EQ (write ((float)(10 + b)), b <= ringBlocks);
    console->blockSequence.fetch_add (stall);
    ASSERT_TRUE (waitFor ([]
                          { return recording.switches.load() >= 4 + stall; }));

    // The next block is on time.
    EXPECT_TRUE (write (100.0f));
    console->blockSequence.fetch_add (1);
    ASSERT_TRUE (waitFor ([]
                          { return recording.switches.load() >= 5 + stall; }));

    driver->stop();
    driver->disposeBuffers();
    driver->Release();

    std::vector<float> expected{ 1.0f, 2.0f, 3.0f, 4.0f };
    for (int b = 1; b <= stall; ++b)
        expected.push_back (b <= ringBlocks ? (float)(10 + b) : 0.0f);
    expected.push_back (100.0f);
    EXPECT_EQ (recording.firstSamples, expected);

    EXPECT_EQ (console->loadLateSwitches(), 1) << "counted once, for the wake whose ring refused blocks";
    auto const lines = log.lines();
    EXPECT_TRUE (contains (lines, "WorkerThread: a late switch came after 4 console blocks - made their switches back to back"));
    EXPECT_TRUE (contains (lines, "WorkerThread: a late switch came after 10 console blocks - made their switches back to back (the full "
                                  "input ring had refused 2 of them; 2 lost since the driver was created)"));
}

// Every line the worker logs while it streams (a late wake, its refused
// blocks, a jump past the catch-up limit, a full return ring, a block size
// change, new DAW channel counts, a new sample rate) reaches the file word for
// word, but the worker makes none of its text: from the held switch's return
// to the next switch, where no wait lies between (the console went on
// meanwhile) and all those lines are logged, it neither allocates nor locks,
// and it allocates nothing from its first switch to its last. That holds for
// a line held back until a second of console blocks had passed too, said with
// what came meanwhile.
TEST_F (DriverLogTest, TheWorkerLogsItsLinesWithoutAllocatingOrLocking)
{
    constexpr int n = 256;
    constexpr int ringBlocks = (int)IPCLayout::ringCapacity / n;
    constexpr int second = 48000 / n; // console blocks between two lines of a kind
    // Unread, the DAW Return ring takes the host's blocks from its third
    // switch on until it is full.
    constexpr int firstRefused = 3 + ringBlocks;
    auto const limit = (int)IPCLayout::catchUpLimit (48000, n);
    auto const jump = limit + 2;
    auto const number = [] (int value)
    { return std::to_string (value); };

    struct Case
    {
        const char* what;
        int stall; // console blocks while the host is held in its switch
        bool fullReturnRing; // full from the host's first blocks on: no DAW Return block is ever read
        int blockSizeInStall; // the console's block size from the stall on
        std::vector<std::string> lines;
        std::pair<int, int> dawCountsInStall{ 8, 6 }; // the console's DAW Sends and Returns from the stall on
        int rateInStall = 48000; // the console's sample rate from the stall on
        int leftInReturnRing = 0; // samples the last stream left in the DAW Return ring, never read
        int partInSendRing = 0; // samples the console leaves in the DAW Send ring as the stall begins
        int onTime = 4; // console blocks before the stall, each switched before the next
        bool groupWriter = false; // the console writes every DAW Send ring through its group writer
        bool countsHalfwayThroughStall = false; // the new DAW counts come after half the stall's blocks
        int clearedHalfwayThroughStall = 0; // DAW Send rings from 4 on the console clears after half the stall's blocks
        bool consoleStartsAgainInStall = false; // the console wipes the block as the stall begins, its clock from 0
        int unfinishedReturnRings = -1; // a DAW Return block the last stream left in that many rings, unfinished
        int refusedUnderEarlierHold = 0; // DAW Send blocks full rings refuse under a hold of the host before the stall's
        int lostAtConsole = -1; // the DAW Send blocks the console counts lost once the stall is over; -1: not checked
    };

    std::vector<Case> const cases{
        { "late wake", 4, false, n, { "WorkerThread: a late switch came after 4 console blocks - made their switches back to back" } },
        { "late wake past a full input ring", ringBlocks + 2, false, n,
          { "WorkerThread: a late switch came after " + number (ringBlocks + 2)
            + " console blocks - made their switches back to back (the full input ring had refused 2 of them; 2 lost since the "
              "driver was created)" } },
        { "jump past the catch-up limit", jump, false, n,
          { "WorkerThread: a late switch came after " + number (jump) + " console blocks, more than it makes up for - one switch; dropped "
            + number (ringBlocks) + " input block(s) and the host's two blocks written before it, all for console blocks long past ("
            + number (ringBlocks) + " input blocks dropped since the driver was created)" } },
        // The test fills the ring before the held switch: every later block
        // of the host's is refused. The first is said at once, the next four
        // are held back until the worker ends.
        { "full return ring", 3, true, n,
          { "WorkerThread: the full return ring refused 1 of the host's blocks (1 lost since the driver was created)",
            "WorkerThread: a late switch came after 3 console blocks - made their switches back to back",
            "WorkerThread: the full return ring refused 4 of the host's blocks (5 lost since the driver was created)" } },
        // The ring fills on its own; the held switch is one block short of a
        // second after the first refusal, so the late wake says what the
        // switches since had refused, and the rest waits for the worker's end.
        { "full return ring, a second on", 8, true, n,
          { "WorkerThread: the full return ring refused 1 of the host's blocks (1 lost since the driver was created)",
            "WorkerThread: the full return ring refused " + number (second - 1) + " of the host's blocks (" + number (second)
                + " lost since the driver was created)",
            "WorkerThread: a late switch came after 8 console blocks - made their switches back to back",
            "WorkerThread: the full return ring refused 9 of the host's blocks (" + number (second + 9) + " lost since the driver was created)" },
          { 8, 6 }, 48000, 0, 0, firstRefused + second - 2 },
        // The host's blocks wait behind what the last stream left; the
        // console's new block size leaves part of a block there.
        { "last stream's blocks in the return ring", 2, false, 2 * n,
          { "WorkerThread: the DAW Return rings still hold what the last stream left - the host's blocks wait until the console has read it",
            "WorkerThread: 1 DAW Return ring(s) held a part block the console could never read - completed it with 256 samples of silence" },
          { 8, 6 }, 48000, n },
        { "part block in the send ring", 2, false, (int)IPCLayout::ringCapacity,
          { "WorkerThread: 1 DAW Send ring(s) held a part block of 128 samples the host could never read, with no room for the console's "
            "next block - dropped" },
          { 8, 6 }, 48000, 0, n / 2 },
        { "block size change", 2, false, 2 * n,
          { "WorkerThread: the console's block size changed from 256 to 512 - asking the host for a reset" } },
        { "new DAW channel counts", 2, false, n,
          { "WorkerThread: the console's DAW channel counts changed from 8/6 to 20/12 - asking the host for a reset" }, { 20, 12 } },
        { "sample rate change", 2, false, n,
          { "WorkerThread: the console's sample rate changed from 48000 to 44100 - asking the host for a reset" }, { 8, 6 }, 44100 },
        // The console's group writer keeps every DAW Send ring in step.
        { "late wake past full input rings written as one group", ringBlocks + 2, false, n,
          { "WorkerThread: a late switch came after " + number (ringBlocks + 2)
            + " console blocks - made their switches back to back (the full input ring had refused 2 of them; 2 lost since the "
              "driver was created)" },
          { 8, 6 }, 48000, 0, 0, 4, true },
        // Rings 8 to 19 come into use after two of the stall's blocks: the
        // first eight hold two blocks more, which go.
        { "DAW Send rings coming into use while others hold blocks", 4, false, n,
          { "WorkerThread: the DAW Send rings held different amounts of the console's blocks 1 time(s) - dropped "
            + number (8 * 2 * n) + " samples from the fuller ones so every channel holds the same block",
            "WorkerThread: a late switch came after 4 console blocks - made their switches back to back" },
          { 20, 6 }, 48000, 0, 0, 4, true, true },
        // Rings 4 to 7 cleared under the held host (the console's DAW Send
        // count went down and up again): the next wake takes them up.
        { "DAW Send rings cleared under a held host", 4, false, n,
          { "WorkerThread: DAW Send rings were cleared under the stream or their positions went wrong 1 time(s) (4 ring(s)) - the "
            "switches left of that wake gave silence, and the next took the rings up where they stood" },
          { 8, 6 }, 48000, 0, 0, 4, true, false, 4 },
        // A console killed and started again while the host is held: its
        // clock counts from 0 again, behind the host's last switch ({clock}:
        // the clock before), and the rings fill and refuse until the host
        // goes on.
        { "console started again under a held host", ringBlocks + 2, false, n,
          { "WorkerThread: the console started again (its block clock went back from {clock} to " + number (ringBlocks + 2)
            + ") - the host missed " + number (ringBlocks + 2) + " of its blocks (" + number (ringBlocks + 2)
            + " lost since the driver was created)" },
          { 8, 6 }, 48000, 0, 0, 20, true, false, 0, true, -1, 0, ringBlocks + 2 },
        // The same after the first console's rings had refused a block under
        // an earlier hold: the new console's refusals count whole, none of
        // them is taken for one the first console counted.
        { "console started again under a held host, after refusals under an earlier hold", ringBlocks + 2, false, n,
          { "WorkerThread: the console started again (its block clock went back from {clock} to " + number (ringBlocks + 2)
            + ") - the host missed " + number (ringBlocks + 2) + " of its blocks (" + number (ringBlocks + 3)
            + " lost since the driver was created)" },
          { 8, 6 }, 48000, 0, 0, 20, true, false, 0, true, -1, 1, ringBlocks + 2 },
        // The last stream's DAW died inside its DAW Return write.
        { "DAW Return block left unfinished by the last stream", 2, false, n,
          { "WorkerThread: the last stream ended in the middle of a DAW Return block (its DAW quit or crashed) - took the rings over "
            "and dropped that block from 3 ring(s)" },
          { 8, 6 }, 48000, 0, 0, 4, false, false, 0, false, 3 },
    };

    ConsoleBlock console;
    std::vector<float> block (IPCLayout::ringCapacity, 0.5f);

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto const firstLine = log.lines().size();
        console->blockSize.store (n);
        console->sampleRate.store (48000);
        console->numInputChannels.store (8);
        console->numOutputChannels.store (6);
        auto& input = console->inputRings[0];
        auto& returns = console->outputRings[0];

        // The driver writes every DAW Return ring below the console's count;
        // what the last stream left is in the first.
        for (int ring = 0; ring < console->numOutputChannels.load(); ++ring)
            console->outputRings[ring].clear();

        returns.write (block.data(), c.leftInReturnRing);

        if (c.unfinishedReturnRings >= 0)
        {
            RingGroupWrite left (console->outputRings, console->numOutputChannels.load(), n, 1, true);

            for (int ring = 0; ring < c.unfinishedReturnRings; ++ring)
                left.write (ring, block.data());
        }

        // As a console starting with them: cleared, its record with them.
        if (c.groupWriter)
            for (int i = 0; i < c.dawCountsInStall.first; ++i)
                console->inputRings[i].clear();

        WatchedStream driver;
        ASSERT_NO_FATAL_FAILURE (startWatchedStream (driver, console, n));

        auto const step = [&]
        {
            if (c.groupWriter)
            {
                auto const count = console->numInputChannels.load();
                RingGroupWrite write (console->inputRings, count, console->blockSize.load(), console->loadBlockSequence() + 1,
                                      console->driverReadsInStep.load() == 1);

                for (int i = 0; i < count; ++i)
                    write.write (i, block.data());

                write.finish();
            }
            else
            {
                input.write (block.data(), console->blockSize.load());
            }

            console->blockSequence.fetch_add (1);
        };

        for (int i = 1; i <= c.onTime; ++i)
        {
            step();
            ASSERT_TRUE (waitFor ([i]
                                  { return watched.switches.load() >= i; }));
        }

        // The host held while the console makes more blocks than the rings
        // hold, then the wake that makes them up.
        auto const earlierHoldSwitches = c.refusedUnderEarlierHold > 0 ? 1 + ringBlocks + c.refusedUnderEarlierHold : 0;

        if (c.refusedUnderEarlierHold > 0)
        {
            watched.holdNext = true;
            step();
            ASSERT_TRUE (waitFor ([]
                                  { return watched.holding.load(); }));

            for (int i = 0; i < ringBlocks + c.refusedUnderEarlierHold; ++i)
                step();

            watched.released = true;
            ASSERT_TRUE (waitFor ([&]
                                  { return watched.switches.load() >= c.onTime + earlierHoldSwitches; }));
            watched.released = false;
            watched.holding = false;
        }

        // The worker waits for the next block: the test writes in its place.
        while (c.fullReturnRing && returns.write (block.data(), n))
        {
        }

        watched.holdNext = true;
        step();
        ASSERT_TRUE (waitFor ([]
                              { return watched.holding.load(); }));
        auto const newCounts = [&]
        {
            console->numInputChannels.store (c.dawCountsInStall.first);
            console->numOutputChannels.store (c.dawCountsInStall.second);
        };

        console->blockSize.store (c.blockSizeInStall);
        console->sampleRate.store (c.rateInStall);
        input.write (block.data(), c.partInSendRing);

        if (! c.countsHalfwayThroughStall)
            newCounts();

        auto const clockBeforeStall = console->loadBlockSequence();

        if (c.consoleStartsAgainInStall)
            OkariTest::startConsoleAgain (*console.get());

        for (int i = 0; i < c.stall; ++i)
        {
            if (c.countsHalfwayThroughStall && i == c.stall / 2)
                newCounts();

            if (i == c.stall / 2)
                for (int ring = 4; ring < 4 + c.clearedHalfwayThroughStall; ++ring)
                    console->inputRings[ring].clear();

            step();
        }

        watched.released = true;
        auto const made = c.onTime + earlierHoldSwitches + 1 + (c.stall > limit || c.consoleStartsAgainInStall ? 1 : c.stall);
        ASSERT_TRUE (waitFor ([made]
                              { return watched.switches.load() >= made; }));
        step();
        ASSERT_TRUE (waitFor ([made]
                              { return watched.switches.load() >= made + 1; }));

        driver.reset();

        if (c.lostAtConsole >= 0)
            EXPECT_EQ (returns.lostInputBlocks.load(), static_cast<std::uint64_t> (c.lostAtConsole)) << "the console's count of lost DAW Send blocks";

        auto const wake = between (watched.releasedAt, watched.nextSwitchAt);
        EXPECT_EQ (wake.allocations, 0u) << "from the held switch to the next";
        EXPECT_EQ (wake.deallocations, 0u) << "from the held switch to the next";
        EXPECT_EQ (wake.locks, 0u) << "from the held switch to the next";
        EXPECT_EQ (watched.lastSwitchAt.allocations, 0u) << "from the first switch to the last";
        EXPECT_EQ (watched.lastSwitchAt.deallocations, 0u) << "from the first switch to the last";

        auto const all = log.lines();
        std::vector<std::string> const lines (all.begin() + (long)firstLine, all.end());
        std::string workerLines;
        for (auto const& line : lines)
            if (line.rfind ("WorkerThread: ", 0) == 0)
                workerLines += "\n  " + line;

        for (auto line : c.lines)
        {
            if (auto const at = line.find ("{clock}"); at != std::string::npos)
                line.replace (at, 7, std::to_string (clockBeforeStall));

            EXPECT_TRUE (contains (lines, line)) << line << "\nThe worker said:" << workerLines;
        }
    }
}

// A host that stays at its block size while the console runs at another (it
// does not follow the reset the driver asks for), or a worker woken late again
// and again, would have the worker say a line at nearly every console block:
// hundreds a second, which push everything earlier out of the bounded log.
// Each such kind is said at once the first time, then about once a second of
// console blocks, and its lines add up exactly to what happened. The console
// is driven by hand, as fast as the driver follows, so a second is the
// console's blocks and not the test's time.
TEST_F (DriverLogTest, ALineThatWouldComeAtEveryBlockIsSaidAtOnceThenAboutOnceASecondAndAddsUp)
{
    constexpr int rate = 48000;
    constexpr int seconds = 5; // of console blocks

    struct Case
    {
        const char* what;
        int hostBlock; // the console's too when the host built its buffers
        int consoleBlock; // from the console's first block on
        std::uint64_t blocksPerWake;
        std::vector<std::string> kinds; // the lines that would come at nearly every block
        int rings = 1; // DAW Sends and Returns the host streams, each pair alike
    };

    std::vector<Case> const cases{
        // Eight of the console's blocks empty the return ring for one of the host's.
        { "host at 512, console at 64", 512, 64, 1, { "return ring refused" } },
        { "host at 512, console at 64, every wake late by a block", 512, 64, 2, { "return ring refused", "late switch" } },
        // Whole blocks of 480 never fill the ring to the host's 2048: the
        // host never reads one, and each time the ring has no room for the
        // console's next block it is dropped. The return ring, written 2048
        // at a time and read 480 at a time, is left with a part block.
        { "host at 2048, console at 480", 2048, 480, 1, { "return ring refused", "the console could never read", "the host could never read" } },
        // Each of three rings alike holds its own part block at the same
        // switches: a line's figures are the sums over the rings.
        { "host at 2048, console at 480, three rings each way", 2048, 480, 1,
          { "return ring refused", "the console could never read", "the host could never read" }, 3 },
        // The console's 2048 fit in the input ring only once the host has
        // read its four blocks of 512: three of every four are refused.
        { "host at 512, console at 2048", 512, 2048, 1, { "console blocks that" } },
        // The host reads each 2048 the console's four blocks make: none is
        // refused, though the ring lacks room for one of the host's blocks.
        { "host at 2048, console at 512", 2048, 512, 1, { "return ring refused" } },
    };

    ConsoleBlock console;
    std::vector<float> samples (IPCLayout::ringCapacity, 0.5f);

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto const firstLine = log.lines().size();
        console->blockSize.store (c.hostBlock);
        console->sampleRate.store (rate);
        console->numInputChannels.store (8);
        console->numOutputChannels.store (6);
        auto const rings = (std::size_t)c.rings;
        std::vector<std::uint64_t> sendRead (rings);

        for (std::size_t ring = 0; ring < rings; ++ring)
            console->inputRings[ring].clear();

        // The driver writes every DAW Return ring below the console's count.
        for (int ring = 0; ring < console->numOutputChannels.load(); ++ring)
            console->outputRings[ring].clear();

        WatchedStream driver;
        ASSERT_NO_FATAL_FAILURE (startWatchedStream (driver, console, c.hostBlock, c.rings));

        for (std::size_t ring = 0; ring < rings; ++ring)
            sendRead[ring] = console->inputRings[ring].readPosition.load();

        // The interface moves to the console's new size; the host stays.
        console->blockSize.store (c.consoleBlock);
        HandDrivenClock clock (*console.get());
        ASSERT_TRUE (clock.isOpen());
        auto const perSecond = (std::uint64_t)(rate / c.consoleBlock);
        auto const blocks = seconds * perSecond;
        std::uint64_t made = 0, wakes = 0, sendsRefused = 0;

        while (made < blocks)
        {
            for (std::uint64_t i = 0; i < c.blocksPerWake; ++i)
            {
                for (std::size_t ring = 0; ring < rings; ++ring)
                    sendsRefused += console->inputRings[ring].write (samples.data(), c.consoleBlock) ? 0 : 1;

                for (int ring = 0; ring < console->numOutputChannels.load(); ++ring)
                    console->outputRings[ring].readForConsole (samples.data(), c.consoleBlock);
            }

            clock.publish (c.blocksPerWake);
            made += c.blocksPerWake;
            ++wakes;
            ASSERT_TRUE (waitForWatchedSwitch ((int)made));
        }

        driver.reset(); // the worker ends: what it held back is said
        EXPECT_EQ (watched.lastSwitchAt.allocations, 0u) << "from the first switch to the last";
        EXPECT_EQ (watched.lastSwitchAt.deallocations, 0u) << "from the first switch to the last";

        auto const all = log.lines();
        std::vector<std::string> const lines (all.begin() + (long)firstLine, all.end());

        for (auto const* kind : { "return ring refused", "late switch", "console blocks that", "the console could never read", "the host could never read" })
        {
            SCOPED_TRACE (kind);
            auto const said = linesOfKind (lines, kind);
            auto const expected = std::find (c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();

            // The first at once, one a second after it, and one for what was
            // held back when the worker ended.
            EXPECT_LE (said.size(), blocks / perSecond + 2);

            if (! expected)
            {
                EXPECT_TRUE (said.empty());
                continue;
            }

            // Said while it goes on, not only at the end.
            EXPECT_GE (said.size(), blocks / perSecond);
            ASSERT_FALSE (said.empty());
            EXPECT_EQ (said.front().times, 1u) << "the first, said at once: it stands for one";
        }

        // Each count is exact: together the lines of a kind say what the
        // rings show.
        auto const refused = linesOfKind (lines, "return ring refused");
        auto const partReturns = sumOf (linesOfKind (lines, "the console could never read"));
        std::uint64_t refusedSoFar = 0;

        for (auto const& s : refused)
        {
            refusedSoFar += s.first;
            EXPECT_EQ (s.inAll, refusedSoFar);
        }

        // The host's first two switches send nothing; every later block went
        // into each ring below the console's count (silence where the host
        // has no channel) or was refused, and silence completed part blocks.
        auto const sent = (std::uint64_t)watched.switches.load() - 2;
        auto const returnRings = (std::uint64_t)console->numOutputChannels.load();
        std::uint64_t returnsWritten = 0, sendsDropped = 0;

        for (std::size_t ring = 0; ring < rings; ++ring)
            sendsDropped += console->inputRings[ring].readPosition.load() - sendRead[ring];

        for (std::size_t ring = 0; ring < returnRings; ++ring)
            returnsWritten += console->outputRings[ring].writePosition.load();

        EXPECT_EQ (returnsWritten, returnRings * (sent - refusedSoFar) * (std::uint64_t)c.hostBlock + partReturns.second);

        auto const late = sumOf (linesOfKind (lines, "late switch"));
        EXPECT_EQ (late.times, c.blocksPerWake > 1 ? wakes : 0);
        EXPECT_EQ (late.first, c.blocksPerWake > 1 ? made : 0);
        EXPECT_EQ (late.second, 0u) << "the input ring has room for every wake's blocks";

        // Every block the input ring refused the host had read in time.
        auto const inputRefusals = sumOf (linesOfKind (lines, "console blocks that"));
        if (c.hostBlock <= c.consoleBlock)
        {
            EXPECT_EQ (inputRefusals.first, sendsRefused);
        }

        // The host never reads a block of 2048 from a ring the console fills
        // 480 at a time: all it lost the driver dropped. Each ring's part
        // block counts, at the same switches.
        auto const partSends = sumOf (linesOfKind (lines, "the host could never read"));
        if (c.consoleBlock == 480)
        {
            EXPECT_EQ (partSends.second, sendsDropped);
            EXPECT_EQ (partSends.first, rings * partSends.times);
            EXPECT_EQ (partReturns.first, returnRings * partReturns.times);
        }
    }
}

// A host that ignores the reset stays at its own block size while the
// console moves on: the line names the size the console had, not the host's.
// Back at the host's own size the console asks for nothing.
TEST_F (DriverLogTest, ABlockSizeLineNamesTheConsolesFormerSize)
{
    constexpr int n = 256;
    ConsoleBlock console;
    console->blockSize.store (n);
    console->sampleRate.store (48000);
    console->numInputChannels.store (8);
    console->numOutputChannels.store (6);
    console->inputRings[0].clear();
    console->outputRings[0].clear();
    auto const firstLine = log.lines().size();

    WatchedStream driver;
    ASSERT_NO_FATAL_FAILURE (startWatchedStream (driver, console, n));
    int made = 0;

    for (int size : { 64, 2048, n, 512 })
    {
        console->blockSize.store (size);
        console->blockSequence.fetch_add (1);
        ++made;
        ASSERT_TRUE (waitFor ([made]
                              { return watched.switches.load() >= made; }));
    }

    driver.reset();
    auto const all = log.lines();
    std::vector<std::string> said;
    std::copy_if (all.begin() + (long)firstLine, all.end(), std::back_inserter (said), [] (const std::string& line)
                  { return line.rfind ("WorkerThread: the console's block size changed", 0) == 0; });

    EXPECT_EQ (said, (std::vector<std::string>{ "WorkerThread: the console's block size changed from 256 to 64 - asking the host for a reset",
                                                "WorkerThread: the console's block size changed from 64 to 2048 - asking the host for a reset",
                                                "WorkerThread: the console's block size changed from 256 to 512 - asking the host for a reset" }));
}

} // namespace

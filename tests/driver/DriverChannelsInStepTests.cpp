// A DAW's channels stay in step through every stall: each buffer switch
// gives the host the same console block on every DAW Send channel, or
// silence on all of them, and each host block reaches every DAW Return
// channel in the same console read, or none. The console's side is its own
// writer and reader of the rings (ipc/), driven by hand so that each stall,
// and each wake that falls between two of the console's ring writes, is
// made to happen.

#include "driver/DriverTestSupport.h"
#include "driver/OkariAsioDriver.h"
#include "ipc/ConsoleReturnReader.h"
#include "ipc/RingGroupWrite.h"
#include "ipc/TaggedReturnReader.h"
#include "platform/NamedClaim.h"
#if ! defined(_WIN32)
# include "ipc/PeerProcess.h"
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the test sources of an area may be compiled as one.
namespace ChannelsInStep
{
using OkariTest::ConsoleBlock;
using OkariTest::DriverTest;

    constexpr int channels = 8;
    constexpr int hostBlock = 256;

    bool waitFor (const std::function<bool()>& condition)
    {
        return OkariTest::pollUntil (condition, 20000);
    }

    /** The one host of the process (ASIO callbacks carry no context): every
        switch it notes the first sample of each input buffer and whether the
        buffer holds that one value throughout, fills each output buffer with
        its switch number (from 1), and it can be held inside a switch while
        the console goes on. */
    struct StepHost : OkariTest::SwitchHold
    {
        ASIOBufferInfo* infos = nullptr;
        int numInfos = 0;
        int size = hostBlock;
        std::vector<std::vector<float>> inputs; // per switch, written on the worker before the count moves
        std::vector<bool> whole;
        std::atomic<int> switches{ 0 };
        const IPCSharedMemory* block = nullptr;
        std::uint8_t lateSwitchesSeen = 0;
        std::atomic<std::uint64_t> lateSwitches{ 0 }; // told to the console since the reset, as the switches saw them
        // Run inside the next `inSwitchTimes` switches, on the worker's thread:
        // the console going on while the worker makes a wake's switches.
        std::function<void()> inSwitch;
        std::atomic<int> inSwitchTimes{ 0 };

        void reset (std::vector<ASIOBufferInfo>& newInfos, int newSize, const IPCSharedMemory& newBlock)
        {
            block = &newBlock;
            lateSwitchesSeen = newBlock.loadLateSwitches();
            lateSwitches = 0;
            infos = newInfos.data();
            numInfos = static_cast<int> (newInfos.size());
            size = newSize;
            inSwitchTimes = 0;
            inSwitch = nullptr;
            inputs.clear();
            inputs.reserve (30000);
            whole.clear();
            whole.reserve (30000);
            switches = 0;
            resetHold();
        }

        /** Holds the host in its next switch; returns once it is held. */
        void holdInNextSwitch (const std::function<void()>& makeItSwitch)
        {
            auto const before = holds.load();
            holdNext = true;
            makeItSwitch();
            EXPECT_TRUE (waitFor ([&]
                                  { return holds.load() > before && holding.load(); }));
        }

        void release() { released = true; }
    };

    StepHost host;

    void stepSwitch (LONG index, ASIOBool)
    {
        std::vector<float> firsts;
        auto isWhole = true;

        for (int i = 0; i < host.numInfos; ++i)
        {
            auto* const buffer = static_cast<float*> (host.infos[i].buffers[index]);

            if (host.infos[i].isInput == ASIOTrue)
            {
                firsts.push_back (buffer[0]);
                isWhole = isWhole && std::all_of (buffer, buffer + host.size, [&] (float v)
                                                  { return v == buffer[0]; });
            }
            else
            {
                std::fill (buffer, buffer + host.size, static_cast<float> (host.switches.load() + 1));
            }
        }

        host.inputs.push_back (std::move (firsts));
        host.whole.push_back (isWhole);

        // A wake tells its late switch before its switches: the byte moves by
        // at most one between two of them, never a whole turn.
        auto const told = host.block->loadLateSwitches();
        host.lateSwitches.fetch_add (static_cast<std::uint8_t> (told - host.lateSwitchesSeen));
        host.lateSwitchesSeen = told;

        // Counted down once the action is done: a count of 0 says the console
        // is the test's again.
        if (host.inSwitchTimes.load() > 0)
        {
            host.inSwitch();
            host.inSwitchTimes.fetch_sub (1);
        }

        host.holdIfAsked();
        host.switches.fetch_add (1);
    }

    ASIOCallbacks stepCallbacks{ stepSwitch, nullptr, nullptr, nullptr };

    /** The console's DAW Send side: block k (from 1) holds k in every sample
        of every channel, written through the console's own group writer and
        then published. */
    struct SendConsole
    {
        explicit SendConsole (IPCSharedMemory& console)
            : block (console)
        {
        }

        IPCSharedMemory& block;
        int n = hostBlock;
        int count = channels;
        float made = 0.0f;
        std::uint64_t refused = 0;
        std::vector<float> taken; // per block: its number, or 0 where the rings refused it
        std::vector<float> samples = std::vector<float> (IPCLayout::ringCapacity);

        /** Writes the next block; `between` runs after the first `splitAt`
            rings are written and before the rest. */
        void write (int splitAt = -1, const std::function<void()>& between = {})
        {
            made += 1.0f;
            std::fill (samples.begin(), samples.begin() + n, made);
            RingGroupWrite blockWrite (block.inputRings, count, n, block.loadBlockSequence() + 1, block.driverReadsInStep.load() == 1);

            for (int i = 0; i < count; ++i)
            {
                if (i == splitAt && between)
                    between();

                blockWrite.write (i, samples.data());
            }

            auto const went = blockWrite.finish();
            taken.push_back (went ? made : 0.0f);
            refused += went ? 0 : 1;
        }

        void publish() { block.incrementBlockSequence(); }

        /** The console's DAW Send count moves, as its IPC manager moves it:
            rings that come into use are cleared before the count says so. */
        void setCount (int newCount)
        {
            for (int i = count; i < newCount; ++i)
                block.inputRings[i].clear();

            count = newCount;
            block.numInputChannels.store (newCount);
        }

        /** A console that started again while no driver seemed to stream:
            the whole block wiped and set up afresh, its clock from 0. */
        void startAgain()
        {
            block.numInputChannels.store (count);
            OkariTest::startConsoleAgain (block);
        }

        void writeAndPublish()
        {
            write();
            publish();
        }
    };

    class DriverChannelsInStepTest : public DriverTest
    {
    protected:
        void SetUp() override
        {
            DriverTest::SetUp();
            console.emplace();
            ASSERT_TRUE (console->isValid());
            // Linked in, for the worker's counts.
            driver = new OkariAsioDriver();
            ASSERT_EQ (OkariTest::initWhileStreaming (driver, *console), ASIOTrue);
        }

        void TearDown() override
        {
            if (driver != nullptr)
            {
                driver->stop();
                driver->disposeBuffers();
                driver->Release();
            }

            DriverTest::TearDown();
        }

        /** Buffers for each input channel in `inputs` and each output
            channel in `outputs`, and a published block in every DAW Send
            ring, as an earlier stream leaves them. */
        void prepareStream (const std::vector<LONG>& inputs, const std::vector<LONG>& outputs = {}, int size = hostBlock)
        {
            infos.clear();

            for (auto channel : inputs)
                infos.push_back ({ ASIOTrue, channel, { nullptr, nullptr } });

            for (auto channel : outputs)
                infos.push_back ({ ASIOFalse, channel, { nullptr, nullptr } });

            host.reset (infos, size, *console->get());
            ASSERT_EQ (driver->createBuffers (infos.data(), static_cast<LONG> (infos.size()), size, &stepCallbacks), ASE_OK);

            sends.emplace (*console->get());
            sends->writeAndPublish();
        }

        /** A stream prepared as above, started and followed by the worker:
            every ring it reads stands at the same block, which the console's
            next block shows in each. */
        void startStream (const std::vector<LONG>& inputs, const std::vector<LONG>& outputs = {}, int size = hostBlock)
        {
            ASSERT_NO_FATAL_FAILURE (prepareStream (inputs, outputs, size));
            ASSERT_EQ (driver->start(), ASE_OK);
            ASSERT_TRUE (waitFor ([this]
                                  {
                                      for (int i = 0; i < channels; ++i)
                                          if ((*console)->inputRings[i].readPosition.load() != (*console)->inputRings[i].writePosition.load())
                                              return false;
                                      return true;
                                  }));
            sends->taken.clear();
            sends->refused = 0;
            lateSwitchesBefore = (*console)->loadLateSwitches();
            refusedBefore = driver->getRefusedSendBlocks();
            streamStartedAt = (*console)->loadBlockSequence();
        }

        /** Waits for the switch of the console block published last: one
            switch per console block since the stream started, however late
            the worker makes them. */
        void awaitItsOwnSwitch()
        {
            auto const due = static_cast<int> ((*console)->loadBlockSequence() - streamStartedAt);
            ASSERT_TRUE (waitFor ([due]
                                  { return host.switches.load() >= due; }));
        }

        /** Runs a console callback `count` times, each awaited until the
            switch of its own block. */
        void eachAtItsOwnSwitch (int count, const std::function<void()>& callback)
        {
            for (int i = 0; i < count; ++i)
            {
                callback();
                ASSERT_NO_FATAL_FAILURE (awaitItsOwnSwitch());
            }
        }

        /** Publishes one block and waits for its switch. */
        void onTime (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
            {
                sends->writeAndPublish();
                ASSERT_TRUE (waitFor ([this]
                                      { return host.switches.load() >= static_cast<int> (sends->taken.size()); }));
            }
        }

        /** Holds the host in its next switch while the console publishes
            `blocks` more, then in the first switch of the late wake that
            makes them up: the rest of that wake is still to come. */
        void holdInALateWake (int blocks)
        {
            host.holdInNextSwitch ([this]
                                   { sends->writeAndPublish(); });

            for (int i = 0; i < blocks; ++i)
                sends->writeAndPublish();

            auto const holds = host.holds.load();
            host.holdNext = true;
            host.release();
            ASSERT_TRUE (waitFor ([holds]
                                  { return host.holds.load() > holds && host.holding.load(); }));
        }

        /** Runs a console callback `count` times, each awaited until the host
            has made one switch more. */
        void eachWithItsSwitch (int count, const std::function<void()>& callback)
        {
            for (int i = 0; i < count; ++i)
            {
                auto const before = host.switches.load();
                callback();
                ASSERT_TRUE (waitFor ([before]
                                      { return host.switches.load() > before; }));
            }
        }

        /** Holds the host in the switch of the next console callback while
            `callbacks` more run, then lets it go. */
        void holdHostThrough (int callbacks, const std::function<void()>& callback)
        {
            host.holdInNextSwitch (callback);

            for (int i = 0; i < callbacks; ++i)
                callback();

            host.release();
        }

        /** Publishes blocks one at a time, each awaited until the host has
            made one switch more. */
        void oneSwitchEach (int blocks)
        {
            eachWithItsSwitch (blocks, [this]
                               { sends->writeAndPublish(); });
        }

        int lateSwitches() const { return static_cast<std::uint8_t> ((*console)->loadLateSwitches() - lateSwitchesBefore); }

        /** The refused blocks the driver counted in this stream. */
        std::uint64_t refusedCounted() const { return driver->getRefusedSendBlocks() - refusedBefore; }

        /** Every switch gave every channel one block, the same in all, or
            silence in all; returns the block numbers the switches gave. */
        std::vector<float> blocksPerSwitch() const
        {
            std::vector<float> given;

            for (std::size_t k = 0; k < host.inputs.size(); ++k)
            {
                auto const& firsts = host.inputs[k];
                EXPECT_TRUE (host.whole[k]) << "switch " << k << " mixed two blocks in one buffer";

                for (std::size_t c = 1; c < firsts.size(); ++c)
                    EXPECT_EQ (firsts[c], firsts[0]) << "switch " << k << ", channel " << c;

                given.push_back (firsts.empty() ? 0.0f : firsts[0]);
            }

            return given;
        }

        std::optional<ConsoleBlock> console;
        OkariAsioDriver* driver = nullptr;
        std::vector<ASIOBufferInfo> infos;
        std::optional<SendConsole> sends;
        std::uint8_t lateSwitchesBefore = 0;
        std::uint64_t refusedBefore = 0;
        std::uint64_t streamStartedAt = 0; // the console's clock as the stream started
    };

    /** The blocks heard (0: silence) come in order: rising, or with
        `strictly` each at most once. */
    void expectInOrder (const std::vector<float>& heard, bool strictly, const char* what)
    {
        float last = 0.0f;

        for (std::size_t k = 0; k < heard.size(); ++k)
        {
            if (heard[k] == 0.0f)
                continue;

            if (strictly)
                EXPECT_GT (heard[k], last) << what << " " << k;
            else
                EXPECT_GE (heard[k], last) << what << " " << k;

            last = heard[k];
        }
    }

    /** The console's reads of six DAW Returns from a driver that tags its
        blocks, each into a buffer per channel, at the clock's value now. */
    struct TaggedReturns
    {
        static constexpr int returns = 6;

        TaggedReturns()
        {
            for (auto& b : buffers)
                destinations.push_back (b.data());
        }

        TaggedReturnReader::Result read (IPCSharedMemory& block, std::uint64_t due)
        {
            return reader.read (block.outputRings, returns, destinations.data(), returns, hostBlock, due, scratch.data());
        }

        TaggedReturnReader reader;
        std::vector<std::vector<float>> buffers = std::vector<std::vector<float>> (returns, std::vector<float> (hostBlock));
        std::vector<float> scratch = std::vector<float> (hostBlock);
        std::vector<float*> destinations;
    };

    std::vector<LONG> everyChannel()
    {
        std::vector<LONG> all;
        for (LONG c = 0; c < channels; ++c)
            all.push_back (c);
        return all;
    }

// The host sits in a switch while the console makes blocks, once or twice
// in a row (the second hold in the first switch of the wake that makes up
// for the first): every console block reaches its switch on all channels,
// or where the full rings refused it, silence on all of them. Each refused
// block is counted once and each wake that found refused ones tells the
// console of one late switch.
TEST_F (DriverChannelsInStepTest, EverySwitchGivesAllChannelsTheSameBlockOrSilenceThroughHostStalls)
{
    constexpr int ringBlocks = static_cast<int> (IPCLayout::ringCapacity) / hostBlock;

    struct Case
    {
        int stall, secondStall;
        std::uint64_t refused;
        int lateSwitches;
    };

    for (auto const c : { Case{ 3, 0, 0, 0 }, Case{ ringBlocks, 0, 0, 0 }, Case{ ringBlocks + 1, 0, 1, 1 }, Case{ 20, 0, 12, 1 },
                          Case{ 4, ringBlocks - 3, 0, 0 }, Case{ 4, ringBlocks - 2, 1, 1 }, Case{ 12, 12, 15, 2 } })
    {
        SCOPED_TRACE (std::to_string (c.stall) + " then " + std::to_string (c.secondStall) + " blocks of stall");
        driver->stop();
        driver->disposeBuffers(); // a fresh stream for each case
        ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));

        ASSERT_NO_FATAL_FAILURE (onTime (4));
        host.holdInNextSwitch ([&]
                               { sends->writeAndPublish(); });

        for (int i = 0; i < c.stall; ++i)
            sends->writeAndPublish();

        if (c.secondStall > 0)
        {
            host.holdNext = true;
            host.release();
            ASSERT_TRUE (waitFor ([]
                                  { return host.holds.load() >= 2 && host.holding.load(); }));

            for (int i = 0; i < c.secondStall; ++i)
                sends->writeAndPublish();
        }

        host.release();
        ASSERT_TRUE (waitFor ([&]
                              { return host.switches.load() >= static_cast<int> (sends->taken.size()); }));
        ASSERT_NO_FATAL_FAILURE (onTime (4));
        EXPECT_EQ (driver->stop(), ASE_OK);

        EXPECT_EQ (blocksPerSwitch(), sends->taken);
        EXPECT_EQ (sends->refused, c.refused);
        EXPECT_EQ (refusedCounted(), c.refused);
        EXPECT_EQ (lateSwitches(), c.lateSwitches);

        for (int i = 0; i < channels; ++i)
            EXPECT_EQ ((*console)->inputRings[i].writePosition.load() - (*console)->inputRings[i].readPosition.load(), 0u) << "ring " << i;
    }
}

// The worker wakes while the console is between two of its ring writes of a
// block. With the rings full the block is refused: the wake that comes for
// the blocks before it waits for it to be whole, so its refusal is counted
// once, not once for the rings written before the look and again for the
// rest (the host at 256 while the console moved to 768: the wake's first
// switch does not make room for a console block). With room again, after a
// refusal among the wake's blocks, the wake's last switch, left over for
// the refused block, must give silence, not the half-written block's rings.
TEST_F (DriverChannelsInStepTest, AWakeBetweenTheConsolesRingWritesNeverTakesPartOfABlock)
{
    struct Case
    {
        const char* what;
        int consoleBlock;
        bool roomForTheSplitBlock;
    };

    for (auto const& c : { Case{ "the split block refused by full rings", hostBlock, false },
                           Case{ "the split block refused, the console at 768", 768, false },
                           Case{ "the split block taken after a refused one", hostBlock, true } })
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();
        (*console)->blockSize.store (hostBlock);
        ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));
        (*console)->blockSize.store (c.consoleBlock);
        sends->n = c.consoleBlock;
        ASSERT_NO_FATAL_FAILURE (onTime (1));

        host.holdInNextSwitch ([&]
                               { sends->writeAndPublish(); });

        // The rings fill up; with room for the split block, one more is
        // refused and the host is held again in the wake's first switch,
        // which makes room for one block.
        while ((*console)->inputRings[0].hasRoomFor (c.consoleBlock))
            sends->writeAndPublish();

        if (c.roomForTheSplitBlock)
        {
            sends->writeAndPublish();
            host.holdNext = true;
            host.release();
            ASSERT_TRUE (waitFor ([]
                                  { return host.holds.load() >= 2 && host.holding.load(); }));
        }

        ASSERT_EQ (sends->refused, c.roomForTheSplitBlock ? 1u : 0u);
        auto const waitsBefore = driver->getHalfWrittenBlockWaits();
        auto const switchesDue = static_cast<int> (sends->taken.size());
        sends->write (channels / 2, [&]
                      {
                          // Half of the block is in the rings when the host goes
                          // on and makes the switches of the blocks before it.
                          host.release();
                          EXPECT_TRUE (waitFor ([&]
                                                { return host.switches.load() >= switchesDue
                                                         || driver->getHalfWrittenBlockWaits() >= waitsBefore + 2; }));
                      });
        sends->publish();

        ASSERT_TRUE (waitFor ([&]
                              { return host.switches.load() >= static_cast<int> (sends->taken.size()); }));
        ASSERT_NO_FATAL_FAILURE (onTime (2));
        EXPECT_EQ (driver->stop(), ASE_OK);

        auto const given = blocksPerSwitch();
        EXPECT_EQ (refusedCounted(), sends->refused);

        if (c.consoleBlock == hostBlock)
        {
            EXPECT_EQ (given, sends->taken);
            EXPECT_EQ (sends->refused, 1u);
        }

        // At 768 the blocks after it are refused now and then as well, each
        // found by a wake of its own.
        EXPECT_EQ (static_cast<std::uint64_t> (lateSwitches()), sends->refused);
    }
}

// A host that reads only some channels, and one at another block size than
// the console's (it ignored the console's move to 768): the rings it does
// not read, or the part blocks it leaves, never hold the others back or
// apart, and each block the rings refused is counted once.
TEST_F (DriverChannelsInStepTest, SparseChannelsAndAnotherBlockSizeStayInStepAndCountEachRefusalOnce)
{
    struct Case
    {
        const char* what;
        std::vector<LONG> inputs;
        int consoleBlock;
    };

    for (auto const& c : { Case{ "channels 2 and 5 of 8", { 2, 5 }, hostBlock }, Case{ "console at 768", everyChannel(), 768 } })
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();
        (*console)->blockSize.store (hostBlock);
        ASSERT_NO_FATAL_FAILURE (startStream (c.inputs));
        // The console moved on to its new size; the host stays at its own.
        (*console)->blockSize.store (c.consoleBlock);
        sends->n = c.consoleBlock;

        // A hold now and then lets the rings fill up.
        for (int round = 0; round < 6; ++round)
        {
            ASSERT_NO_FATAL_FAILURE (onTime (5));
            host.holdInNextSwitch ([&]
                                   { sends->writeAndPublish(); });

            for (int i = 0; i < 12; ++i)
                sends->writeAndPublish();

            host.release();
            ASSERT_TRUE (waitFor ([&]
                                  { return host.switches.load() >= static_cast<int> (sends->taken.size()); }));
        }

        EXPECT_EQ (driver->stop(), ASE_OK);
        auto const given = blocksPerSwitch();
        EXPECT_EQ (given.size(), sends->taken.size());
        EXPECT_GT (sends->refused, 0u);

        // Each refused block counted once; a wake that found any tells the
        // console of one late switch.
        EXPECT_EQ (refusedCounted(), sends->refused);
        EXPECT_LE (host.lateSwitches.load(), sends->refused);
        EXPECT_GE (host.lateSwitches.load(), 6u) << "each hold's wake found refused blocks";

        expectInOrder (given, false, "switch");
    }
}

// A console and a host that both stall at random, over thousands of blocks:
// the console runs on its own thread, and the host holds a switch until the
// console has made a random number of blocks more. Whatever the timing,
// every switch gives all channels the same block or silence, the blocks come
// in order, and the console's refusals are all the silence there is.
TEST_F (DriverChannelsInStepTest, RandomStallsOnBothSidesNeverPutTheChannelsOutOfStep)
{
    ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));

    constexpr int blocks = 4000;
    // The console runs at most this far ahead of the host's switches: two
    // rings' worth, so the rings fill and refuse, and far fewer blocks than a
    // driver makes up for after a late wake.
    constexpr int lead = 16;
    std::atomic<int> published{ 0 };
    std::atomic<bool> consoleDone{ false };
    std::atomic<bool> stopping{ false };

    std::thread consoleThread ([&]
                               {
                                   std::mt19937 random (7);

                                   for (int b = 0; b < blocks && ! stopping.load(); ++b)
                                   {
                                       // The console keeps pace with the host, or now and then runs
                                       // ahead of it, and always while the host is held.
                                       auto const ahead = random() % 4 == 0 ? lead : 1;
                                       waitFor ([&]
                                                { return published.load() - host.switches.load() < (host.holding.load() ? lead : ahead)
                                                         || stopping.load(); });

                                       // Now and then the console stalls between two ring writes.
                                       auto const split = random() % 16 == 0 ? static_cast<int> (random() % channels) : -1;
                                       sends->write (split, []
                                                     { std::this_thread::sleep_for (std::chrono::microseconds (300)); });
                                       sends->publish();
                                       published.store (b + 1);
                                   }

                                   consoleDone = true;
                               });

    std::mt19937 random (11);
    auto stalled = true;

    while (! consoleDone.load() && stalled)
    {
        // The host stalls while the console makes up to twelve blocks more.
        if (random() % 8 == 0 && ! host.holding.load())
        {
            auto const more = 1 + static_cast<int> (random() % 12);
            host.holdNext = true;
            stalled = waitFor ([&]
                               { return host.holding.load() || consoleDone.load(); });
            auto const from = published.load();
            stalled = stalled && waitFor ([&]
                                          { return published.load() >= from + more || published.load() - host.switches.load() >= lead - 1
                                                   || consoleDone.load(); });
            host.release();
        }

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stopping = true;
    consoleThread.join();
    host.holdNext = false;
    host.release();
    ASSERT_TRUE (stalled) << "a hold did not begin or end";
    ASSERT_TRUE (waitFor ([&]
                          { return host.switches.load() >= blocks; }));
    EXPECT_EQ (driver->stop(), ASE_OK);

    auto const given = blocksPerSwitch();
    ASSERT_EQ (given.size(), static_cast<std::size_t> (blocks));

    std::vector<float> heard, taken;
    for (auto v : given)
        if (v != 0.0f)
            heard.push_back (v);
    for (auto v : sends->taken)
        if (v != 0.0f)
            taken.push_back (v);

    EXPECT_EQ (heard, taken) << "every block the rings took reaches the host once, in order";
    EXPECT_GT (sends->refused, 0u) << "the stalls filled the rings";
    EXPECT_EQ (refusedCounted(), sends->refused);
    EXPECT_LE (host.lateSwitches.load(), sends->refused);
}

// The DAW Return side: a host block reaches every channel the console reads
// in the same read, or none. The host stalls while the console goes on, so
// the driver's catch-up fills the rings and they refuse; and the console
// stalls in the middle of a read, between two of its rings, while the
// driver writes a block: the rings read before have room, the others not.
TEST_F (DriverChannelsInStepTest, EveryConsoleReadTakesAllChannelsFromTheSameHostBlockOrNone)
{
    // The console's block serves six DAW Returns.
    constexpr int returns = 6;
    ASSERT_NO_FATAL_FAILURE (startStream ({}, { 0, 1, 2, 3, 4, 5 }));

    ConsoleReturnReader reader;
    std::vector<std::vector<float>> buffers (returns, std::vector<float> (hostBlock));
    std::vector<float*> destinations;
    for (auto& b : buffers)
        destinations.push_back (b.data());

    std::vector<float> heard; // per read: the host block all channels held, 0 for silence
    auto const note = [&]
    {
        for (int c = 0; c < returns; ++c)
        {
            EXPECT_TRUE (std::all_of (buffers[(std::size_t)c].begin(), buffers[(std::size_t)c].end(), [&] (float v)
                                      { return v == buffers[(std::size_t)c][0]; }))
                << "read " << heard.size() << ", channel " << c << " mixed two blocks";
            EXPECT_EQ (buffers[(std::size_t)c][0], buffers[0][0]) << "read " << heard.size() << ", channel " << c;
        }

        heard.push_back (buffers[0][0]);
    };

    // As the console's IPC manager reads: the switch count first, then the
    // refusals the driver counted on the first ring.
    auto const readRings = [&] (ConsoleReturnReader& by, int from, int to, std::uint64_t switches, std::uint64_t refused)
    {
        by.read (&(*console)->outputRings[from], destinations.data() + from, to - from, hostBlock, switches, 48000, refused);
    };
    auto const read = [&]
    {
        auto const switches = (*console)->loadDriverCallbackCount();
        auto const refused = (*console)->outputRings[0].refusedWrites.load();
        readRings (reader, 0, returns, switches, refused);
        note();
    };
    auto const callback = [&]
    {
        read();
        sends->publish();
    };
    auto const onTimeCallbacks = [&] (int count)
    { eachWithItsSwitch (count, callback); };

    ASSERT_NO_FATAL_FAILURE (onTimeCallbacks (6));

    for (int stall : { 3, 12, 20 })
    {
        SCOPED_TRACE ("host held for " + std::to_string (stall) + " callbacks");
        auto const switchesBefore = host.switches.load();
        holdHostThrough (stall, callback);
        ASSERT_TRUE (waitFor ([&]
                              { return host.switches.load() >= switchesBefore + 1 + stall; }));

        // The console is held between its reads of rings 2 and 3 while the
        // driver writes the next block: the same decision from the same
        // count for both halves, as one read that took that long.
        auto const switches = (*console)->loadDriverCallbackCount();
        auto const refused = (*console)->outputRings[0].refusedWrites.load();
        auto firstHalf = reader;
        readRings (firstHalf, 0, returns / 2, switches, refused);
        auto const before = host.switches.load();
        sends->publish();
        ASSERT_TRUE (waitFor ([before]
                              { return host.switches.load() > before; }));
        readRings (reader, returns / 2, returns, switches, refused);
        note();

        ASSERT_NO_FATAL_FAILURE (onTimeCallbacks (12));
    }

    EXPECT_EQ (driver->stop(), ASE_OK);

    // In order, each host block at most once.
    expectInOrder (heard, true, "read");
    EXPECT_TRUE (std::any_of (heard.begin(), heard.end(), [] (float v)
                              { return v != 0.0f; }));
}

    /** The streaks of taken blocks that follow a refused one. */
    int blocksTakenAfterARefusal (const std::vector<float>& taken)
    {
        int streaks = 0;

        for (std::size_t k = 1; k < taken.size(); ++k)
            streaks += taken[k - 1] == 0.0f && taken[k] != 0.0f ? 1 : 0;

        return streaks;
    }

// After a stall the console may write faster than a late wake makes its
// switches (the interface making up the blocks it missed): the full rings
// refuse a block, get room at the wake's next read, take the next block,
// refuse again. Each block the rings took comes at its own switch, and
// silence exactly at the switches of the blocks they refused, however the
// refusals and the blocks fall between the wakes; each refusal is counted
// once, and told to the console as a DAW Send block the host lost.
TEST_F (DriverChannelsInStepTest, EachBlockComesAtItsOwnSwitchWhenTheConsoleOutrunsALateWake)
{
    struct Case
    {
        int stall;
        int blocksPerSwitch;
    };

    for (auto const c : { Case{ 12, 2 }, Case{ 20, 2 }, Case{ 12, 3 } })
    {
        SCOPED_TRACE (std::to_string (c.stall) + " blocks of stall, then " + std::to_string (c.blocksPerSwitch) + " blocks a switch");
        driver->stop();
        driver->disposeBuffers();
        ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));
        auto const lostBefore = (*console)->outputRings[0].lostInputBlocks.load();

        ASSERT_NO_FATAL_FAILURE (onTime (4));
        host.holdInNextSwitch ([&]
                               { sends->writeAndPublish(); });

        for (int i = 0; i < c.stall; ++i)
            sends->writeAndPublish();

        // While the worker makes the wake's switches the console writes
        // faster than it reads.
        host.inSwitch = [&]
        {
            for (int i = 0; i < c.blocksPerSwitch; ++i)
                sends->writeAndPublish();
        };
        host.inSwitchTimes = 40;
        host.release();
        ASSERT_TRUE (waitFor ([]
                              { return host.inSwitchTimes.load() == 0; }));
        ASSERT_TRUE (waitFor ([&]
                              { return host.switches.load() >= static_cast<int> (sends->taken.size()); }));
        ASSERT_NO_FATAL_FAILURE (onTime (4));
        EXPECT_EQ (driver->stop(), ASE_OK);

        EXPECT_EQ (blocksPerSwitch(), sends->taken);
        EXPECT_GE (blocksTakenAfterARefusal (sends->taken), 2) << "the rings took blocks between refused ones";
        EXPECT_EQ (refusedCounted(), sends->refused);
        EXPECT_EQ ((*console)->outputRings[0].lostInputBlocks.load() - lostBefore, sends->refused);
    }
}

// The worker's look may fall after the console finished its next block and
// before it published it (the worker was held in a switch meanwhile). That
// block waits for its own switch, whether the rings took it or refused it:
// the switch before it gets its own block or silence, and a refusal is
// counted by the wake whose switch it silences, not by the one that saw it
// first.
TEST_F (DriverChannelsInStepTest, ABlockFinishedButNotPublishedAtTheLookWaitsForItsOwnSwitch)
{
    struct Case
    {
        const char* what;
        bool publishedBlockRefused; // else the unpublished one is
    };

    for (auto const& c : { Case{ "the published block refused, the next one taken", true },
                           Case{ "the published block taken, the next one refused", false } })
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();
        ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));
        ASSERT_NO_FATAL_FAILURE (onTime (2));

        // Held in switch 3, then in switch 4, the first of a wake for blocks
        // 4 to 11: the rings hold 5 to 11 and have room for one more.
        ASSERT_NO_FATAL_FAILURE (holdInALateWake (8));
        sends->writeAndPublish(); // 12 fills the rings

        if (c.publishedBlockRefused)
        {
            sends->writeAndPublish(); // 13 refused
            host.holdNext = true;
            host.release(); // switch 5 makes room
            ASSERT_TRUE (waitFor ([]
                                  { return host.holds.load() >= 3 && host.holding.load(); }));
        }

        sends->write(); // finished, not published: 14 taken, or 13 refused
        ASSERT_EQ (sends->refused, 1u);
        auto const published = static_cast<int> (sends->taken.size()) - 1;
        host.release();

        // The next wake looks with that block in the rings' record.
        ASSERT_TRUE (waitFor ([&]
                              { return host.switches.load() >= published; }));
        EXPECT_EQ (refusedCounted(), c.publishedBlockRefused ? 1u : 0u) << "only the switches made so far count";
        EXPECT_EQ (lateSwitches(), c.publishedBlockRefused ? 1 : 0);

        sends->publish();
        ASSERT_TRUE (waitFor ([&]
                              { return host.switches.load() >= static_cast<int> (sends->taken.size()); }));
        ASSERT_NO_FATAL_FAILURE (onTime (2));
        EXPECT_EQ (driver->stop(), ASE_OK);

        EXPECT_EQ (blocksPerSwitch(), sends->taken);
        EXPECT_EQ (refusedCounted(), 1u);
        EXPECT_EQ (lateSwitches(), 1);
    }
}

// A stream that starts while the console's next block is written but not
// published: that block is the first switch's and every later one comes at
// its own switch; what was published before the start goes.
TEST_F (DriverChannelsInStepTest, AStreamStartsWithTheBlockTheConsoleHasNotPublishedYet)
{
    infos.clear();
    for (auto channel : everyChannel())
        infos.push_back ({ ASIOTrue, channel, { nullptr, nullptr } });

    host.reset (infos, hostBlock, *console->get());
    ASSERT_EQ (driver->createBuffers (infos.data(), static_cast<LONG> (infos.size()), hostBlock, &stepCallbacks), ASE_OK);
    sends.emplace (*console->get());
    sends->writeAndPublish(); // before the start
    sends->write();

    auto const turns = driver->getWaitTurns();
    ASSERT_EQ (driver->start(), ASE_OK);

    // The worker waits for the next block once its start is done.
    ASSERT_TRUE (waitFor ([&]
                          { return driver->getWaitTurns() > turns; }));
    sends->publish();
    ASSERT_TRUE (waitFor ([]
                          { return host.switches.load() >= 1; }));
    ASSERT_NO_FATAL_FAILURE (oneSwitchEach (3));
    EXPECT_EQ (driver->stop(), ASE_OK);

    EXPECT_EQ (blocksPerSwitch(), (std::vector<float>{ 2.0f, 3.0f, 4.0f, 5.0f }));
}

// A callback the console discarded (its runtime was replaced while it mixed)
// wrote its block but did not publish it; the next callback writes the block
// of the same moment again. The switch gets the later one, and the stream
// goes on at its own switches.
TEST_F (DriverChannelsInStepTest, ABlockWrittenAgainForTheSameMomentReplacesTheFirst)
{
    ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));
    ASSERT_NO_FATAL_FAILURE (onTime (2));
    sends->write(); // 4, discarded
    auto const before = host.switches.load();
    sends->writeAndPublish(); // 5, for the same moment
    ASSERT_TRUE (waitFor ([before]
                          { return host.switches.load() > before; }));
    ASSERT_NO_FATAL_FAILURE (oneSwitchEach (2));
    EXPECT_EQ (driver->stop(), ASE_OK);

    EXPECT_EQ (blocksPerSwitch(), (std::vector<float>{ 2.0f, 3.0f, 5.0f, 6.0f, 7.0f }));
    EXPECT_EQ (refusedCounted(), 0u);
}

// The console clears rings while the host is held inside a late wake: a
// DAW Send count that goes from 8 to 4 and back (rings 4 to 7 cleared
// before the count says 8 again), or a console that started again and wiped
// the block. The switches left of that wake give silence on every channel,
// never a block on some and zeros on others; the next wake takes the rings
// up where they stand, and the stream goes on: its next hundred switches all
// carry their blocks.
TEST_F (DriverChannelsInStepTest, RingsClearedUnderALateWakeSilenceOnlyThatWakeAndTheStreamGoesOn)
{
    struct Case
    {
        const char* what;
        std::function<void (SendConsole&)> clear;
    };

    for (auto const& c : { Case{ "DAW Send count 8 to 4 to 8", [] (SendConsole& console)
                                 {
                                     console.setCount (channels / 2);
                                     console.writeAndPublish();
                                     console.writeAndPublish();
                                     console.setCount (channels);
                                 } },
                           Case{ "console started again", [] (SendConsole& console)
                                 { console.startAgain(); } } })
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();
        (*console)->numInputChannels.store (channels);
        ASSERT_NO_FATAL_FAILURE (startStream (everyChannel()));
        ASSERT_NO_FATAL_FAILURE (onTime (4));

        // Held in switch 5, then in switch 6, the first of a wake for 6 to 11.
        ASSERT_NO_FATAL_FAILURE (holdInALateWake (6));
        auto const switchesBefore = host.switches.load();

        c.clear (*sends);
        sends->writeAndPublish();
        sends->writeAndPublish();

        // The hold keeps the worker from its wait: once it waits again it
        // made the wake's switches left and what the next wakes found.
        auto const turns = driver->getWaitTurns();
        host.release();
        ASSERT_TRUE (waitFor ([&]
                              { return driver->getWaitTurns() > turns; }));
        auto const afterClear = host.switches.load();
        ASSERT_NO_FATAL_FAILURE (oneSwitchEach (100));
        EXPECT_EQ (driver->stop(), ASE_OK);

        auto const given = blocksPerSwitch(); // every switch in step
        expectInOrder (given, true, "switch");
        ASSERT_GE (given.size(), static_cast<std::size_t> (afterClear + 100));
        std::vector<float> const lastHundred (given.end() - 100, given.end());
        std::vector<float> const lastHundredMade (sends->taken.end() - 100, sends->taken.end());
        EXPECT_EQ (lastHundred, lastHundredMade);
        EXPECT_GE (std::count_if (lastHundred.begin(), lastHundred.end(), [] (float b)
                                  { return b != 0.0f; }),
                   95)
            << "of the last hundred switches carry a block";

        // The wake the clear fell in: silence on every channel.
        for (int k = switchesBefore + 1; k <= switchesBefore + 5; ++k)
            EXPECT_EQ (given[static_cast<std::size_t> (k)], 0.0f) << "switch " << k + 1 << ", after the clear";
    }
}

// The DAW Return side through stalls of either side, read as the console
// reads a driver that tags its blocks: each read plays the host block
// written in the switch its console block clocked, at the same distance
// from it all along, or silence. A host block that comes after its moment
// (the host was held; its driver makes the switches up back to back) is
// dropped, never played late, and each read it left silent in the middle of
// the stream is counted as lost, also where the host is slow to make the
// switches up and the console reads on meanwhile.
TEST_F (DriverChannelsInStepTest, EveryConsoleReadPlaysTheHostBlockOfItsOwnMomentOrSilence)
{
    constexpr int returns = 6;

    struct Case
    {
        const char* what;
        bool slowCatchUp; // the host takes a millisecond over each switch of a late wake, as on a loaded machine
    };

    for (auto const& c : { Case{ "a host that catches up at once", false }, Case{ "a host slow to catch up", true } })
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();
        ASSERT_NO_FATAL_FAILURE (startStream ({}, { 0, 1, 2, 3, 4, 5 }));

        TaggedReturns consoleReads;
        auto const& buffers = consoleReads.buffers;
        std::vector<std::int64_t> distances; // per read: its moment less the host block it played; -1 for silence
        std::uint64_t dropped = 0, lost = 0;

        auto const callback = [&]
        {
            auto const due = (*console)->loadBlockSequence();
            auto const read = consoleReads.read (*console->get(), due);
            dropped += read.dropped;
            lost += read.lost;

            for (int j = 1; j < returns; ++j)
                EXPECT_EQ (buffers[(std::size_t)j], buffers[0]) << "read " << distances.size() << ", channel " << j;

            distances.push_back (buffers[0][0] == 0.0f ? -1 : static_cast<std::int64_t> (due) - static_cast<std::int64_t> (buffers[0][0]));
            sends->publish();
        };
        // Each on-time read waits for its own block's switch, not any
        // switch: a wake making up for a hold may still be on its way.
        auto const onTimeCallbacks = [&] (int count)
        { eachAtItsOwnSwitch (count, callback); };

        ASSERT_NO_FATAL_FAILURE (onTimeCallbacks (6));
        std::uint64_t silentInStream = 0;

        for (int stall : { 3, 12, 20 })
        {
            SCOPED_TRACE ("host held for " + std::to_string (stall) + " callbacks");
            auto const readsBefore = distances.size();

            if (c.slowCatchUp)
            {
                host.inSwitch = []
                { std::this_thread::sleep_for (std::chrono::milliseconds (1)); };
                host.inSwitchTimes = stall + 1;
            }

            holdHostThrough (stall, callback);
            ASSERT_NO_FATAL_FAILURE (onTimeCallbacks (12));

            silentInStream += static_cast<std::uint64_t> (std::count (distances.begin() + static_cast<long> (readsBefore), distances.end(), -1));
        }

        EXPECT_EQ (driver->stop(), ASE_OK);
        host.inSwitchTimes = 0;

        // Every block played at the distance the stream started with.
        std::vector<std::int64_t> played;
        std::copy_if (distances.begin(), distances.end(), std::back_inserter (played), [] (std::int64_t d)
                      { return d >= 0; });
        ASSERT_FALSE (played.empty());
        EXPECT_EQ (played, std::vector<std::int64_t> (played.size(), played.front())) << "a host block played after its moment";
        EXPECT_GT (dropped, 0u) << "the held host's blocks came after their moments";
        EXPECT_EQ (lost, silentInStream) << "every silent read in the stream counted once";
    }
}

// A DAW that ended inside its driver's DAW Return write (killed, or crashed
// on another thread) left the group's count odd and part of a block in some
// rings: the console never reads again until the next stream takes the
// group over. That stream's blocks are then played at their moments, every
// read whole on every channel and the part block never heard, also where
// its first switches come back to back after a late wake. A writer that
// still streams holds the stream claim: the next stream cannot start, and
// its block stays as it is until it finishes it, however long it is held
// and however many blocks the console makes meanwhile.
TEST_F (DriverChannelsInStepTest, ANewStreamTakesOverTheDawReturnRingsADeadStreamLeftInTheMiddleOfABlock)
{
    constexpr int returns = 6;
    constexpr int reads = 60;
    constexpr float partBlock = -7.0f;

    struct Case
    {
        const char* what;
        int ringsReached;            // of the block left unfinished; -1: none
        bool writerLives = false;    // another driver that still streams is writing it, held in the middle
        bool lateWakeAtStart = false; // the new stream's first switches come back to back
        bool killedProcess = false;  // the write was begun by another process, killed inside it
    };

    std::vector<Case> cases{ { "nothing left unfinished", -1 },
                             { "died before its first ring", 0 },
                             { "died halfway through the rings", returns / 2 },
                             { "died after its last ring", returns },
                             { "died halfway, the new stream's first switches back to back", returns / 2, false, true },
                             { "a live writer held in the middle of its block", returns / 2, true } };
#if ! defined(_WIN32)
    cases.push_back ({ "a process killed halfway through the rings", returns / 2, false, false, true });
#endif

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();

        // The console's rings as a console start leaves them, then the last
        // stream's block.
        for (int i = 0; i < returns; ++i)
            (*console)->outputRings[i].clear();

        std::vector<float> const part (hostBlock, partBlock);
        std::optional<RingGroupWrite> left;
        NamedClaim liveWriter;

        if (c.killedProcess)
        {
#if ! defined(_WIN32)
            OkariTest::PeerProcess dying ({ OKARI_IPC_BLOCK_PEER, "die-in-return-write", std::to_string (returns),
                                            std::to_string (c.ringsReached), std::to_string ((*console)->loadBlockSequence()) });
            ASSERT_TRUE (dying.started());
            EXPECT_EQ (dying.readLine(), "dying");
            EXPECT_EQ (dying.wait(), 128) << "killed";
            ASSERT_EQ ((*console)->outputRings[0].groupWrites.load() % 2, 1u);
            ASSERT_EQ ((*console)->outputRings[0].writePosition.load(), static_cast<std::uint64_t> (hostBlock));
#endif
        }
        else if (c.ringsReached >= 0)
        {
            // A driver that streams holds the claim while it writes.
            if (c.writerLives)
                ASSERT_EQ (liveWriter.take (IPCLayout::mappingName), NamedClaim::Result::taken);

            left.emplace ((*console)->outputRings, returns, hostBlock, (*console)->loadBlockSequence(), true);

            for (int i = 0; i < c.ringsReached; ++i)
                left->write (i, part.data());
        }

        TaggedReturns consoleReads;
        auto const& buffers = consoleReads.buffers;
        int heard = 0;
        auto const callback = [&]
        {
            consoleReads.read (*console->get(), (*console)->loadBlockSequence());

            for (int j = 0; j < returns; ++j)
            {
                auto const& b = buffers[static_cast<std::size_t> (j)];
                EXPECT_TRUE (std::all_of (b.begin(), b.end(), [&] (float v)
                                          { return v == buffers[0][0]; }))
                    << "channel " << j << " of a read differs from channel 0 or mixes blocks";
            }

            EXPECT_NE (buffers[0][0], partBlock) << "the part block was heard";
            heard += buffers[0][0] > 0.0f ? 1 : 0;
            sends->publish();
        };

        if (c.writerLives)
        {
            // Its DAW is held in the middle of the block (a debugger, a
            // suspended process): this stream may not start, whatever the
            // console does meanwhile.
            std::vector<std::uint64_t> positions;
            for (int i = 0; i < returns; ++i)
                positions.push_back ((*console)->outputRings[i].writePosition.load());

            ASSERT_NO_FATAL_FAILURE (prepareStream ({}, { 0, 1, 2, 3, 4, 5 }));
            EXPECT_EQ (driver->start(), ASE_NotPresent);

            for (int i = 0; i < 10; ++i)
                callback();

            EXPECT_EQ (host.switches.load(), 0);
            EXPECT_EQ ((*console)->outputRings[0].groupWrites.load() % 2, 1u) << "the live writer's block was taken over";
            for (int i = 0; i < returns; ++i)
                EXPECT_EQ ((*console)->outputRings[i].writePosition.load(), positions[static_cast<std::size_t> (i)]) << "ring " << i;

            // Let go, it finishes its block and its stream.
            for (int i = c.ringsReached; i < returns; ++i)
                left->write (i, part.data());

            left->finish();
            liveWriter.release();
            heard = 0;
        }

        ASSERT_NO_FATAL_FAILURE (startStream ({}, { 0, 1, 2, 3, 4, 5 }));

        if (c.lateWakeAtStart)
        {
            holdHostThrough (4, callback);
            ASSERT_NO_FATAL_FAILURE (awaitItsOwnSwitch());
        }

        ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (reads, callback));
        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_GE (heard, 50) << "of " << reads << " reads";
    }
}

// One DAW streams at a time. While a driver streams (from its start to its
// stop), another driver's start, here in the same process, is refused with a
// text the DAW shows and touches nothing of the block: the first streams on
// in step, every console block at its switch and every console read hearing
// its block. Whatever ends the first stream frees the device for the next at
// once: its stop, its release without a stop, and (between processes) the
// death of a DAW held for as long as it liked.
TEST_F (DriverChannelsInStepTest, ASecondDriverIsRefusedAndTouchesNothingUntilTheFirstStreamEnds)
{
    constexpr int returns = 6;

    struct Case
    {
        const char* what;
        bool releaseWithoutStop;
    };

    static std::atomic<int> secondSwitches{ 0 };
    static ASIOCallbacks secondCallbacks{ [] (LONG, ASIOBool)
                                          { secondSwitches.fetch_add (1); },
                                          nullptr, nullptr, nullptr };

    // Everything of the block a stream reads or writes.
    auto const blockState = [this]
    {
        std::vector<std::uint64_t> state;

        for (int i = 0; i < channels; ++i)
            state.push_back ((*console)->inputRings[i].readPosition.load());

        for (int i = 0; i < returns; ++i)
        {
            auto const& ring = (*console)->outputRings[i];
            state.insert (state.end(), { ring.writePosition.load(), ring.groupWrites.load(), ring.groupSequence.load(), ring.lostInputBlocks.load() });
        }

        state.insert (state.end(), { (*console)->driverCallbackCount.load(), (*console)->driverReadsInStep.load(), (*console)->driverFollowsTags.load(),
                                     std::uint64_t{ (*console)->loadLateSwitches() } });
        return state;
    };

    for (auto const& c : { Case{ "the first stopped", false }, Case{ "the first released without a stop", true } })
    {
        SCOPED_TRACE (c.what);
        driver->stop();
        driver->disposeBuffers();
        ASSERT_NO_FATAL_FAILURE (startStream (everyChannel(), { 0, 1, 2, 3, 4, 5 }));

        TaggedReturns consoleReads;
        int reads = 0, heard = 0;
        std::uint64_t lost = 0;
        auto const callback = [&]
        {
            auto const read = consoleReads.read (*console->get(), (*console)->loadBlockSequence());
            lost += read.lost;
            heard += read.heard ? 1 : 0;
            ++reads;

            for (int j = 1; j < returns; ++j)
                EXPECT_EQ (consoleReads.buffers[static_cast<std::size_t> (j)], consoleReads.buffers[0]) << "read " << reads << ", channel " << j;

            sends->writeAndPublish();
        };

        ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (10, callback));

        // The second DAW opens the device while the first streams.
        secondSwitches = 0;
        auto* second = new OkariAsioDriver();
        auto init = std::async (std::launch::async, [second]
                                { return second->init (nullptr); });

        while (init.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
            ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (1, callback));

        ASSERT_EQ (init.get(), ASIOTrue);
        std::vector<ASIOBufferInfo> secondInfos{ { ASIOTrue, 0, {} }, { ASIOFalse, 0, {} } };
        ASSERT_EQ (second->createBuffers (secondInfos.data(), 2, hostBlock, &secondCallbacks), ASE_OK);

        auto const before = blockState();
        EXPECT_EQ (second->start(), ASE_NotPresent);
        EXPECT_EQ (errorMessage (second), "Another program is streaming through Okari Console. Stop it there, then start this one again.");
        EXPECT_EQ (blockState(), before) << "the refused start touched the block";

        ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (40, callback));
        EXPECT_EQ (second->start(), ASE_NotPresent) << "asked again";
        ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (10, callback));
        EXPECT_EQ (secondSwitches.load(), 0);

        // The first heard every block at its switch, and was heard.
        if (c.releaseWithoutStop)
        {
            driver->Release();
            driver = nullptr;
        }
        else
        {
            EXPECT_EQ (driver->stop(), ASE_OK);
        }

        EXPECT_EQ (blocksPerSwitch(), sends->taken);
        EXPECT_EQ (sends->refused, 0u);
        EXPECT_EQ (lost, 0u);
        EXPECT_GE (heard, reads - 3) << "of " << reads << " reads";

        // The device is free at once.
        ASSERT_EQ (second->start(), ASE_OK);
        auto const switches = (*console)->driverCallbackCount.load();
        // A block at each look, until its worker, however late it starts, follows one.
        EXPECT_TRUE (waitFor ([&]
                              {
                                  sends->writeAndPublish();
                                  return secondSwitches.load() >= 1;
                              }));
        EXPECT_GT ((*console)->driverCallbackCount.load(), switches);
        EXPECT_EQ (second->stop(), ASE_OK);
        second->disposeBuffers();
        second->Release();
    }

#if ! defined(_WIN32)
    // A DAW in another process, held (a debugger, a suspended process)
    // keeps the device however long; once killed, the next starts at once.
    driver = new OkariAsioDriver();
    ASSERT_EQ (OkariTest::initWhileStreaming (driver, *console), ASIOTrue);
    ASSERT_NO_FATAL_FAILURE (prepareStream ({}, { 0, 1, 2, 3, 4, 5 }));

    OkariTest::PeerProcess held ({ OKARI_IPC_BLOCK_PEER, "hold-stream-claim" });
    ASSERT_TRUE (held.started());
    ASSERT_EQ (held.readLine(), "claimed");
    auto const before = blockState();
    EXPECT_EQ (driver->start(), ASE_NotPresent);
    sends->writeAndPublish();
    EXPECT_EQ (driver->start(), ASE_NotPresent);
    EXPECT_EQ (blockState(), before);

    held.closeInput();
    EXPECT_EQ (held.wait(), 128) << "killed";
    EXPECT_EQ (driver->start(), ASE_OK);
    EXPECT_EQ (driver->stop(), ASE_OK);
#endif
}

// A DAW that stops and streams again: the console's silent reads between
// its two streams are no loss, since the driver marks the first DAW Return
// block of each stream; the reads in the middle of a stream that a held
// host left silent are.
TEST_F (DriverChannelsInStepTest, TheGapBetweenTwoStreamsIsNoLossButAGapInsideOneIs)
{
    TaggedReturns consoleReads;
    std::uint64_t lost = 0;
    int heard = 0;
    auto const callback = [&]
    {
        auto const read = consoleReads.read (*console->get(), (*console)->loadBlockSequence());
        lost += read.lost;
        heard += read.heard ? 1 : 0;
        sends->publish();
    };

    ASSERT_NO_FATAL_FAILURE (startStream ({}, { 0, 1, 2, 3, 4, 5 }));
    ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (10, callback));
    EXPECT_EQ (driver->stop(), ASE_OK);

    // The DAW is stopped: the console reads on, and hears nothing.
    for (int i = 0; i < 8; ++i)
        callback();

    auto const heardInFirst = heard;
    EXPECT_GT (heardInFirst, 0);
    driver->disposeBuffers();
    ASSERT_NO_FATAL_FAILURE (startStream ({}, { 0, 1, 2, 3, 4, 5 }));
    ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (10, callback));
    EXPECT_GT (heard, heardInFirst) << "the second stream was heard";
    EXPECT_EQ (lost, 0u) << "the reads between the streams counted as lost";

    // A host held through three callbacks inside the stream: the first
    // plays the block its held switch wrote before calling it, the next two
    // find none, and are lost.
    holdHostThrough (3, callback);
    ASSERT_NO_FATAL_FAILURE (awaitItsOwnSwitch());
    ASSERT_NO_FATAL_FAILURE (eachAtItsOwnSwitch (10, callback));
    EXPECT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (lost, 2u);
}

} // namespace ChannelsInStep

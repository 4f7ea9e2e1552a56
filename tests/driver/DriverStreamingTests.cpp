#include "driver/DriverTestSupport.h"
#include "driver/OkariAsioDriver.h"
#include "ipc/BlockSignal.h"
#include "ipc/ConsoleReturnReader.h"
#include "platform/NamedClaim.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

using OkariTest::ConsoleBlock;
using OkariTest::DriverTest;

namespace
{
    constexpr int blockSize = 256;

    /** What the host sees of its buffer switches. ASIO callbacks carry no
        context, so this is the one host of the process. */
    struct Host
    {
        std::atomic<int> switches{ 0 };
        std::atomic<int> firstIndex{ -1 };
        std::atomic<bool> stopInsideCallback{ false };
        IASIO* driver = nullptr;
        ASIOBufferInfo* infos = nullptr;
        int numInfos = 0;
        std::vector<std::vector<float>> inputsPerSwitch; // written on the worker, read after stop
        std::vector<ULONG> flagsPerSwitch;
        std::vector<ULONGLONG> positionsPerSwitch;
        float outputValue = 0.0f;

        void reset()
        {
            switches = 0;
            firstIndex = -1;
            stopInsideCallback = false;
            inputsPerSwitch.clear();
            flagsPerSwitch.clear();
            positionsPerSwitch.clear();
        }

        void onSwitch (LONG index)
        {
            int expected = -1;
            firstIndex.compare_exchange_strong (expected, index);

            for (int i = 0; i < numInfos; ++i)
            {
                auto* buffer = static_cast<float*> (infos[i].buffers[index]);

                if (infos[i].isInput == ASIOTrue)
                    inputsPerSwitch.emplace_back (buffer, buffer + blockSize);
                else
                    std::fill (buffer, buffer + blockSize, outputValue + static_cast<float> (infos[i].channelNum));
            }

            if (stopInsideCallback.load())
                driver->stop();

            switches.fetch_add (1);
        }
    };

    Host host;

    ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool)
    {
        host.flagsPerSwitch.push_back (time->timeInfo.flags);
        host.positionsPerSwitch.push_back (asioToUint64 (time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo));
        host.onSwitch (index);
        return time;
    }

    void bufferSwitch (LONG index, ASIOBool)
    {
        host.onSwitch (index);
    }

    /** A host that records the first sample of its one input at every switch
        and can be held inside a switch, as a host stalls. */
    struct RampHost : OkariTest::SwitchHold
    {
        std::atomic<int> switches{ 0 };
        ASIOBufferInfo* infos = nullptr;
        std::vector<float> firstSamples; // written on the worker, read while it waits

        void reset (ASIOBufferInfo* newInfos)
        {
            switches = 0;
            resetHold();
            infos = newInfos;
            firstSamples.clear();
            firstSamples.reserve (1000);
        }
    };

    RampHost ramp;

    void rampSwitch (LONG index, ASIOBool)
    {
        ramp.firstSamples.push_back (static_cast<float*> (ramp.infos[0].buffers[index])[0]);
        ramp.holdIfAsked();
        ramp.switches.fetch_add (1);
    }

    /** A host that plays its input straight back out (one input, one
        output), notes the first input sample of every switch and can be held
        inside a switch, as a host stalls. */
    struct LoopHost
    {
        std::atomic<int> switches{ 0 };
        std::atomic<bool> holdNext{ false };
        std::atomic<bool> holding{ false };
        std::atomic<bool> released{ false };
        ASIOBufferInfo* infos = nullptr;
        int size = blockSize;
        std::vector<float> received; // written on the worker, read while it waits

        void reset (ASIOBufferInfo* newInfos, int newSize = blockSize)
        {
            switches = 0;
            holdNext = false;
            holding = false;
            released = false;
            infos = newInfos;
            size = newSize;
            received.clear();
            received.reserve (1000);
        }
    };

    LoopHost loop;

    void loopSwitch (LONG index, ASIOBool)
    {
        auto const* in = static_cast<float*> (loop.infos[0].buffers[index]);
        auto* out = static_cast<float*> (loop.infos[1].buffers[index]);
        loop.received.push_back (in[0]);
        std::copy (in, in + loop.size, out);

        if (loop.holdNext.exchange (false))
        {
            loop.holding = true;

            while (! loop.released.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            loop.holding = false;
        }

        loop.switches.fetch_add (1);
    }

    /** A host whose output carries its switch number, from 1: a read
        block tells which host block it is. */
    std::atomic<int> countingSwitches{ 0 };
    ASIOBufferInfo* countingInfos = nullptr;

    void countingSwitch (LONG index, ASIOBool)
    {
        auto* out = static_cast<float*> (countingInfos[0].buffers[index]);
        std::fill (out, out + blockSize, static_cast<float> (countingSwitches.load() + 1));
        countingSwitches.fetch_add (1);
    }

    ASIOCallbacks rampCallbacks{ rampSwitch, nullptr, nullptr, nullptr };
    ASIOCallbacks loopCallbacks{ loopSwitch, nullptr, nullptr, nullptr };
    ASIOCallbacks countingCallbacks{ countingSwitch, nullptr, nullptr, nullptr };
    std::atomic<int> resetRequests{ 0 };

    LONG hostMessage (LONG selector, LONG, void*, double*)
    {
        if (selector != kAsioResetRequest)
            return 0;

        resetRequests.fetch_add (1);
        return 1;
    }

    /** The rates the driver told the host, in order. Atomics: the test reads
        them between switches, and what orders it after the worker's next
        one lies in the shared block, which the thread checker cannot see. */
    struct ToldRates
    {
        std::atomic<double> rates[8]{};
        std::atomic<int> count{ 0 };

        void clear() { count = 0; }

        std::vector<double> get() const
        {
            std::vector<double> told;
            for (int i = 0; i < count.load(); ++i)
                told.push_back (rates[i].load());
            return told;
        }
    };

    ToldRates toldRates;

    void rateDidChange (ASIOSampleRate rate)
    {
        auto const i = toldRates.count.load();

        if (i < (int)std::size (toldRates.rates))
        {
            toldRates.rates[i].store (rate);
            toldRates.count.store (i + 1);
        }
    }

    ASIOCallbacks timeInfoCallbacks{ nullptr, nullptr, nullptr, bufferSwitchTimeInfo };
    ASIOCallbacks messageCallbacks{ nullptr, nullptr, hostMessage, bufferSwitchTimeInfo };
    ASIOCallbacks plainCallbacks{ bufferSwitch, nullptr, nullptr, nullptr };

    bool waitForWorker (const std::function<bool()>& condition)
    {
        return OkariTest::pollUntil (condition, 10000);
    }

    /** Long enough for the worker to have polled several times. */
    void settle()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
    }

    /** A console that reads the DAW Return rings by the driver's switch
        count, as one that predates tagged blocks: every ring below its count
        (the driver writes each of them), ring 0 into `first`. */
    std::uint64_t readReturnsBySwitchCount (IPCSharedMemory& block, ConsoleReturnReader& reader, float* first, int n)
    {
        static std::vector<float> others (IPCLayout::ringCapacity);
        std::vector<float*> destinations (static_cast<std::size_t> (std::max (block.numOutputChannels.load(), 1)), others.data());
        destinations[0] = first;
        return reader.read (block.outputRings, destinations.data(), static_cast<int> (destinations.size()), n, block.loadDriverCallbackCount(), 48000);
    }

    /** The console side driven by hand for a looping host: each callback
        reads its DAW Return block, writes its DAW Send block (every sample
        holds the callback's number) and counts the block. The round trip is
        how many callbacks lie between a block's send and its return. */
    struct LoopConsole
    {
        IPCSharedMemory& block;
        std::vector<float> samples = std::vector<float> (blockSize);
        float made = 0.0f; // the number of the console's newest block
        std::vector<long> roundTrips; // per callback: its block's round trip, -1 for silence
        std::uint64_t dropped = 0;
        ConsoleReturnReader reader;

        void readBack()
        {
            float* const destination = samples.data();
            dropped += readReturnsBySwitchCount (block, reader, destination, blockSize);
            roundTrips.push_back (samples[0] > 0.0f ? (long)(made + 1.0f - samples[0]) : -1);
        }

        void writeAndCount()
        {
            made += 1.0f;
            std::fill (samples.begin(), samples.end(), made);
            block.inputRings[0].write (samples.data(), blockSize);
            block.blockSequence.fetch_add (1);
        }

        /** A callback whose switch holds the host, as a host stalls; returns
            the switches made before it. */
        int holdHostInNextSwitch()
        {
            loop.holdNext = true;
            auto const before = loop.switches.load();
            readBack();
            writeAndCount();
            EXPECT_TRUE (waitForWorker ([]
                                        { return loop.holding.load(); }));
            return before;
        }

        /** Callbacks whose switches each come before the next callback. */
        void onTime (int callbacks)
        {
            for (int i = 0; i < callbacks; ++i)
            {
                auto const before = loop.switches.load();
                readBack();
                writeAndCount();
                EXPECT_TRUE (waitForWorker ([before]
                                            { return loop.switches.load() >= before + 1; }));
            }
        }
    };

    /** The console side driven by hand at any block size for a looping host:
        each callback reads its DAW Return block, then writes its DAW Send
        block, a ramp that counts the console's samples from 1, and counts the
        block. For each read it notes how many samples of the ramp lay between
        the block read back and the console's next sample, or -1 when the
        block was not one whole run of the ramp (silence, a torn block). */
    struct RampConsole
    {
        IPCSharedMemory& block;
        BlockSignal& signal;
        int n = blockSize;
        std::vector<float> samples = std::vector<float> (IPCLayout::ringCapacity);
        float next = 1.0f;
        std::vector<long> roundTrips;
        ConsoleReturnReader reader;

        void onTime (int callbacks)
        {
            for (int i = 0; i < callbacks; ++i)
            {
                float* const destination = samples.data();
                readReturnsBySwitchCount (block, reader, destination, n);
                auto whole = samples[0] >= 1.0f;

                for (int k = 1; k < n && whole; ++k)
                    whole = samples[(std::size_t)k] == samples[0] + (float)k;

                roundTrips.push_back (whole ? (long)(next - samples[0]) : -1L);

                for (int k = 0; k < n; ++k)
                    samples[(std::size_t)k] = next + (float)k;

                next += (float)n;
                block.inputRings[0].write (samples.data(), n);
                auto const before = loop.switches.load();
                signal.publish (block);
                ASSERT_TRUE (OkariTest::pollUntil ([before]
                                                   { return loop.switches.load() >= before + 1; },
                                                   10000));
            }
        }
    };

    /** The last `count` blocks each way: whole and in order, every DAW Return
        block `trip` samples of the console's ramp late. */
    void expectWholeAndAsLate (const RampConsole& side, std::size_t count, long trip, int n)
    {
        ASSERT_GE (side.roundTrips.size(), count);
        ASSERT_GE (loop.received.size(), count);
        std::vector<long> const trips (side.roundTrips.end() - (long)count, side.roundTrips.end());
        EXPECT_EQ (trips, std::vector<long> (count, trip)) << "DAW Return blocks (-1: not whole)";

        for (auto i = loop.received.size() - count + 1; i < loop.received.size(); ++i)
            EXPECT_EQ (loop.received[i], loop.received[i - 1] + (float)n) << "DAW Send block " << i;
    }

    class DriverStreamingTest : public DriverTest
    {
    protected:
        void SetUp() override
        {
            DriverTest::SetUp();
            host.reset();
            console.emplace();
            ASSERT_TRUE (console->isValid());
            driver = createDriver();
            ASSERT_NE (driver, nullptr);
            ASSERT_EQ (OkariTest::initWhileStreaming (driver, *console), ASIOTrue);
            host.driver = driver;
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

        ASIOError create (std::vector<ASIOBufferInfo>& infos, ASIOCallbacks& callbacks, LONG size = blockSize)
        {
            host.infos = infos.data();
            host.numInfos = static_cast<int> (infos.size());
            return driver->createBuffers (infos.data(), static_cast<LONG> (infos.size()), size, &callbacks);
        }

        static std::vector<ASIOBufferInfo> layout (std::initializer_list<std::pair<bool, LONG>> channels)
        {
            std::vector<ASIOBufferInfo> infos;
            for (auto [isInput, channel] : channels)
                infos.push_back ({ isInput ? ASIOTrue : ASIOFalse, channel, { nullptr, nullptr } });
            return infos;
        }

        /** Starts the stream and returns once the worker is following the
            sequence: its first act after taking the current value is to drop
            the input the console buffered, ring after ring, which a marker
            block in each shows. Waiting on the first ring alone would let a
            block the test writes next be dropped from a later one. */
        void startAndWaitForWorker()
        {
            LONG inputs = 0;
            LONG outputs = 0;
            ASSERT_EQ (driver->getChannels (&inputs, &outputs), ASE_OK);
            ASSERT_GT (inputs, 0);

            std::vector<float> marker (blockSize, 0.0f);
            for (LONG i = 0; i < inputs; ++i)
                (*console)->inputRings[i].write (marker.data(), blockSize);

            ASSERT_EQ (driver->start(), ASE_OK);
            ASSERT_TRUE (waitForWorker ([this, inputs]
                                  {
                                      for (LONG i = 0; i < inputs; ++i)
                                      {
                                          auto const& ring = (*console)->inputRings[i];
                                          if (ring.readPosition.load() != ring.writePosition.load())
                                              return false;
                                      }
                                      return true;
                                  }));
        }

        /** A fresh console at `size` and a host that loops DAW Send 1 back
            to DAW Return 1 streaming at it. */
        void startLoopStream (std::vector<ASIOBufferInfo>& infos, int size)
        {
            driver->disposeBuffers();
            (*console)->inputRings[0].clear();

            // The driver writes every DAW Return ring below the console's count.
            for (auto& ring : (*console)->outputRings)
                ring.clear();

            (*console)->driverCallbackCount.store (0);
            (*console)->blockSize.store (size);
            loop.reset (infos.data(), size);
            ASSERT_EQ (driver->createBuffers (infos.data(), 2, size, &loopCallbacks), ASE_OK);
            startAndWaitForWorker();
        }

        void advanceConsole (std::uint64_t steps = 1)
        {
            (*console)->blockSequence.fetch_add (steps);
        }

        /** One console block at a time, each awaited until the host has made
            that many switches, from switch first to switch last. */
        bool advanceToSwitch (int first, int last)
        {
            for (int n = first; n <= last; ++n)
            {
                advanceConsole();

                if (! waitForWorker ([n]
                                     { return host.switches.load() >= n; }))
                    return false;
            }

            return true;
        }

        /** Streams a ramp (sample k of the console's stream has the value k)
            through DAW Send ring 0 and holds the host inside one switch while
            the console makes stallBlocks more blocks; with secondStallBlocks,
            holds it again in the first switch of the wake that makes up for
            them while the console makes that many more. Returns the first
            sample the host saw at each switch, and what each console block
            should give its switch: its first sample, or silence where the
            full ring refused it. */
        std::pair<std::vector<float>, std::vector<float>> switchesAroundStall (int stallBlocks, int& fillAfterStall,
                                                                               int secondStallBlocks = 0)
        {
            auto infos = layout ({ { true, 0 } });
            ramp.reset (infos.data());
            EXPECT_EQ (driver->createBuffers (infos.data(), 1, blockSize, &rampCallbacks), ASE_OK);
            startAndWaitForWorker();

            auto& ring = (*console)->inputRings[0];
            auto position = ring.writePosition.load();
            std::vector<float> expected;
            std::vector<float> block (blockSize);

            auto makeBlock = [&]
            {
                for (int i = 0; i < blockSize; ++i)
                    block[(size_t)i] = static_cast<float> (position + (std::uint64_t)i);

                // A full ring drops the block, as the console's does.
                expected.push_back (ring.write (block.data(), blockSize) ? static_cast<float> (position) : 0.0f);
                position += blockSize;
                advanceConsole();
            };

            auto switchAfterBlock = [&]
            {
                makeBlock();
                EXPECT_TRUE (waitForWorker ([&]
                                      { return ramp.switches.load() >= (int)expected.size(); }));
            };

            for (int i = 0; i < 4; ++i)
                switchAfterBlock();

            // The stall: the host sits in a switch while the console goes on.
            ramp.holdNext = true;
            makeBlock();
            EXPECT_TRUE (waitForWorker ([]
                                  { return ramp.holding.load(); }));

            for (int i = 0; i < stallBlocks; ++i)
                makeBlock();

            if (secondStallBlocks > 0)
            {
                // Held again at once: the next switch is the first of the
                // wake that finds the blocks the first hold let pile up.
                ramp.holdNext = true;
                ramp.released = true;
                EXPECT_TRUE (waitForWorker ([]
                                      { return ramp.holds.load() >= 2; }));

                for (int i = 0; i < secondStallBlocks; ++i)
                    makeBlock();
            }

            ramp.released = true;
            EXPECT_TRUE (waitForWorker ([&]
                                  { return ramp.switches.load() >= (int)expected.size(); }));
            fillAfterStall = (int)(ring.writePosition.load() - ring.readPosition.load());

            for (int i = 0; i < 4; ++i)
                switchAfterBlock();

            EXPECT_EQ (driver->stop(), ASE_OK);
            return { ramp.firstSamples, expected };
        }

        // Created once the test's own block namespace is set.
        std::optional<ConsoleBlock> console;
        IASIO* driver = nullptr;
    };

TEST_F (DriverStreamingTest, EveryConsoleBlockIsOneSwitchStartingWithHalfOne)
{
    (*console)->blockSequence.store (7);
    auto infos = layout ({ { true, 0 }, { false, 0 } });
    ASSERT_EQ (create (infos, timeInfoCallbacks), ASE_OK);
    startAndWaitForWorker();
    EXPECT_EQ (host.switches.load(), 0);

    (*console)->blockSequence.store (10); // three blocks before the worker woke
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 3; }));
    settle();
    EXPECT_EQ (host.switches.load(), 3);
    EXPECT_EQ (host.firstIndex.load(), 1);
    EXPECT_EQ ((*console)->driverCallbackCount.load(), 3u);
    EXPECT_EQ ((*console)->loadLateSwitches(), 0) << "all three blocks reached the host: nothing lost to count";

    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 4; }));
    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 5; }));
    ASSERT_EQ (driver->stop(), ASE_OK);

    // Positions grow by the buffer size; the time info is valid throughout.
    ASSERT_EQ (host.positionsPerSwitch.size(), 5u);

    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ (host.positionsPerSwitch[k], 256u * k);

    for (auto flags : host.flagsPerSwitch)
        EXPECT_EQ (flags, 0xFu);

    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ (driver->getSamplePosition (&position, &stamp), ASE_OK);
    EXPECT_EQ (asioToUint64 (position.hi, position.lo), 1280u);
}

// The console wakes the worker through its block signal; the events exist
// once either side opened them, so a console that starts after the stream
// still reaches the worker.
TEST_F (DriverStreamingTest, BlocksPublishedThroughTheSignalGetOneSwitchEach)
{
    auto infos = layout ({ { true, 0 } });
    ASSERT_EQ (create (infos, timeInfoCallbacks), ASE_OK);
    startAndWaitForWorker();

    BlockSignal signal;
    ASSERT_TRUE (signal.open());
    std::vector<float> samples (blockSize);

    for (int k = 1; k <= 50; ++k)
    {
        std::fill (samples.begin(), samples.end(), static_cast<float> (k));
        (*console)->inputRings[0].write (samples.data(), blockSize);
        signal.publish (*console->get());
        ASSERT_TRUE (waitForWorker ([k]
                                    { return host.switches.load() >= k; }));
    }

    ASSERT_EQ (driver->stop(), ASE_OK);
    ASSERT_EQ (host.inputsPerSwitch.size(), 50u);

    for (size_t k = 0; k < host.inputsPerSwitch.size(); ++k)
        EXPECT_EQ (host.inputsPerSwitch[k][0], static_cast<float> (k + 1)) << "switch " << k;
}

// A worker's wait begins after it read the sequence: the console may have
// published blocks meanwhile, setting and resetting their events again. The
// wait returns at once however many came; with none to come it times out.
TEST_F (DriverTest, AWaitForTheBlockAfterTheOneSeenReturnsAtOnceHoweverManyCameBeforeIt)
{
    ConsoleBlock console;
    ASSERT_TRUE (console.isValid());
    BlockSignal signal;
    ASSERT_TRUE (signal.open());
    constexpr DWORD fallback = 10000; // bounds a failure only: no wait here may end on it

    for (int published : { 1, 2, 3, 4, 5, 8 })
    {
        auto const seen = console->loadBlockSequence();

        for (int k = 0; k < published; ++k)
            signal.publish (*console.get());

        EXPECT_TRUE (signal.waitForBlockAfter (*console.get(), seen, fallback)) << published << " block(s) published before the wait";
    }

    EXPECT_FALSE (signal.waitForBlockAfter (*console.get(), console->loadBlockSequence(), 20)) << "nothing was published";
}

// A worker that waits, or is about to, while the console publishes a whole
// turn of the slots back to back (its slot set and reset again before it
// runs) returns.
TEST_F (DriverTest, AWorkerWaitingWhileBlocksComeBackToBackReturns)
{
    ConsoleBlock console;
    ASSERT_TRUE (console.isValid());
    BlockSignal publisher;
    BlockSignal worker;
    ASSERT_TRUE (publisher.open());
    ASSERT_TRUE (worker.open());

    for (int round = 0; round < 5; ++round)
    {
        auto const seen = console->loadBlockSequence();
        std::atomic<bool> woken{ false };
        std::thread waiting ([&]
                             { woken = worker.waitForBlockAfter (*console.get(), seen, 10000); });
        for (int k = 0; k < BlockSignal::slots; ++k)
            publisher.publish (*console.get());

        waiting.join();
        EXPECT_TRUE (woken.load()) << "round " << round;
    }
}

// The console starts again while a host streams. It restarts the block clock
// from 0 on the block the driver holds, and finds the block signal's events
// as the last console left them, since the driver holds them too: up to three
// of the four slots set, whichever block was its last. Or the driver made them
// itself (a console had left none), all reset. Either way the worker makes one
// switch for the restart, sleeps through the new console's quiet start (its
// device still opening), each wait ending on its fallback time-out, and
// follows the new console's first block.
TEST_F (DriverTest, AWorkerSleepsThroughAConsoleRestartUntilTheNewConsolesFirstBlock)
{
    struct Case
    {
        const char* name;
        std::uint64_t lastBlockResidue; // of the old console's last block, modulo the slots
        bool oldConsoleSignalled;
    };

    Case const cases[] = { { "old console's last block 0 modulo 4", 0, true },
                           { "old console's last block 1 modulo 4", 1, true },
                           { "old console's last block 2 modulo 4", 2, true },
                           { "old console's last block 3 modulo 4", 3, true },
                           { "events made by the driver", 2, false } };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.reset();
        ConsoleBlock console;
        ASSERT_TRUE (console.isValid());
        BlockSignal oldConsole;
        ASSERT_TRUE (! c.oldConsoleSignalled || oldConsole.open());

        // Linked in, for the worker's count of its turns.
        auto* const driver = new OkariAsioDriver();
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
        auto infos = std::vector<ASIOBufferInfo>{ { ASIOTrue, 0, { nullptr, nullptr } } };
        host.infos = infos.data();
        host.numInfos = 1;
        ASSERT_EQ (driver->createBuffers (infos.data(), 1, blockSize, &plainCallbacks), ASE_OK);

        // The worker has taken the sequence once it dropped what was buffered.
        std::vector<float> marker (blockSize, 0.0f);
        console->inputRings[0].write (marker.data(), blockSize);
        ASSERT_EQ (driver->start(), ASE_OK);
        ASSERT_TRUE (waitForWorker ([&]
                                    { return console->inputRings[0].readPosition.load() == console->inputRings[0].writePosition.load(); }));

        for (int published = 1; published <= BlockSignal::slots || console->loadBlockSequence() % BlockSignal::slots != c.lastBlockResidue; ++published)
        {
            if (c.oldConsoleSignalled)
                oldConsole.publish (*console.get());
            else
                console->incrementBlockSequence();

            ASSERT_TRUE (waitForWorker ([published]
                                        { return host.switches.load() >= published; }));
        }

        oldConsole.close();

        // The new console's start, as its IPC manager makes it.
        auto const switchesBefore = host.switches.load();
        BlockSignal newConsole;
        ASSERT_TRUE (newConsole.open());
        newConsole.resetAllSlots();
        console->zeroCounters();
        ASSERT_TRUE (waitForWorker ([&]
                                    { return host.switches.load() >= switchesBefore + 1; }))
            << "one switch for the restarted clock";

        // Each turn sleeps to the 2 ms fallback (at least 1 ms wherever the
        // system rounds it), so a worker that sleeps turns at most once per
        // millisecond of the pause; one that does not turns millions of times.
        auto const turnsBefore = driver->getWaitTurns();
        auto const pauseMs = millisecondsOf ([]
                                             { std::this_thread::sleep_for (std::chrono::milliseconds (100)); });
        auto const turns = driver->getWaitTurns() - turnsBefore;
        EXPECT_LE (turns, static_cast<std::uint64_t> (pauseMs) + 5) << "turns of the worker's wait in a pause of " << pauseMs << " ms";
        EXPECT_EQ (host.switches.load(), switchesBefore + 1);

        newConsole.publish (*console.get());
        EXPECT_TRUE (waitForWorker ([&]
                                    { return host.switches.load() >= switchesBefore + 2; }))
            << "the new console's first block";

        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_EQ (driver->disposeBuffers(), ASE_OK);
        driver->Release();
    }
}

TEST_F (DriverStreamingTest, BuffersMeetTheRingsOfTheirChannelNumbers)
{
    auto infos = layout ({ { true, 2 }, { true, 5 }, { false, 1 }, { true, 7 } });
    host.outputValue = 10.0f;
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);
    startAndWaitForWorker();
    auto const startOfChannel2 = (*console)->inputRings[2].readPosition.load();

    // The console's DAW Send block for this switch, one value per ring.
    (*console)->numInputChannels.store (6); // input channel 7 is beyond the console's count now
    for (int ring = 0; ring < 8; ++ring)
    {
        std::vector<float> block (blockSize, static_cast<float> (ring + 1));
        ASSERT_TRUE ((*console)->inputRings[ring].write (block.data(), blockSize));
    }
    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));

    auto const readOfChannel2 = (*console)->inputRings[2].readPosition.load();

    // Two switches more bring the host's first output block to the rings.
    for (int n = 2; n <= 3; ++n)
    {
        std::vector<float> block (blockSize, 0.0f);

        for (int ring : { 2, 5 })
            ASSERT_TRUE ((*console)->inputRings[ring].write (block.data(), blockSize));

        advanceConsole();
        ASSERT_TRUE (waitForWorker ([n]
                              { return host.switches.load() >= n; }));
    }
    ASSERT_EQ (driver->stop(), ASE_OK);

    ASSERT_EQ (host.inputsPerSwitch.size(), 9u);
    EXPECT_EQ (host.inputsPerSwitch[0], std::vector<float> (blockSize, 3.0f)); // channel 2
    EXPECT_EQ (host.inputsPerSwitch[1], std::vector<float> (blockSize, 6.0f)); // channel 5
    EXPECT_EQ (host.inputsPerSwitch[2], std::vector<float> (blockSize, 0.0f)); // beyond the count
    auto const& unused = (*console)->inputRings[0];                            // no buffer for channel 0: its block stays
    EXPECT_EQ (unused.writePosition.load() - unused.readPosition.load(), static_cast<std::uint64_t> (blockSize));
    EXPECT_EQ (readOfChannel2 - startOfChannel2, static_cast<std::uint64_t> (blockSize));

        // The host's output for channel 1 reaches DAW Return ring 1 and no other;
        // ring 0, which no buffer names, gets silence in the same switch.
    EXPECT_EQ ((*console)->outputRings[1].writePosition.load(), static_cast<std::uint64_t> (blockSize));
        EXPECT_EQ ((*console)->outputRings[0].writePosition.load(), static_cast<std::uint64_t> (blockSize));
    std::vector<float> out (blockSize);
    ASSERT_TRUE ((*console)->outputRings[1].readForConsole (out.data(), blockSize));
    EXPECT_EQ (out, std::vector<float> (blockSize, 11.0f));
        ASSERT_TRUE ((*console)->outputRings[0].readForConsole (out.data(), blockSize));
        EXPECT_EQ (out, std::vector<float> (blockSize, 0.0f));
}

// A switch sends the half it is about to hand the host, so what the host
// writes into a half reaches the console when that half comes round again.
// The halves of the first two switches hold nothing the host played: they
// are not sent.
TEST_F (DriverStreamingTest, HostOutputArrivesInTheReturnRingTwoSwitchesLater)
{
    auto infos = layout ({ { false, 0 } });
    host.outputValue = 0.5f;
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);
    startAndWaitForWorker();

    auto& ring = (*console)->outputRings[0];

    for (int n = 1; n <= 4; ++n)
    {
        advanceConsole();
        ASSERT_TRUE (waitForWorker ([n]
                              { return host.switches.load() >= n; }));
        EXPECT_EQ (ring.writePosition.load(), static_cast<std::uint64_t> (std::max (n - 2, 0) * blockSize)) << "switch " << n;
    }
    ASSERT_EQ (driver->stop(), ASE_OK);

    std::vector<float> out (blockSize);

    for (int n = 0; n < 2; ++n)
    {
        ASSERT_TRUE (ring.readForConsole (out.data(), blockSize));
        EXPECT_EQ (out, std::vector<float> (blockSize, 0.5f));
    }
}

TEST_F (DriverStreamingTest, StartDropsWhatTheConsoleBufferedBefore)
{
    std::vector<float> stale (blockSize, 9.0f);
    ASSERT_TRUE ((*console)->inputRings[0].write (stale.data(), blockSize));

    auto infos = layout ({ { true, 0 } });
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);
    startAndWaitForWorker();
    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));
    ASSERT_EQ (driver->stop(), ASE_OK);

    ASSERT_EQ (host.inputsPerSwitch.size(), 1u);
    EXPECT_EQ (host.inputsPerSwitch[0], std::vector<float> (blockSize, 0.0f));
}

TEST_F (DriverStreamingTest, SampleRateChangeIsFlaggedInExactlyOneSwitch)
{
    auto infos = layout ({ { true, 0 } });
    ASSERT_EQ (create (infos, timeInfoCallbacks), ASE_OK);
    startAndWaitForWorker();

    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));
    (*console)->sampleRate.store (44100);
    ASSERT_TRUE (advanceToSwitch (2, 3));
    ASSERT_EQ (driver->stop(), ASE_OK);

    ASSERT_EQ (host.flagsPerSwitch.size(), 3u);
    EXPECT_EQ (host.flagsPerSwitch[0], 0xFu);
    EXPECT_EQ (host.flagsPerSwitch[1], 0x1Fu);
    EXPECT_EQ (host.flagsPerSwitch[2], 0xFu);
}

// The console's device now runs at another block size (the interface asked
// for it): the streaming host is asked once for a reset, so it builds its
// buffers again at the size the driver now offers.
TEST_F (DriverStreamingTest, ABlockSizeChangeAsksTheHostForOneReset)
{
    auto infos = layout ({ { true, 0 } });
    resetRequests = 0;
    ASSERT_EQ (create (infos, messageCallbacks), ASE_OK);
    startAndWaitForWorker();

    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));
    EXPECT_EQ (resetRequests.load(), 0);

    (*console)->blockSize.store (512);
    ASSERT_TRUE (advanceToSwitch (2, 4));
    ASSERT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (resetRequests.load(), 1);

    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ (driver->getBufferSize (&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ (preferred, 512);

    // The host's new buffers at the new size stream without another request.
    ASSERT_EQ (driver->disposeBuffers(), ASE_OK);
    ASSERT_EQ (create (infos, messageCallbacks, 512), ASE_OK);
    host.reset();
    startAndWaitForWorker();
    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));
    ASSERT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (resetRequests.load(), 1);
}

// The console's device now runs at another sample rate (the interface's
// panel changed it): the time info's flag reaches only a host that takes it,
// so every host that takes messages is asked once for a reset, whether it
// takes bufferSwitchTimeInfo or bufferSwitch, and one that gave
// sampleRateDidChange is told each new rate. The request goes out while the
// rate differs from the one the host built its buffers at; a host that
// honours it streams at the new rate without another.
TEST_F (DriverStreamingTest, ASampleRateChangeAsksTheHostForOneResetWithOrWithoutTimeInfo)
{
    struct Case
    {
        const char* what;
        ASIOCallbacks callbacks;
        bool gaveRateCallback;
    };

    Case const cases[] = { { "bufferSwitchTimeInfo", { nullptr, nullptr, hostMessage, bufferSwitchTimeInfo }, false },
                           { "bufferSwitch", { bufferSwitch, rateDidChange, hostMessage, nullptr }, true } };

    struct Step
    {
        int rate;
        int requests; // since the stream started
        std::vector<double> told;
    };

    // The host built its buffers at 48 kHz.
    Step const steps[] = { { 48000, 0, {} },
                           { 44100, 1, { 44100.0 } },
                           { 44100, 1, { 44100.0 } },
                           { 48000, 1, { 44100.0, 48000.0 } }, // back to its own: nothing to rebuild
                           { 96000, 2, { 44100.0, 48000.0, 96000.0 } } };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto callbacks = c.callbacks;
        auto infos = layout ({ { true, 0 }, { false, 0 } });
        (*console)->sampleRate.store (48000);
        resetRequests = 0;
        toldRates.clear();
        host.reset();
        ASSERT_EQ (create (infos, callbacks), ASE_OK);
        startAndWaitForWorker();

        for (auto const& step : steps)
        {
            SCOPED_TRACE (step.rate);
            (*console)->sampleRate.store (step.rate);
            auto const first = host.switches.load() + 1;
            ASSERT_TRUE (advanceToSwitch (first, first + 2));
            EXPECT_EQ (resetRequests.load(), step.requests);
            EXPECT_EQ (toldRates.get(), c.gaveRateCallback ? step.told : std::vector<double>{});
        }

        // The host honours it: it opens again and builds its buffers at the
        // rate the driver reports now.
        ASSERT_EQ (driver->stop(), ASE_OK);
        ASSERT_EQ (driver->disposeBuffers(), ASE_OK);
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, *console), ASIOTrue);
        ASIOSampleRate rate = 0.0;
        ASSERT_EQ (driver->getSampleRate (&rate), ASE_OK);
        EXPECT_EQ (rate, 96000.0);
        ASSERT_EQ (create (infos, callbacks), ASE_OK);
        host.reset();
        startAndWaitForWorker();
        ASSERT_TRUE (advanceToSwitch (1, 3));
        ASSERT_EQ (driver->stop(), ASE_OK);
        ASSERT_EQ (driver->disposeBuffers(), ASE_OK);
        EXPECT_EQ (resetRequests.load(), 2);
        EXPECT_EQ (toldRates.get().size(), c.gaveRateCallback ? 3u : 0u);
    }
}

// The console's DAW channel counts change while a host streams (a session
// opened with other counts, the DAW Channels panel): like a new block size,
// that asks the host once for a reset, but only when the counts differ from
// those the host was given, and only once the console is ready (one setting
// itself up writes the counts it seeds before the ones it runs). A host that
// honours the request opens the driver again, is offered the new counts and
// streams at them without another request.
TEST_F (DriverStreamingTest, NewDawChannelCountsAskTheHostForOneResetWhenTheyDifferFromItsOwn)
{
    auto infos = layout ({ { true, 0 }, { false, 0 } });
    resetRequests = 0;
    ASSERT_EQ (create (infos, messageCallbacks), ASE_OK);
    startAndWaitForWorker();

    struct Case
    {
        const char* what;
        int inputs, outputs;
        bool ready;
        int requests; // since the stream started
    };

    // The host was given 8 DAW Sends and 6 DAW Returns.
    const Case cases[] = {
        { "its own counts written again", 8, 6, true, 0 },
        { "other counts from a console not ready yet", 20, 12, false, 0 },
        { "those counts once it is ready", 20, 12, true, 1 },
        { "the same counts a second time", 20, 12, true, 1 },
        { "more DAW Returns alone", 20, 16, true, 2 },
        { "fewer DAW Sends alone", 4, 16, true, 3 },
        { "back to the host's own", 8, 6, true, 3 },
        { "away from them again", 20, 12, true, 4 },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        (*console)->numInputChannels.store (c.inputs);
        (*console)->numOutputChannels.store (c.outputs);
        (*console)->serverReady.store (c.ready ? 1 : 0);

        for (int k = 0; k < 3; ++k)
        {
            auto const before = host.switches.load();
            advanceConsole();
            ASSERT_TRUE (waitForWorker ([before]
                                        { return host.switches.load() > before; }));
        }

        EXPECT_EQ (resetRequests.load(), c.requests);
    }

    // The host honours it: the stream ends, the driver is opened again and
    // offers the console's counts, and the new stream asks nothing more.
    ASSERT_EQ (driver->stop(), ASE_OK);
    ASSERT_EQ (driver->disposeBuffers(), ASE_OK);
    ASSERT_EQ (OkariTest::initWhileStreaming (driver, *console), ASIOTrue);
    LONG inputs = 0, outputs = 0;
    ASSERT_EQ (driver->getChannels (&inputs, &outputs), ASE_OK);
    EXPECT_EQ (inputs, 20);
    EXPECT_EQ (outputs, 12);

    auto all = layout ({ { true, 19 }, { false, 11 } });
    ASSERT_EQ (create (all, messageCallbacks), ASE_OK);
    host.reset();
    startAndWaitForWorker();

    ASSERT_TRUE (advanceToSwitch (1, 3));

    EXPECT_EQ (resetRequests.load(), 4);

    // A new block size and new counts in the same switch are one request.
    (*console)->blockSize.store (512);
    (*console)->numInputChannels.store (8);

    ASSERT_TRUE (advanceToSwitch (4, 6));

    ASSERT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (resetRequests.load(), 5);
}

// The console keeps its ready flag while the interface resets (its device
// closes and opens again at a new format; drivers keep waiting): a host that
// opens in that window is offered the old format and waits on a block clock
// that stands still. The reopened device publishes its format before its
// first block, so that block's switch already tells the host: a reset request
// for the new block size, the rate flag for the new rate.
TEST_F (DriverStreamingTest, AHostThatOpenedDuringAnInterfaceResetIsToldTheNewFormatAtItsFirstSwitch)
{
    auto infos = layout ({ { true, 0 } });
    resetRequests = 0;
    ASSERT_EQ (create (infos, messageCallbacks), ASE_OK);
    startAndWaitForWorker();
    settle();
    EXPECT_EQ (host.switches.load(), 0);

    (*console)->sampleRate.store (44100);
    (*console)->blockSize.store (512);
    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                                { return host.switches.load() >= 1; }));
    ASSERT_EQ (driver->stop(), ASE_OK);

    EXPECT_EQ (resetRequests.load(), 1);
    ASSERT_FALSE (host.flagsPerSwitch.empty());
    EXPECT_EQ (host.flagsPerSwitch[0] & kSampleRateChanged, (ULONG)kSampleRateChanged);
    ASIOSampleRate rate = 0.0;
    ASSERT_EQ (driver->getSampleRate (&rate), ASE_OK);
    EXPECT_EQ (rate, 44100.0);
}

TEST_F (DriverStreamingTest, StopFromInsideTheBufferSwitchEndsTheStreamWithoutHanging)
{
    auto infos = layout ({ { true, 0 } });
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);
    startAndWaitForWorker();

    host.stopInsideCallback = true;
    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));
    settle();
    advanceConsole();
    settle();
    EXPECT_EQ (host.switches.load(), 1);

    // The worker let the device go as it ended: another program may stream.
    NamedClaim anotherProgram;
    EXPECT_TRUE (waitForWorker ([&]
                                { return anotherProgram.take (IPCLayout::mappingName) == NamedClaim::Result::taken; }));
    EXPECT_EQ (driver->start(), ASE_NotPresent);
    anotherProgram.release();

    // The buffers can go and come again; the stream can start again.
    host.stopInsideCallback = false;
    EXPECT_EQ (driver->disposeBuffers(), ASE_OK);
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);
    startAndWaitForWorker();
    advanceConsole();
    EXPECT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 2; }));
    EXPECT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (driver->stop(), ASE_OK);
}

TEST_F (DriverStreamingTest, StartingTwiceKeepsOneStreamRunning)
{
    auto infos = layout ({ { true, 0 } });
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);
    startAndWaitForWorker();
    startAndWaitForWorker(); // joins the first worker, starts a second

    advanceConsole();
    ASSERT_TRUE (waitForWorker ([]
                          { return host.switches.load() >= 1; }));
    settle();
    EXPECT_EQ (host.switches.load(), 1);
    EXPECT_EQ (host.firstIndex.load(), 1);
}

TEST_F (DriverStreamingTest, StartWithoutBuffersStillCountsTheBlocks)
{
    startAndWaitForWorker();
    advanceConsole();
    EXPECT_TRUE (waitForWorker ([this]
                          { return (*console)->driverCallbackCount.load() == 1; }));
    EXPECT_EQ (host.switches.load(), 0);
}

TEST_F (DriverStreamingTest, CreateBuffersRefusesWhatItCannotServe)
{
    struct Case
    {
        const char* what;
        bool nullInfos;
        LONG numChannels;
        LONG size;
        bool nullCallbacks;
        ASIOError result;
        const char* text;
    };

    auto infos = layout ({ { true, 0 }, { false, 0 } });

    for (auto const& c : { Case{ "null callbacks", false, 2, blockSize, true, ASE_InvalidParameter, "Invalid callbacks pointer" },
                           Case{ "null infos", true, 2, blockSize, false, ASE_InvalidParameter, nullptr },
                           Case{ "no channels", false, 0, blockSize, false, ASE_InvalidParameter, nullptr },
                           Case{ "too many channels", false, 513, blockSize, false, ASE_InvalidParameter, nullptr },
                           Case{ "size 0", false, 2, 0, false, ASE_InvalidMode, "Unsupported buffer size" },
                           Case{ "size 2049", false, 2, 2049, false, ASE_InvalidMode, "Unsupported buffer size" },
                           Case{ "not the console's size", false, 2, 128, false, ASE_InvalidMode, "Unsupported buffer size" } })
    {
        SCOPED_TRACE (c.what);
        auto const result = driver->createBuffers (c.nullInfos ? nullptr : infos.data(), c.numChannels, c.size, c.nullCallbacks ? nullptr : &plainCallbacks);
        EXPECT_EQ (result, c.result);
        if (c.text != nullptr)
        {
            EXPECT_EQ (errorMessage (driver), c.text);
        }
        EXPECT_EQ (infos[0].buffers[0], nullptr);
    }

    auto nineInputs = std::vector<ASIOBufferInfo> (9, ASIOBufferInfo{ ASIOTrue, 0, { nullptr, nullptr } });
    EXPECT_EQ (create (nineInputs, plainCallbacks), ASE_InvalidMode);
    EXPECT_EQ (errorMessage (driver), "Requested more channels than available");
}

TEST_F (DriverStreamingTest, CreateBuffersHandsOutZeroedDoubleBuffersAndReplacesThem)
{
    auto infos = layout ({ { true, 0 }, { true, 1 }, { false, 0 }, { false, 1 } });
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);

    for (auto const& info : infos)
        for (auto* half : info.buffers)
        {
            ASSERT_NE (half, nullptr);
            auto* samples = static_cast<float*> (half);
            EXPECT_TRUE (std::all_of (samples, samples + blockSize, [] (float s)
                                      { return s == 0.0f; }));
        }
    EXPECT_NE (infos[0].buffers[0], infos[0].buffers[1]);

    // Again without disposing: the earlier arrays are released (the
    // sanitizer builds would report them otherwise).
    ASSERT_EQ (create (infos, plainCallbacks), ASE_OK);

    ASSERT_EQ (driver->start(), ASE_OK);
    EXPECT_EQ (create (infos, plainCallbacks), ASE_InvalidMode);
    EXPECT_EQ (errorMessage (driver), "createBuffers called while streaming");
    EXPECT_EQ (driver->disposeBuffers(), ASE_InvalidMode);
    EXPECT_EQ (errorMessage (driver), "disposeBuffers called while streaming");
    EXPECT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (driver->disposeBuffers(), ASE_OK);
}

TEST_F (DriverStreamingTest, BufferSizesAtTheEdgesOfTheRingWork)
{
    for (LONG size : { 1, 2048 })
    {
        (*console)->blockSize.store (size);
        auto infos = layout ({ { true, 0 }, { false, 0 } });
        EXPECT_EQ (create (infos, plainCallbacks, size), ASE_OK) << size;
    }
}

// The console's device moves to another block size while a host streams (the
// interface's panel); the host, asked for a reset, opens its buffers again at
// the new size after a few more blocks at its old one, as DAWs do. Whatever
// the two sizes, once the host streams at the new one both directions carry
// whole blocks in order, as many blocks late as before: nothing the old
// stream left in a ring stays there. (A part block left in a ring of 2048-
// sample blocks took more than half of it: neither side could ever move it.)
TEST_F (DriverStreamingTest, AHostThatFollowsTheConsoleToAnyBlockSizeStreamsWholeBothWaysAsLateAsBefore)
{
    constexpr int sizes[] = { 64, 128, 256, 512, 1024, 2048 };
    constexpr std::size_t checked = 8;
    auto infos = layout ({ { true, 0 }, { false, 0 } });
    BlockSignal signal;
    ASSERT_TRUE (signal.open());

    for (int from : sizes)
    {
        for (int to : sizes)
        {
            for (int blocksBeforeReset : { 0, 1 })
            {
                if (from == to)
                    continue;

                SCOPED_TRACE ("from " + std::to_string (from) + " to " + std::to_string (to) + ", " + std::to_string (blocksBeforeReset)
                              + " console blocks before the host's reset");
                ASSERT_NO_FATAL_FAILURE (startLoopStream (infos, from));
                RampConsole side{ *console->get(), signal, from };
                ASSERT_NO_FATAL_FAILURE (side.onTime (8));
                auto const blocksLate = side.roundTrips.back() / from;
                ASSERT_GT (blocksLate, 0);
                ASSERT_EQ (side.roundTrips.back(), blocksLate * from);

                (*console)->blockSize.store (to);
                side.n = to;
                ASSERT_NO_FATAL_FAILURE (side.onTime (blocksBeforeReset));

                ASSERT_EQ (driver->stop(), ASE_OK);
                ASSERT_EQ (driver->disposeBuffers(), ASE_OK);
                loop.reset (infos.data(), to);
                ASSERT_EQ (driver->createBuffers (infos.data(), 2, to, &loopCallbacks), ASE_OK);
                startAndWaitForWorker();

                // The console plays what the old stream left (at most a ring)
                // before the host's blocks.
                ASSERT_NO_FATAL_FAILURE (side.onTime (2 + (int)IPCLayout::ringCapacity / to + (int)checked));
                EXPECT_EQ (driver->stop(), ASE_OK);
                expectWholeAndAsLate (side, checked, blocksLate * to, to);
            }
        }
    }
}

// A host that keeps its buffers at 2048 samples while the console runs at
// another size for a block or more (it does not follow resets, or the console
// came back before it did): the console's blocks of the other size leave part
// blocks in both rings that no block of 2048 fits beside. Once the console is
// back at 2048, both directions carry whole blocks again, as late as before.
TEST_F (DriverStreamingTest, AHostThatStaysAt2048SamplesStreamsWholeAgainOnceTheConsoleIsBackAtIt)
{
    constexpr int size = (int)IPCLayout::ringCapacity;
    constexpr std::size_t checked = 4;
    auto infos = layout ({ { true, 0 }, { false, 0 } });
    BlockSignal signal;
    ASSERT_TRUE (signal.open());

    for (int detour : { 64, 256, 512, 1024 })
    {
        for (int blocks : { 1, 2, 3 })
        {
            SCOPED_TRACE (std::to_string (blocks) + " console blocks of " + std::to_string (detour));
            ASSERT_NO_FATAL_FAILURE (startLoopStream (infos, size));
            RampConsole side{ *console->get(), signal, size };
            ASSERT_NO_FATAL_FAILURE (side.onTime (6));
            auto const late = side.roundTrips.back();
            ASSERT_GT (late, 0);

            (*console)->blockSize.store (detour);
            side.n = detour;
            ASSERT_NO_FATAL_FAILURE (side.onTime (blocks));
            (*console)->blockSize.store (size);
            side.n = size;
            ASSERT_NO_FATAL_FAILURE (side.onTime (4 + (int)checked));
            EXPECT_EQ (driver->stop(), ASE_OK);
            expectWholeAndAsLate (side, checked, late, size);
        }
    }
}

// A host that stalls inside a switch while the console goes on gets, once it
// returns, one switch for every block the console made meanwhile, back to
// back and in order, so its timeline keeps its place on the console's clock
// and nothing stays behind in the ring. A stall the ring could not hold made
// the console refuse the newer blocks: their switches bring silence, and the
// console is told of one late switch, however the blocks fell against the
// driver's wakes. A host held again in the first switch of the wake that
// makes up for a stall lets the ring fill up from part-way: the blocks it
// refused then come after that wake looked at the ring, and before the next.
TEST_F (DriverStreamingTest, AfterAStallEveryConsoleBlockGetsItsSwitchInOrder)
{
    constexpr int ringBlocks = (int)IPCLayout::ringCapacity / blockSize;

    struct Case
    {
        int stall, secondStall, lateSwitches;
    };

    for (auto const c : { Case{ 3, 0, 0 }, Case{ ringBlocks, 0, 0 }, Case{ ringBlocks + 1, 0, 1 }, Case{ 20, 0, 1 },
                          Case{ 4, ringBlocks - 3, 0 }, Case{ 4, ringBlocks - 2, 1 } })
    {
        SCOPED_TRACE (std::to_string (c.stall) + " then " + std::to_string (c.secondStall) + " blocks of stall");
        driver->disposeBuffers(); // a fresh stream for each case
        auto const lateSwitchesBefore = (*console)->loadLateSwitches();

        int fillAfterStall = -1;
        auto const [seen, expected] = switchesAroundStall (c.stall, fillAfterStall, c.secondStall);
        EXPECT_EQ (seen, expected);
        EXPECT_EQ (fillAfterStall, 0);
        EXPECT_EQ ((std::uint8_t)((*console)->loadLateSwitches() - lateSwitchesBefore), c.lateSwitches);
    }
}

// The console side driven by hand: each callback reads its DAW Return block,
// writes its DAW Send block (every sample holds the callback's number) and
// counts the block. A host loops its input back. The round trip is how many
// callbacks lie between a block's send and its return. A switch that wakes
// after the next callback's read (late) or after several blocks (merged)
// must hand the host every block in order and leave the round trip where it
// was before.
TEST_F (DriverStreamingTest, AfterALateOrMergedSwitchBothDirectionsKeepTheirLatency)
{
    struct Case
    {
        const char* what;
        int blocksWhileHeld;  // full callbacks the console makes while the host is held
        bool readBeforeWake;  // the next callback reads before the worker wakes
        std::uint64_t dropped; // DAW Return blocks the console must drop
    };

    // The host's blocks of a burst reach the console after the reads they
    // were due for found nothing: they are late and dropped.
    for (auto const& c : { Case{ "late wake", 1, true, 1 }, Case{ "merged burst of two", 2, false, 1 },
                           Case{ "merged burst of four", 4, false, 3 }, Case{ "merged burst, then a late read", 3, true, 3 } })
    {
        SCOPED_TRACE (c.what);
        driver->disposeBuffers(); // a fresh stream for each case
        (*console)->outputRings[0].clear();

        auto infos = layout ({ { true, 0 }, { false, 0 } });
        loop.reset (infos.data());
        ASSERT_EQ (driver->createBuffers (infos.data(), 2, blockSize, &loopCallbacks), ASE_OK);
        startAndWaitForWorker();

        LoopConsole side{ *console->get() };
        auto const waitForSwitches = [] (int count)
        {
            EXPECT_TRUE (waitForWorker ([count]
                                  { return loop.switches.load() >= count; }));
        };

        side.onTime (8);
        auto const steadyTrip = side.roundTrips.back();
        ASSERT_GT (steadyTrip, 0);

        // The stall: the host sits in the switch of the next block.
        auto const before = side.holdHostInNextSwitch();
        ASSERT_TRUE (loop.holding.load());

        for (int i = 0; i < c.blocksWhileHeld; ++i)
        {
            side.readBack();
            side.writeAndCount();
        }

        if (c.readBeforeWake)
            side.readBack();

        loop.released = true;
        // The held switch ends, then one switch for each block made meanwhile.
        waitForSwitches (before + 1 + c.blocksWhileHeld);

        if (c.readBeforeWake)
        {
            side.writeAndCount();
            waitForSwitches (before + 2 + c.blocksWhileHeld);
        }

        auto const tripsBefore = side.roundTrips.size();
        side.onTime (8);
        EXPECT_EQ (driver->stop(), ASE_OK);

        // The host got every console block once and in order: its switches
        // stayed one per block, late ones made back to back.
        std::vector<float> everyBlock;
        for (float k = 1.0f; k <= side.made; k += 1.0f)
            everyBlock.push_back (k);
        EXPECT_EQ (loop.received, everyBlock);

        // Within two callbacks of the stall's end every block comes back
        // exactly as late as before it: the surplus the late switches left
        // in the return ring is dropped.
        for (size_t i = tripsBefore + 2; i < side.roundTrips.size(); ++i)
            EXPECT_EQ (side.roundTrips[i], steadyTrip) << "callback " << i;

        EXPECT_EQ (side.dropped, c.dropped);
    }
}

// A wake that came after more console blocks than the driver makes up for
// (a console that stood still, or a worker that did) gets one switch. The
// host's halves it sends back then were written for console blocks long
// past: played now, they would put the host's audio that much late. They are
// lost, as the blocks the jump skipped are, and the return road continues at
// its latency from the first block the host writes after the jump.
TEST_F (DriverStreamingTest, AfterAJumpPastTheCatchUpLimitNoBlockWrittenBeforeItIsPlayed)
{
    auto infos = layout ({ { true, 0 }, { false, 0 } });
    loop.reset (infos.data());
    ASSERT_EQ (driver->createBuffers (infos.data(), 2, blockSize, &loopCallbacks), ASE_OK);
    startAndWaitForWorker();

    LoopConsole side{ *console->get() };

    ASSERT_NO_FATAL_FAILURE (side.onTime (8));
    auto const steadyTrip = side.roundTrips.back();
    ASSERT_GT (steadyTrip, 0);
    auto const lateSwitchesBefore = (*console)->loadLateSwitches();

    // The host sits in a switch while the console goes on past the limit.
    auto const before = side.holdHostInNextSwitch();
    ASSERT_TRUE (loop.holding.load());

    auto const jump = (int)IPCLayout::catchUpLimit (48000, blockSize) + 2;

    for (int i = 0; i < jump; ++i)
    {
        side.readBack();
        side.writeAndCount();
    }

    loop.released = true;
    ASSERT_TRUE (waitForWorker ([before]
                                { return loop.switches.load() >= before + 2; }));
    auto const tripsBefore = side.roundTrips.size();
    ASSERT_NO_FATAL_FAILURE (side.onTime (8));
    EXPECT_EQ (driver->stop(), ASE_OK);

    // Silence while the jump's switch and the next hold back what the host
    // wrote before it, and for the block the host looped from the jump's
    // switch (the stale send blocks went: it got silence), then the steady
    // round trip again.
    std::vector<long> after (side.roundTrips.begin() + (long)tripsBefore, side.roundTrips.end());
    std::vector<long> expected (after.size(), steadyTrip);
    std::fill (expected.begin(), expected.begin() + 3, -1L);
    EXPECT_EQ (after, expected);
    EXPECT_EQ ((std::uint8_t)((*console)->loadLateSwitches() - lateSwitchesBefore), 1);
}

// A stream's first switches fall wherever the worker starts against the
// console's reads, so several can come between two of them. The console then
// drops a surplus block once the driver keeps pace; the block it drops must
// never be the host's first one, nor any other block the host played
// before the surplus came.
TEST_F (DriverStreamingTest, TheHostsFirstBlockIsPlayedHoweverTheFirstSwitchesFallAgainstTheConsolesReads)
{
    struct Case
    {
        const char* what;
        std::vector<int> switchesBetweenReads; // from the stream's start; one each after these
    };

    for (auto const& c : { Case{ "one switch between reads", { 1 } }, Case{ "first two switches between two reads", { 2 } },
                           Case{ "first three switches between two reads", { 3 } },
                           Case{ "none at first, then two", { 0, 2 } } })
    {
        SCOPED_TRACE (c.what);
        driver->disposeBuffers(); // a fresh stream for each case
        (*console)->outputRings[0].clear();
        (*console)->driverCallbackCount.store (0);

        auto infos = layout ({ { false, 0 } });
        countingSwitches = 0;
        countingInfos = infos.data();
        ASSERT_EQ (driver->createBuffers (infos.data(), 1, blockSize, &countingCallbacks), ASE_OK);
        startAndWaitForWorker();

        ConsoleReturnReader reader;
        std::vector<float> block (blockSize);
        float* const destination = block.data();
        std::vector<float> heard; // host block numbers the console read, from 1
        int switches = 0;

        auto read = [&]
        {
                readReturnsBySwitchCount (*console->get(), reader, destination, blockSize);
            EXPECT_TRUE (std::all_of (block.begin(), block.end(), [&] (float v)
                                      { return v == block[0]; }));

            if (block[0] != 0.0f)
                heard.push_back (block[0]);
        };
        auto switchOnce = [&]
        {
            advanceConsole();
            ++switches;
            ASSERT_TRUE (waitForWorker ([switches]
                                  { return countingSwitches.load() >= switches; }));
        };

        read();

        for (int count : c.switchesBetweenReads)
        {
            for (int i = 0; i < count; ++i)
                switchOnce();

            read();
        }

        for (int i = 0; i < 10; ++i)
        {
            switchOnce();
            read();
        }

        EXPECT_EQ (driver->stop(), ASE_OK);

        ASSERT_FALSE (heard.empty());
        EXPECT_EQ (heard.front(), 1.0f) << "the host's first block was not played";

        for (std::size_t i = 1; i < heard.size(); ++i)
            EXPECT_GT (heard[i], heard[i - 1]) << "read " << i;

        EXPECT_GE (heard.back(), (float)(switches - 2)) << "the latency grew";
    }
}

} // namespace

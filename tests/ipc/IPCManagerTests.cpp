#include "engine/IPCManager.h"

#include "ipc/BlockSignal.h"
#include "ipc/IPCBlockMapping.h"
#include "ipc/RingGroupWrite.h"

#include "ipc/PeerProcess.h"
#include "ipc/StereoReturnDriver.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace
{
    /** A block held by the test itself, standing for one left behind by an
        earlier console whose driver still holds it. */
    struct HeldBlock
    {
        HeldBlock()
        {
            mapping = IPCBlockMapping::createMapping();
            view = mapping != nullptr ? IPCBlockMapping::mapWholeBlock (mapping) : nullptr;
        }

        ~HeldBlock() { release(); }

        void release() { IPCBlockMapping::release (view, mapping); }

        IPCSharedMemory* operator->() const { return view; }
        IPCSharedMemory& get() const { return *view; }

        HANDLE mapping = nullptr;
        IPCSharedMemory* view = nullptr;
    };

    void fillRing (IPCChannelRing& ring, float value, std::uint64_t written, std::uint64_t read)
    {
        std::fill (std::begin (ring.samples), std::end (ring.samples), value);
        ring.writePosition.store (written);
        ring.readPosition.store (read);
    }

    bool ringIsClear (const IPCChannelRing& ring)
    {
        return ring.writePosition.load() == 0 && ring.readPosition.load() == 0
               && std::all_of (std::begin (ring.samples), std::end (ring.samples), [] (float s)
                               { return s == 0.0f; });
    }

    class IPCManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            static int counter = 0;
            auto const prefix = "okari_ipc_test_" + std::to_string (::getpid()) + "_" + std::to_string (++counter) + "_";
            ::setenv ("OKARI_SHM_PREFIX", prefix.c_str(), 1);
        }

        void TearDown() override { ::unsetenv ("OKARI_SHM_PREFIX"); }

        bool logContains (const std::string& line) const { return log.contains (line); }
        std::size_t logLineCount() const { return log.lines().size(); }

        OkariTest::LogCapture log;
    };

TEST_F (IPCManagerTest, HeaderAndRingsReadFromAnotherProcessAtTheirByteOffsets)
{
    IPCManager manager;
    ASSERT_TRUE (manager.initialize (48000, 256, 8, 6, 100, 120));
    manager.setServerReady (true);

    HeldBlock block;
    ASSERT_NE (block.view, nullptr);
    block->driverInputChannels.store (7);
    block->driverOutputChannels.store (5);
    block->consoleHeartbeat.store (0x1122334455ull);
    block->driverCallbackCount.store (0x66778899AAull);
    block->blockSequence.store (0xBBCCDDEEFFull);

    for (int i : { 0, 1, 255 })
    {
        fillRing (block->inputRings[i], 0.25f + static_cast<float> (i), 1000u + static_cast<unsigned> (i), 900u + static_cast<unsigned> (i));
        fillRing (block->outputRings[i], -0.5f - static_cast<float> (i), 3000u + static_cast<unsigned> (i), 2500u + static_cast<unsigned> (i));
    }

    OkariTest::PeerProcess peer ({ OKARI_IPC_BLOCK_PEER, "layout" });
    ASSERT_TRUE (peer.started());
    auto values = peer.readValues();
    ASSERT_EQ (peer.wait(), 0);

    std::map<std::string, std::string> const expected{
        { "structureVersion", "2" },
        { "serverReady", "1" },
        { "sampleRate", "48000" },
        { "blockSize", "256" },
        { "numInputChannels", "8" },
        { "numOutputChannels", "6" },
        { "hwInputLatency", "100" },
        { "hwOutputLatency", "120" },
        { "driverInputChannels", "7" },
        { "driverOutputChannels", "5" },
        { "consoleHeartbeat", std::to_string (0x1122334455ull) },
        { "driverCallbackCount", std::to_string (0x66778899AAull) },
        { "blockSequence", std::to_string (0xBBCCDDEEFFull) },
        { "input0.writePosition", "1000" },
        { "input0.readPosition", "900" },
        { "input0.slot0", "0.25" },
        { "input0.slot2047", "0.25" },
        { "input1.writePosition", "1001" },
        { "input1.slot2047", "1.25" },
        { "input255.readPosition", "1155" },
        { "input255.slot0", "255.25" },
        { "output0.writePosition", "3000" },
        { "output0.readPosition", "2500" },
        { "output0.slot0", "-0.5" },
        { "output1.slot2047", "-1.5" },
        { "output255.writePosition", "3255" },
        { "output255.slot2047", "-255.5" },
        { "totalSize", std::to_string (0x410040) },
    };

    for (auto const& [name, value] : expected)
        EXPECT_EQ (values[name], value) << name;
}

TEST_F (IPCManagerTest, RefusesOutOfRangeCountsWithoutMappingAnything)
{
    struct Case
    {
        int inputs, outputs;
        const char* line;
    };

    for (auto const& c : { Case{ 257, 8, "IPCManager: Invalid input channel count: 257" },
                           Case{ -1, 8, "IPCManager: Invalid input channel count: -1" },
                           Case{ 8, 300, "IPCManager: Invalid output channel count: 300" } })
    {
        IPCManager manager;
        EXPECT_FALSE (manager.initialize (48000, 256, c.inputs, c.outputs, 0, 0));
        EXPECT_FALSE (manager.isInitialized());
        EXPECT_TRUE (logContains (c.line)) << c.line;
        EXPECT_EQ (OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, IPCLayout::mappingName), nullptr);
        EXPECT_EQ (GetLastError(), ERROR_FILE_NOT_FOUND);
    }

    IPCManager edge;
    EXPECT_TRUE (edge.initialize (48000, 256, 256, 0, 0, 0));
}

TEST_F (IPCManagerTest, NewBlockGetsTheHeaderAndZeroedCountersButKeepsServerReadyForTheEngine)
{
    IPCManager manager;
    ASSERT_TRUE (manager.initialize (44100, 512, 8, 8, 32, 64));

    HeldBlock block;
    EXPECT_EQ (block->structureVersion.load(), 2u);
    EXPECT_EQ (block->sampleRate.load(), 44100);
    EXPECT_EQ (block->blockSize.load(), 512);
    EXPECT_EQ (block->hwInputLatency.load(), 32);
    EXPECT_EQ (block->hwOutputLatency.load(), 64);
    EXPECT_EQ (block->numInputChannels.load(), 8);
    EXPECT_EQ (block->numOutputChannels.load(), 8);
    EXPECT_EQ (block->serverReady.load(), 0);

    // A second initialize changes nothing, not even the header.
    block->sampleRate.store (12345);
    EXPECT_TRUE (manager.initialize (96000, 64, 2, 2, 0, 0));
    EXPECT_EQ (block->sampleRate.load(), 12345);
    EXPECT_EQ (manager.getNumInputChannels(), 8);
    EXPECT_TRUE (logContains ("IPCManager: Already initialized"));

    manager.setServerReady (true);
    EXPECT_EQ (block->serverReady.load(), 1);
    manager.setServerReady (false);
    EXPECT_EQ (block->serverReady.load(), 0);
    EXPECT_TRUE (logContains ("IPCManager: Server ready flag set"));
    EXPECT_TRUE (logContains ("IPCManager: Server ready flag cleared"));
}

TEST_F (IPCManagerTest, ExistingBlockWithAStreamingDriverKeepsItsRingsButRestartsTheCounters)
{
    HeldBlock block;
    ASSERT_NE (block.view, nullptr);
    block->structureVersion.store (2);
    block->serverReady.store (1);
    block->consoleHeartbeat.store (555);
    block->blockSequence.store (777);
    block->driverCallbackCount.store (1000000);
    fillRing (block->inputRings[3], 0.5f, 300, 200);
    fillRing (block->outputRings[9], -0.5f, 900, 850);

    // The driver's process bumps the count while the console starts, until
    // the checks are done.
    OkariTest::PeerProcess driver ({ OKARI_IPC_BLOCK_PEER, "bump" });
    ASSERT_EQ (driver.readLine(), "ready");
    block.release();

    IPCManager manager;
    ASSERT_TRUE (manager.initialize (48000, 128, 8, 16, 0, 0));
    EXPECT_TRUE (logContains ("IPCManager: Existing shared memory has an ACTIVE driver - skipping buffer clear to avoid corrupting audio"));

    HeldBlock view;
    EXPECT_EQ (view->consoleHeartbeat.load(), 0u);
    EXPECT_EQ (view->blockSequence.load(), 0u);
    EXPECT_LT (view->driverCallbackCount.load(), 100000u);
    EXPECT_EQ (view->serverReady.load(), 1);
    EXPECT_EQ (view->inputRings[3].writePosition.load(), 300u);
    EXPECT_EQ (view->inputRings[3].samples[17], 0.5f);
    EXPECT_EQ (view->outputRings[9].readPosition.load(), 850u);
    EXPECT_EQ (view->outputRings[9].samples[2047], -0.5f);
    EXPECT_EQ (view->blockSize.load(), 128);
    EXPECT_EQ (view->numOutputChannels.load(), 16);
    driver.closeInput();
    EXPECT_EQ (driver.wait(), 0);
}

TEST_F (IPCManagerTest, AnyOtherExistingBlockIsWipedCompletely)
{
    for (std::uint32_t version : { 2u, 1u })
    {
        SCOPED_TRACE (version);
        HeldBlock block; // still held: the name exists when the console starts
        ASSERT_NE (block.view, nullptr);
        block->structureVersion.store (version);
        block->serverReady.store (1);
        block->driverCallbackCount.store (42); // not moving
        block->driverInputChannels.store (99);
            block->driverFollowsTags.store (7);
        fillRing (block->inputRings[0], 0.5f, 300, 200);
        fillRing (block->outputRings[255], 0.5f, 300, 200);

        IPCManager manager;
        ASSERT_TRUE (manager.initialize (48000, 256, 2, 2, 0, 0));
        EXPECT_TRUE (logContains ("IPCManager: Opened existing shared memory - clearing stale data"));

        EXPECT_EQ (block->structureVersion.load(), 2u);
        EXPECT_EQ (block->serverReady.load(), 0);
        EXPECT_EQ (block->driverCallbackCount.load(), 0u);
        EXPECT_EQ (block->driverInputChannels.load(), 0);
            EXPECT_EQ (block->driverFollowsTags.load(), 0);
        EXPECT_TRUE (ringIsClear (block->inputRings[0]));
        EXPECT_TRUE (ringIsClear (block->outputRings[255]));
        manager.shutdown();
    }
}

TEST_F (IPCManagerTest, ChannelCountsAreClampedAndOnlyRingsComingIntoUseAreCleared)
{
    IPCManager manager;
    ASSERT_TRUE (manager.initialize (48000, 256, 8, 8, 0, 0));
    HeldBlock block;

    for (int i = 0; i < IPCLayout::maxChannels; ++i)
    {
        fillRing (block->inputRings[i], 1.0f, 64, 0);
        fillRing (block->outputRings[i], 1.0f, 64, 0);
    }

    manager.setChannelCounts (300, -4);
    EXPECT_EQ (manager.getNumInputChannels(), 256);
    EXPECT_EQ (manager.getNumOutputChannels(), 0);
    EXPECT_EQ (block->numInputChannels.load(), 256);
    EXPECT_EQ (block->numOutputChannels.load(), 0);
    EXPECT_TRUE (logContains ("  - Inputs: 8 -> 256"));
    EXPECT_TRUE (logContains ("  - Outputs: 8 -> 0"));

    for (int i = 0; i < IPCLayout::maxChannels; ++i)
    {
        EXPECT_EQ (ringIsClear (block->inputRings[i]), i >= 8) << "input " << i;
        EXPECT_FALSE (ringIsClear (block->outputRings[i])) << "output " << i; // lowering clears nothing
    }
}

// The count that exposes a ring is published only after the ring is clear:
// whoever sees the new count sees the cleared ring.
TEST_F (IPCManagerTest, RingsAreClearBeforeTheirCountIsPublished)
{
    IPCManager manager;
    ASSERT_TRUE (manager.initialize (48000, 256, 8, 8, 0, 0));
    HeldBlock block;

    for (int round = 0; round < 20; ++round)
    {
        manager.setChannelCounts (8, 8);

        for (int i = 8; i < 12; ++i)
            fillRing (block->inputRings[i], 1.0f, 4096, 2048);

        std::atomic<bool> go{ false };
        std::atomic<bool> sawDirtyRing{ false };

        std::thread observer ([&]
                              {
                                  go.store (true);
                                  while (block->numInputChannels.load (std::memory_order_acquire) < 12)
                                      std::this_thread::yield();
                                  for (int i = 8; i < 12; ++i)
                                      if (! ringIsClear (block->inputRings[i]))
                                          sawDirtyRing.store (true); });

        while (! go.load())
            std::this_thread::yield();

        manager.setChannelCounts (12, 8);
        observer.join();
        ASSERT_FALSE (sawDirtyRing.load()) << "round " << round;
    }
}

TEST_F (IPCManagerTest, AudioThreadTransfersFollowTheCountsAndTheRingRules)
{
    constexpr int n = 64;
    IPCManager manager;

    // Not initialised: reads give silence, writes touch nothing.
    std::vector<std::vector<float>> buffers (8, std::vector<float> (n, 3.0f));
    std::vector<float*> destinations;
    for (auto& b : buffers)
        destinations.push_back (b.data());

    manager.readDawReturns (destinations.data(), 8, n);
    for (auto& b : buffers)
        EXPECT_EQ (b, std::vector<float> (n, 0.0f));

    std::vector<float> source (n, 0.75f);
    std::vector<const float*> sources (8, source.data());
    manager.writeDawSends (sources.data(), 8, n);
    manager.incrementHeartbeat();
    manager.incrementBlockSequence();
    EXPECT_EQ (source, std::vector<float> (n, 0.75f));

    ASSERT_TRUE (manager.initialize (48000, n, 4, 2, 0, 0));
    HeldBlock block;

    // Two DAW Return rings in use, eight buffers: 2..7 come back as zeros.
    for (auto& b : buffers)
        std::fill (b.begin(), b.end(), 3.0f);
    for (int j = 0; j < 2; ++j)
        ASSERT_TRUE (block->outputRings[j].write (source.data(), n));
    block->incrementDriverCallbackCount(); // a driver counts its switch once the rings hold its blocks

    manager.readDawReturns (destinations.data(), 8, n);
    EXPECT_EQ (buffers[0], source);
    EXPECT_EQ (buffers[1], source);
    for (int j = 2; j < 8; ++j)
        EXPECT_EQ (buffers[static_cast<std::size_t> (j)], std::vector<float> (n, 0.0f)) << j;

    // Four DAW Send rings in use: sources beyond them are ignored.
    manager.writeDawSends (sources.data(), 8, n);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (block->inputRings[i].writePosition.load(), static_cast<std::uint64_t> (n));
    EXPECT_EQ (block->inputRings[4].writePosition.load(), 0u);
    manager.writeDawSends (sources.data(), 8, 0);
    EXPECT_EQ (block->inputRings[0].writePosition.load(), static_cast<std::uint64_t> (n));

    manager.incrementHeartbeat();
    manager.incrementBlockSequence();
    manager.incrementBlockSequence();
    EXPECT_EQ (block->consoleHeartbeat.load(), 1u);
    EXPECT_EQ (block->blockSequence.load(), 2u);
}

// The device's clock jumped past what a driver makes up for: the DAW Return
// blocks written before it are for positions long past, so none is read
// after it; they count as dropped, and the block clock jumps past the
// driver's catch-up limit so its next wake drops its own stale blocks.
TEST_F (IPCManagerTest, ADeviceJumpDropsTheReturnBlocksWrittenBeforeItAndMovesTheClockPastTheCatchUpLimit)
{
    constexpr int n = 256;
    IPCManager manager;

    // Not initialised: nothing to do, nothing touched.
    manager.passDeviceJump();

    ASSERT_TRUE (manager.initialize (48000, n, 1, 2, 0, 0));
    HeldBlock block;
    std::vector<float> hostBlock (n, 0.5f);

    // Both rings hold what a streaming driver left there: the block of the
    // switch before the stall, and one a late switch left besides.
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE (block->outputRings[j].write (hostBlock.data(), n));

    block->incrementDriverCallbackCount();
    block->incrementDriverCallbackCount();
    auto const sequenceBefore = block->loadBlockSequence();

    manager.passDeviceJump();
    EXPECT_EQ (manager.getDroppedReturnBlocks(), 2u);
    EXPECT_GT (block->loadBlockSequence() - sequenceBefore, IPCLayout::catchUpLimit (48000, n));

    std::vector<std::vector<float>> buffers (2, std::vector<float> (n, 3.0f));
    std::vector<float*> destinations { buffers[0].data(), buffers[1].data() };
    manager.readDawReturns (destinations.data(), 2, n);

    for (auto const& b : buffers)
        EXPECT_EQ (b, std::vector<float> (n, 0.0f));

    // The first block written after the jump is read at the next callback.
    std::vector<float> fresh (n, 0.25f);
    for (int j = 0; j < 2; ++j)
        ASSERT_TRUE (block->outputRings[j].write (fresh.data(), n));
    block->incrementDriverCallbackCount();

    manager.readDawReturns (destinations.data(), 2, n);
    EXPECT_EQ (buffers[0], fresh);
    EXPECT_EQ (buffers[1], fresh);
}

// The jump is published with the callback's own block: that block wakes a
// worker waiting for the block after the last one it saw, whatever the
// jump's length, and a worker that saw the jumped sequence before its block
// sleeps until the block comes.
TEST_F (IPCManagerTest, ADeviceJumpWakesAWaitingWorkerAtTheBlockItIsPublishedWith)
{
    for (auto const& [rate, n] : { std::pair { 48000, 256 }, { 48000, 512 }, { 44100, 256 }, { 96000, 64 } })
    {
        IPCManager manager;
        ASSERT_TRUE (manager.initialize (rate, n, 1, 1, 0, 0));
        HeldBlock block;
        BlockSignal worker;
        ASSERT_TRUE (worker.open());
        manager.incrementBlockSequence();

        auto const seen = block->loadBlockSequence();
        std::atomic<bool> woken{ false };
        std::thread waiting ([&]
                             { woken = worker.waitForBlockAfter (block.get(), seen, 10000); });

        manager.passDeviceJump();
        auto const jumped = block->loadBlockSequence();
        EXPECT_FALSE (worker.waitForBlockAfter (block.get(), jumped, 20)) << rate << " Hz, " << n << " frames: no block came after the jump yet";

        manager.incrementBlockSequence();
        waiting.join();
        EXPECT_TRUE (woken.load()) << rate << " Hz, " << n << " frames";
        EXPECT_GT (block->loadBlockSequence() - seen, IPCLayout::catchUpLimit (rate, n) + 1);
    }
}

// A console that starts again (a new one, or the same after its engine shut
// down) restarts the block clock from 0 while a driver holds the block and
// the block signal's events as the last console left them: up to three of
// the four slots set. A worker that sees the new clock must find every slot
// reset, so it sleeps until the first block, which sets the one it sleeps on.
TEST_F (IPCManagerTest, AConsoleStartedAgainLeavesEverySlotResetUntilItsFirstBlock)
{
    enum class Road
    {
        sameManager,
        newManager,
        newManagerWhileTheDriverSwitches
    };

    struct
    {
        Road road;
        const char* name;
    } const roads[] = { { Road::sameManager, "the same manager initialised again" },
                        { Road::newManager, "a new manager" },
                        { Road::newManagerWhileTheDriverSwitches, "a new manager while the driver switches (rings kept)" } };

    auto const slotsSet = []
    {
        std::vector<int> set;

        for (int i = 0; i < BlockSignal::slots; ++i)
        {
            auto* const event = CreateEventA (nullptr, TRUE, FALSE, BlockSignal::eventNames[i]);

            if (event != nullptr && WaitForSingleObject (event, 0) == WAIT_OBJECT_0)
                set.push_back (i);

            if (event != nullptr)
                CloseHandle (event);
        }

        return set;
    };

    auto const keptRingsLines = [this]
    {
        auto const lines = log.lines();
        return std::count (lines.begin(), lines.end(), "IPCManager: Existing shared memory has an ACTIVE driver - skipping buffer clear to avoid corrupting audio");
    };

    for (auto const& [road, name] : roads)
    {
        for (std::uint64_t last = 4; last < 4 + BlockSignal::slots; ++last)
        {
            SCOPED_TRACE (std::string (name) + ", the last console's last block " + std::to_string (last));
            std::optional<IPCManager> console;
            console.emplace();
            ASSERT_TRUE (console->initialize (48000, 256, 2, 2, 0, 0));

            // The driver's hold on the block and the events.
            HeldBlock block;
            BlockSignal worker;
            ASSERT_TRUE (worker.open());

            for (std::uint64_t k = 0; k < last; ++k)
                console->incrementBlockSequence();

            ASSERT_EQ (block->loadBlockSequence(), last);
            ASSERT_EQ (slotsSet().size(), 3u);

            std::optional<OkariTest::PeerProcess> switching;

            if (road == Road::newManagerWhileTheDriverSwitches)
            {
                switching.emplace (std::vector<std::string>{ OKARI_IPC_BLOCK_PEER, "bump" });
                ASSERT_EQ (switching->readLine(), "ready");
            }

            if (road == Road::sameManager)
            {
                console->shutdown();
            }
            else
            {
                console.reset();
                console.emplace();
            }

            auto const keptBefore = keptRingsLines();
            ASSERT_TRUE (console->initialize (48000, 256, 2, 2, 0, 0));
            EXPECT_EQ (keptRingsLines(), keptBefore + (switching ? 1 : 0)) << "the road through the rings kept or the wipe";

            EXPECT_EQ (block->loadBlockSequence(), 0u);
            EXPECT_EQ (slotsSet(), std::vector<int>{});
            EXPECT_FALSE (worker.waitForBlockAfter (block.get(), 0, 0)) << "a worker that saw the new clock sleeps";

            console->incrementBlockSequence();
            EXPECT_EQ (slotsSet(), std::vector<int>{ 1 }) << "the first block wakes the workers that saw the new clock";

            if (switching)
            {
                switching->closeInput();
                EXPECT_EQ (switching->wait(), 0);
            }
        }
    }
}

TEST_F (IPCManagerTest, DriverActivityFollowsTheCallbackCount)
{
    IPCManager manager;
    EXPECT_FALSE (manager.updateDriverActive());
    EXPECT_FALSE (manager.probeDriverActive());

    ASSERT_TRUE (manager.initialize (48000, 256, 2, 2, 0, 0));
    HeldBlock block;

    block->incrementDriverCallbackCount();
    EXPECT_TRUE (manager.updateDriverActive());
    EXPECT_TRUE (manager.isDriverActive());
    EXPECT_FALSE (manager.updateDriverActive()); // nothing in between
    EXPECT_FALSE (manager.probeDriverActive());

    OkariTest::PeerProcess driver ({ OKARI_IPC_BLOCK_PEER, "bump" });
    ASSERT_EQ (driver.readLine(), "ready");
    EXPECT_TRUE (manager.probeDriverActive());
    driver.closeInput();
    EXPECT_EQ (driver.wait(), 0);
}

TEST_F (IPCManagerTest, ShutdownReleasesTheBlockAndLogsOnlyWhenInitialised)
{
    {
        auto const before = logLineCount();
        IPCManager never;
        never.shutdown();
        never.setServerReady (true);
        EXPECT_EQ (logLineCount(), before);
    }

    IPCManager manager;
    manager.setChannelCounts (4, 4);
    EXPECT_TRUE (logContains ("IPCManager: Cannot set channel counts - not initialized"));

    ASSERT_TRUE (manager.initialize (48000, 256, 2, 2, 0, 0));
    manager.shutdown();
    EXPECT_FALSE (manager.isInitialized());
    EXPECT_EQ (manager.getNumInputChannels(), 0);
    EXPECT_TRUE (logContains ("IPCManager: Shutdown complete"));

    // Nobody holds the block any more, so its name is gone.
    EXPECT_EQ (OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, IPCLayout::mappingName), nullptr);
}

// The driver writes a switch's block into its rings one after the other and
// counts the switch after the last one, so a read can fall between two of
// those writes, and a surplus a late switch left can show in one ring before
// the other. Wherever the read falls, both sides of a stereo DAW Return come
// from the same host block, no block is heard twice, and the newest whole
// switch is what the last read hears.
TEST_F (IPCManagerTest, BothSidesOfAStereoDawReturnComeFromTheSameHostBlockWhereverTheReadFalls)
{
    constexpr int n = 64;

    struct Case
    {
        const char* what;
        const char* script; // r: a read; the driver's steps (StereoReturnDriver): L, R, x (a refusal), c (its switch)
        std::uint64_t dropped;
    };

    const Case cases[] = {
        { "a read between the two ring writes", "LRr LRr Lr Rr LRr LRr LRr", 0 },
        { "a read between them every time", "LRr Lr RLr RLr RLr RLr Rr", 0 },
        { "a late switch's surplus, seen with one ring a block ahead", "LRr LRr r LRLRL r RLr RLr RLr Rr", 1 },
        { "a refused switch, then a read while the next block is half written", "LRr LRr xcr Lr Rr LRr LRr", 0 },
        { "refused switches among a late burst", "LRr LRr r LRxcxcLRL r Rr LRr LRr", 1 },
    };

    auto const run = [] (const Case& c)
    {
        IPCManager manager;
        ASSERT_TRUE (manager.initialize (48000, n, 2, 2, 0, 0));
        HeldBlock block;

        std::vector<std::vector<float>> buffers (2, std::vector<float> (n));
        std::vector<float*> destinations{ buffers[0].data(), buffers[1].data() };
        OkariTest::StereoReturnDriver driver{ block.get(), n };
        float lastHeard = 0.0f;

        for (auto const* step = c.script; *step != 0; ++step)
        {
            if (*step != 'r')
            {
                ASSERT_TRUE (*step == ' ' || driver.step (*step)) << *step;
            }
            else
            {
                manager.readDawReturns (destinations.data(), 2, n);
                auto const heard = buffers[0][0];
                SCOPED_TRACE ("read at " + std::to_string (step - c.script));
                ASSERT_EQ (buffers[0], std::vector<float> (n, heard));
                ASSERT_EQ (buffers[1], buffers[0]);

                if (heard != 0.0f)
                {
                    EXPECT_GT (heard, lastHeard);
                    lastHeard = heard;
                }
            }
        }

        EXPECT_EQ (lastHeard, driver.written[1]);
        EXPECT_EQ (manager.getDroppedReturnBlocks(), c.dropped);
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        run (c);
    }
}

// With both sides on the device's clock one whole switch waits at each read;
// a surplus found at two reads in a row, the second after one switch, is what
// a late switch left behind for good, and playing it would add a block to the
// round trip. A console
// that runs ahead drains a surplus with the reads that find nothing, so a
// single one is played, never dropped. Every switch writes both rings, and
// both always give the same switch's block.
TEST_F (IPCManagerTest, ALateSwitchsBlockGoesAtOnceAnyOtherSurplusWhenFoundTwiceInARowCountedAndLoggedOnce)
{
    constexpr int n = 64;
    IPCManager manager;
    ASSERT_TRUE (manager.initialize (48000, n, 2, 2, 0, 0));
    HeldBlock block;

    std::vector<std::vector<float>> buffers (2, std::vector<float> (n));
    std::vector<float*> destinations{ buffers[0].data(), buffers[1].data() };
    float made = 0.0f;
    auto switches = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            made += 1.0f;
            for (int ring = 0; ring < 2; ++ring)
            {
                std::vector<float> samples (n, made + 100.0f * (float)ring);
                ASSERT_TRUE (block->outputRings[ring].write (samples.data(), n));
            }
            block->incrementDriverCallbackCount();
        }
    };
    auto expectHeard = [&] (float heard)
    {
        EXPECT_EQ (buffers[0], std::vector<float> (n, heard));
        EXPECT_EQ (buffers[1], std::vector<float> (n, heard > 0.0f ? heard + 100.0f : 0.0f));
    };

    struct Case
    {
        const char* what;
        int switchesBefore;
        float heard;
        std::uint64_t droppedAfter;
    };

    const Case cases[] = {
        { "one switch, one block", 1, 1.0f, 0 },
        { "a late switch: nothing yet", 0, 0.0f, 0 },
        { "it came with the next: the block due at the silent read goes, this read's own is heard", 2, 3.0f, 1 },
        { "on time again", 1, 4.0f, 1 },
        { "a burst of three no silent read explains: the oldest is heard", 3, 5.0f, 1 },
        { "both found again while the driver keeps pace go at once", 1, 8.0f, 3 },
        { "on time after the burst", 1, 9.0f, 3 },
    };
    // The driver keeps pace: one switch before every read.
    for (int i = 0; i < 2; ++i)
    {
        block->incrementDriverCallbackCount();
        manager.readDawReturns (destinations.data(), 2, n);
    }

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        switches (c.switchesBefore);
        manager.readDawReturns (destinations.data(), 2, n);
        expectHeard (c.heard);
        EXPECT_EQ (manager.getDroppedReturnBlocks(), c.droppedAfter);
    }

    // A console running ahead of the driver drains a surplus itself.
    switches (2);
    for (float heard : { 10.0f, 11.0f, 0.0f })
    {
        manager.readDawReturns (destinations.data(), 2, n); // no switch in between
        expectHeard (heard);
    }
    EXPECT_EQ (manager.getDroppedReturnBlocks(), 3u);

    manager.logDroppedReturnBlocks();
    EXPECT_TRUE (logContains ("IPCManager: a late driver switch left 3 surplus DAW Return block(s) - dropped to keep the reported "
                              "latency (3 dropped since the block was opened)"));
    auto const lines = logLineCount();
    manager.logDroppedReturnBlocks();
    manager.updateDriverActive(); // the status bar's poll logs the same way
    EXPECT_EQ (logLineCount(), lines); // nothing new, nothing logged
}

    /** One DAW Return channel of 64-frame blocks between a console's reads
        and a driver's switches, each switch writing a block. */
    struct OneReturnRoad
    {
        static constexpr int n = 64;

        OneReturnRoad()
        {
            initialized = manager.initialize (48000, n, 1, 1, 0, 0);
            block.emplace();
        }

        void read() { manager.readDawReturns (&destination, 1, n); }

        /** A callback's publication of its block, as one without DAW Returns makes it. */
        void publish()
        {
            manager.incrementHeartbeat();
            manager.incrementBlockSequence();
        }

        void switches (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                ASSERT_TRUE ((*block)->outputRings[0].write (samples.data(), n));
                (*block)->incrementDriverCallbackCount();
            }
        }

        IPCManager manager;
        bool initialized = false;
        std::optional<HeldBlock> block;
        std::vector<float> buffer = std::vector<float> (n);
        float* destination = buffer.data();
        std::vector<float> samples = std::vector<float> (n, 0.5f);
    };

// A stream's first switches bring no block, and its first blocks may come
// after reads that found nothing: those reads only waited for the stream, so
// its first block is heard, not dropped as late.
TEST_F (IPCManagerTest, AStreamsFirstBlockIsHeardHoweverLateItsSwitchesCome)
{
    OneReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& block = *road.block;

    for (int i = 0; i < 2; ++i)
    {
        block->incrementDriverCallbackCount();
        road.read();
    }

    road.read();
    road.read();

    for (float value : { 1.0f, 2.0f, 3.0f })
    {
        std::vector<float> samples (OneReturnRoad::n, value);
        ASSERT_TRUE (block->outputRings[0].write (samples.data(), OneReturnRoad::n));
        block->incrementDriverCallbackCount();
    }

    road.read();
    EXPECT_EQ (road.buffer, std::vector<float> (OneReturnRoad::n, 1.0f));
    EXPECT_EQ (road.manager.getDroppedReturnBlocks(), 0u);
}

// The blocks the DAW road could not deliver whole, each counted once: a read
// that found nothing while the driver kept pace and then two switches (its
// switch came late), and a late switch the driver counted in the block.
// Reads that find nothing because no DAW streams count nothing.
TEST_F (IPCManagerTest, EarlyReadsAndTheDriversLateSwitchesAreCountedOnce)
{
    OneReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& manager = road.manager;
    auto& block = *road.block;
    auto read = [&] { road.read(); };
    auto switches = [&] (int count) { road.switches (count); };

    for (int i = 0; i < 3; ++i)
        read(); // no DAW streams

    for (int i = 0; i < 3; ++i)
    {
        switches (1);
        read();
    }

    EXPECT_EQ (manager.getEarlyReturnReads(), 0u);

    read();      // the switch it was due for is late...
    switches (2); // ...and comes with the next
    read();
    EXPECT_EQ (manager.getEarlyReturnReads(), 1u);

    for (int i = 0; i < 3; ++i)
    {
        switches (1);
        read();
    }

    read(); // the DAW stops: nothing more comes
    read();
    EXPECT_EQ (manager.getEarlyReturnReads(), 1u);

    EXPECT_EQ (manager.updateLateSwitches(), 0u);
    block->countLateSwitch();
    EXPECT_EQ (manager.updateLateSwitches(), 1u);
    EXPECT_EQ (manager.updateLateSwitches(), 1u);
}

// The block's count of the drivers' late switches is one byte that every
// driver adds to and that wraps. A driver counts at most one per wake, and
// wakes at most once per console block: counted however many blocks, and so
// late switches, pass between two looks of the message thread.
TEST_F (IPCManagerTest, TheDriversLateSwitchesAreAllCountedHoweverLongBetweenTwoLooks)
{
    struct Row
    {
        const char* what;
        int drivers;
        std::vector<int> blocksBetweenLooks; // each driver late in every one of them
        bool paused;
    };

    for (auto const& row : { Row{ "300", 1, { 300 }, false }, Row{ "255", 1, { 255 }, false }, Row{ "256", 1, { 256 }, false },
                             Row{ "1000", 1, { 1000 }, false }, Row{ "several looks", 1, { 100, 300, 0, 700, 256, 1 }, false },
                             Row{ "two drivers", 2, { 200, 300 }, false }, Row{ "paused", 1, { 300 }, true } })
    {
        SCOPED_TRACE (row.what);
        OneReturnRoad road;
        ASSERT_TRUE (road.initialized);
        auto& block = *road.block;
        std::uint64_t expected = 0;

        for (auto const blocks : row.blocksBetweenLooks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int d = 0; d < row.drivers; ++d)
                    block->countLateSwitch();

                if (row.paused)
                    road.manager.passSilentBlock (OneReturnRoad::n);
                else
                    road.publish();
            }

            expected += static_cast<std::uint64_t> (blocks * row.drivers);
            EXPECT_EQ (road.manager.updateLateSwitches(), expected);
        }
    }
}

// Two drivers' workers count as they wake, each at most once per console
// block, while the audio thread publishes blocks and the message thread looks
// only now and then: each look finds every late switch made before it, and
// the last one all of them.
TEST_F (IPCManagerTest, TwoDriversCountingLateSwitchesWhileTheConsoleStreamsLoseNone)
{
    OneReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& manager = road.manager;
    auto* const block = road.block->view;
    constexpr std::uint64_t blocks = 600;
    constexpr std::uint64_t lookEvery = 150;
    constexpr int drivers = 2;
    std::array<std::atomic<std::uint64_t>, drivers> seen{};

    // Each waits for a block it has not seen, counts, and says so; the console
    // publishes the next only then, so every driver is late in every block.
    auto driver = [&] (std::size_t d)
    {
        std::uint64_t last = 0;

        while (last < blocks)
        {
            auto const current = block->loadBlockSequence();

            if (current == last)
            {
                std::this_thread::yield();
                continue;
            }

            block->countLateSwitch();
            last = current;
            seen[d].store (last, std::memory_order_release);
        }
    };

    auto console = [&]
    {
        for (std::uint64_t b = 1; b <= blocks; ++b)
        {
            road.publish();

            for (auto const& s : seen)
                while (s.load (std::memory_order_acquire) < b)
                    std::this_thread::yield();
        }
    };

    std::thread first (driver, 0), second (driver, 1), audio (console);
    std::uint64_t previous = 0;

    for (auto made = lookEvery; made <= blocks; made += lookEvery)
    {
        for (auto const& s : seen)
            while (s.load (std::memory_order_acquire) < made)
                std::this_thread::yield();

        auto const now = manager.updateLateSwitches();
        EXPECT_GE (now, made * drivers);
        EXPECT_LE (now, blocks * drivers);
        EXPECT_GE (now, previous);
        previous = now;
    }

    audio.join();
    first.join();
    second.join();
    EXPECT_EQ (manager.updateLateSwitches(), blocks * drivers);
}

// A driver that stalls for several blocks leaves that many reads without a
// block, each heard as silence: once its late switches come, every one of
// them is counted, however the switches fall between the reads. A DAW that
// stops and starts again was not late: nothing is counted for the reads in
// between, nor for a start that brings two switches to one read or whose
// first switches bring no block.
TEST_F (IPCManagerTest, EveryReadALateDriverLeftSilentIsCounted)
{
    OneReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& manager = road.manager;
    auto read = [&] { road.read(); };
    auto switches = [&] (int count) { road.switches (count); };
    auto paced = [&] (int reads)
    {
        for (int i = 0; i < reads; ++i)
        {
            switches (1);
            read();
        }
    };

    struct Stall
    {
        int emptyReads;
        std::vector<int> switchesAtReads; // the late switches, as the following reads find them
        std::uint64_t counted;
    };

    std::uint64_t expected = 0;

    // { 1, { 2, 0, 2 } }: another stall right after the first was made up;
    // { 2, { 1, 1 } }: the late switches come one by one.
    for (auto const& stall : { Stall{ 1, { 2 }, 1 }, Stall{ 3, { 4 }, 3 }, Stall{ 5, { 3, 4 }, 5 }, Stall{ 2, { 2 }, 2 },
                               Stall{ 1, { 2, 0, 2 }, 2 }, Stall{ 2, { 1, 1 }, 2 } })
    {
        SCOPED_TRACE (std::to_string (stall.emptyReads) + " reads without a block");
        paced (3);

        for (int i = 0; i < stall.emptyReads; ++i)
            read();

        for (auto const count : stall.switchesAtReads)
        {
            switches (count);
            read();
        }

        paced (3);
        expected += stall.counted;
        EXPECT_EQ (manager.getEarlyReturnReads(), expected);
    }

    // The DAW stops for a second and starts again.
    for (int i = 0; i < 48000 / OneReturnRoad::n; ++i)
        read();

    switches (2);
    read();
    paced (3);
    EXPECT_EQ (manager.getEarlyReturnReads(), expected);

    // The DAW stops for a few blocks; its restart's first two switches bring
    // no block (the host has filled none yet).
    for (int i = 0; i < 5; ++i)
        read();

    for (int i = 0; i < 2; ++i)
    {
        (*road.block)->incrementDriverCallbackCount();
        read();
    }

    paced (3);
    EXPECT_EQ (manager.getEarlyReturnReads(), expected);
}

    /** The console's IPC manager and, by hand, a driver that tags its blocks:
        two DAW Returns, each switch's host block (every sample its switch
        number) tagged with the console block the switch was for. */
    struct TaggedReturnRoad
    {
        static constexpr int n = 64;

        TaggedReturnRoad()
        {
            initialized = manager.initialize (48000, n, 2, 2, 0, 0);
            block.emplace();
            (*block)->driverFollowsTags.store (1);
        }

        /** A callback: reads its DAW Returns (the left one's value, 0 for
            silence; both sides checked alike), then publishes its block. */
        float callback()
        {
            std::vector<std::vector<float>> buffers (2, std::vector<float> (n));
            float* destinations[] = { buffers[0].data(), buffers[1].data() };
            manager.readDawReturns (destinations, 2, n);
            EXPECT_EQ (buffers[1], buffers[0]);
            manager.incrementHeartbeat();
            manager.incrementBlockSequence();
            return buffers[0][0];
        }

        /** The driver's switch for console block `tag`. */
        void switchFor (std::uint64_t tag, bool streamStart = false)
        {
            std::vector<float> samples (n, static_cast<float> (tag));
            RingGroupWrite write ((*block)->outputRings, 2, n, tag, true, streamStart);
            write.write (0, samples.data());
            write.write (1, samples.data());
            ASSERT_TRUE (write.finish());
            (*block)->incrementDriverCallbackCount();
        }

        /** The switch for the block the console published last. */
        void onTime (bool streamStart = false) { switchFor ((*block)->loadBlockSequence(), streamStart); }

        IPCManager manager;
        bool initialized = false;
        std::optional<HeldBlock> block;
    };

// A driver that tags its blocks: each read plays the block of its own moment
// (the switch the last published block clocked). A block written after its
// read played silence is dropped and counted, never played late; the silent
// reads in the middle of the stream are lost blocks, once its next block is
// played; the silence before a stream's first block and after its last one
// is none. The stream's last block is played though the driver stopped
// tagging before the read.
TEST_F (IPCManagerTest, ATaggingDriversBlocksArePlayedAtTheirOwnMomentAndEachSilentReadInItsStreamIsLost)
{
    TaggedReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& manager = road.manager;
    std::vector<float> heard;
    std::vector<float> moments; // the moment each read played

    auto const callback = [&]
    {
        moments.push_back (static_cast<float> (road.block.value()->loadBlockSequence()));
        heard.push_back (road.callback());
    };

    callback(); // no DAW streams
    callback();
    road.onTime (true); // the stream's first block
    callback();
    road.onTime();
    callback();
    callback(); // the driver is late for two blocks
    callback();
    road.switchFor (4);
    road.switchFor (5);
    road.onTime(); // 6: on time again
    callback();
    road.onTime();
    road.block.value()->driverFollowsTags.store (0); // the stream ends
    callback();
    callback();

    EXPECT_EQ (heard, (std::vector<float>{ 0, 0, 2, 3, 0, 0, 6, 7, 0 }));

    for (std::size_t k = 0; k < heard.size(); ++k)
        EXPECT_TRUE (heard[k] == 0.0f || heard[k] == moments[k]) << "read " << k << " played block " << heard[k] << " at moment " << moments[k];

    EXPECT_EQ (manager.getDroppedReturnBlocks(), 2u);
    EXPECT_EQ (manager.getLostReturnBlocks(), 2u);
    EXPECT_EQ (manager.getLostSendBlocks(), 0u);
}

// A driver that predates the tags streams after one that tagged its blocks
// (the console kept running): its blocks come without the record moving, and
// from then on the console reads by the switch count again and hears them.
TEST_F (IPCManagerTest, ADriverWithoutTagsAfterOneWithThemIsReadByItsSwitchCount)
{
    TaggedReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& block = road.block.value().get();

    road.callback();
    road.onTime (true);
    EXPECT_EQ (road.callback(), 1.0f);
    block.driverFollowsTags.store (0);

    std::vector<float> heard;

    for (int k = 1; k <= 6; ++k)
    {
        std::vector<float> samples (TaggedReturnRoad::n, 100.0f + static_cast<float> (k));
        ASSERT_TRUE (block.outputRings[0].write (samples.data(), TaggedReturnRoad::n));
        ASSERT_TRUE (block.outputRings[1].write (samples.data(), TaggedReturnRoad::n));
        block.incrementDriverCallbackCount();
        heard.push_back (road.callback());
    }

    // The first block shows the writer has no record; from there its blocks
    // are heard in order, none lost, as late as that driver's reads settle.
    EXPECT_EQ (heard, (std::vector<float>{ 0, 0, 101, 102, 103, 104 }));
}

// The DAW Send blocks a host lost, as the X-runs field counts them: told by a
// driver that counts them (whose late switches, which stand for the same
// blocks, count nothing more), as a late switch each from a driver that
// predates the count; a count that starts again (its ring cleared) adds from
// zero.
TEST_F (IPCManagerTest, TheDawSendBlocksAHostLostAreCountedOnceWhicheverDriverTellsThem)
{
    TaggedReturnRoad road;
    ASSERT_TRUE (road.initialized);
    auto& manager = road.manager;
    auto& block = road.block.value().get();
    auto& lost = block.outputRings[0].lostInputBlocks;

    // A tagging driver's wake lost 5 blocks and told a late switch.
    lost.store (5);
    block.countLateSwitch();
    EXPECT_EQ (manager.getLostSendBlocks(), 5u) << "between two published blocks";
    road.callback();
    EXPECT_EQ (manager.getLostSendBlocks(), 5u);

    // Its last wake, seen after it stopped: the late switch still counts none.
    lost.store (8);
    block.countLateSwitch();
    block.driverFollowsTags.store (0);
    road.callback();
    EXPECT_EQ (manager.getLostSendBlocks(), 8u);

    // A driver that predates the count: a late switch a wake.
    block.countLateSwitch();
    block.countLateSwitch();
    road.callback();
    EXPECT_EQ (manager.getLostSendBlocks(), 10u);

    // The first DAW Return ring cleared: the count starts again.
    block.driverFollowsTags.store (1);
    lost.store (3);
    road.callback();
    EXPECT_EQ (manager.getLostSendBlocks(), 13u);
}

    /** The console's IPC manager and four DAW Send rings, written by callbacks
        as the audio thread writes them, and read by hand as a driver reads.
        Block k holds k * 10000 + ring * 1000 + its sample index in each ring,
        so any read tells which block of which ring it found. */
    struct DawSendRoad
    {
        static constexpr int n = 256;
        static constexpr int rings = 4;

        explicit DawSendRoad (bool driverReadsInStep)
        {
            initialized = manager.initialize (48000, n, rings, 2, 0, 0);
            block.emplace();
            (*block)->driverReadsInStep.store (driverReadsInStep ? 1 : 0);
        }

        static std::vector<float> samplesOf (int k, int ring)
        {
            std::vector<float> samples (n);

            for (int s = 0; s < n; ++s)
                samples[static_cast<std::size_t> (s)] = static_cast<float> (k * 10000 + ring * 1000 + s);

            return samples;
        }

        /** A callback's DAW Sends: block k offered to every ring, then published. */
        void callback (int k)
        {
            std::vector<std::vector<float>> sources;
            std::vector<const float*> pointers;

            for (int ring = 0; ring < rings; ++ring)
                sources.push_back (samplesOf (k, ring));

            for (auto const& source : sources)
                pointers.push_back (source.data());

            manager.writeDawSends (pointers.data(), rings, n);
            manager.incrementHeartbeat();
            manager.incrementBlockSequence();
        }

        /** The driver's read of one ring: the block it found (each sample
            checked), 0 for none. */
        int read (int ring)
        {
            std::vector<float> got (n);

            if (! (*block)->inputRings[ring].readForDriver (got.data(), n))
                return 0;

            auto const k = static_cast<int> (got[0]) / 10000;
            EXPECT_EQ (got, samplesOf (k, ring)) << "ring " << ring << " gave a block that is not block " << k << " of it";
            return k;
        }

        /** Every block a ring holds, in the order a driver reads them. */
        std::vector<int> drain (int ring)
        {
            std::vector<int> blocks;

            for (auto k = read (ring); k != 0; k = read (ring))
                blocks.push_back (k);

            return blocks;
        }

        IPCChannelRing& ring (int i) const { return (*block)->inputRings[i]; }

        IPCManager manager;
        bool initialized = false;
        std::optional<HeldBlock> block;
    };

// A driver that reads every DAW Send ring in step: a block one ring has no
// room for goes into none (a refusal counted on each), so the channels never
// part; once that ring has room again, the next block lands in every ring
// right after the same block.
TEST_F (IPCManagerTest, WithADriverReadingInStepABlockOneRingHasNoRoomForGoesIntoNone)
{
    DawSendRoad road (true);
    ASSERT_TRUE (road.initialized);
    constexpr auto held = static_cast<int> (IPCLayout::ringCapacity) / DawSendRoad::n;

    // The rings full; a driver that read ring by ring before left ring 2 a block behind.
    for (int k = 1; k <= held; ++k)
        road.callback (k);

    for (int ring : { 0, 1, 3 })
        ASSERT_EQ (road.read (ring), 1) << "ring " << ring;

    road.callback (held + 1);

    for (int ring = 0; ring < DawSendRoad::rings; ++ring)
    {
        EXPECT_EQ (road.ring (ring).writePosition.load(), IPCLayout::ringCapacity) << "ring " << ring << " took the block";
        EXPECT_EQ (road.ring (ring).refusedWrites.load(), 1u) << "ring " << ring;
    }

    ASSERT_EQ (road.read (2), 1);
    road.callback (held + 2);

    std::vector<int> expected;

    for (int k = 2; k <= held; ++k)
        expected.push_back (k);

    expected.push_back (held + 2);

    for (int ring = 0; ring < DawSendRoad::rings; ++ring)
        EXPECT_EQ (road.drain (ring), expected) << "ring " << ring;
}

// A driver that predates reading in step, whose host opened only DAW Sends 1
// and 2, reads those rings alone: the others fill up and refuse on their own,
// and hold the read ones back from no block, however long the stream.
TEST_F (IPCManagerTest, WithADriverReadingRingByRingTheRingsItLeavesUnreadHoldNoneOfTheOthersBack)
{
    DawSendRoad road (false);
    ASSERT_TRUE (road.initialized);
    constexpr auto held = static_cast<int> (IPCLayout::ringCapacity) / DawSendRoad::n;
    constexpr int blocks = 3 * held;

    for (int k = 1; k <= blocks; ++k)
    {
        road.callback (k);

        for (int ring : { 0, 1 })
            ASSERT_EQ (road.read (ring), k) << "ring " << ring << " at block " << k << " of " << blocks;
    }

    for (int ring : { 2, 3 })
    {
        EXPECT_EQ (road.ring (ring).writePosition.load(), IPCLayout::ringCapacity) << "ring " << ring;
        EXPECT_EQ (road.ring (ring).refusedWrites.load(), static_cast<std::uint64_t> (blocks - held)) << "ring " << ring;
    }
}

} // namespace

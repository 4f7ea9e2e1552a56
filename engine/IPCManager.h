#pragma once

#include "ipc/BlockSignal.h"
#include "ipc/ConsoleReturnReader.h"
#include "ipc/IPCSharedMemory.h"
#include "ipc/TaggedReturnReader.h"
#include "platform/Win32Types.h"

#include <atomic>
#include <cstdint>
#include <vector>

/**
    The console's side of the shared-memory block: creates or reopens it once
    a device has opened, decides whether an existing block may be wiped,
    writes the header, keeps the DAW channel counts and the readiness flag,
    moves one block per audio callback between the callback's DAW buffers and
    the rings, and tells whether a DAW is streaming through the driver.

    The audio-thread operations (readDawReturns, writeDawSends and the two
    increments) take no lock, allocate nothing and make no system call, but
    for the one that wakes the drivers' workers when a block is published
    (while one waits; it is what lets them follow short blocks in time).
*/
class IPCManager
{
public:
    IPCManager() = default;
    ~IPCManager();

    bool initialize (int sampleRate, int blockSize, int numInputChannels, int numOutputChannels, int hwInputLatency, int hwOutputLatency);
    void setServerReady (bool ready);

    /** Rewrites the device's rate, block size and latencies in the header
        (after a device switch, before the server is ready again). */
    void setDeviceFormat (int sampleRate, int blockSize, int hwInputLatency, int hwOutputLatency);
    void setChannelCounts (int numInputs, int numOutputs);
    void shutdown();

    void readDawReturns (float* const* destinations, int numChannels, int numSamples);

    /** A block the console does not process (paused): silence to the DAW,
        its returns read and dropped, the block published, so the DAW's
        timeline stays on the device's clock. */
    void passSilentBlock (int numSamples);
    void writeDawSends (const float* const* sources, int numChannels, int numSamples);

    /** The device's clock moved on by more blocks than a driver makes up for
        (a callback over half a second late): every block either side wrote
        before is for a position long past. The DAW Return blocks held are
        dropped (counted) and the block clock jumps past the catch-up limit,
        so a driver's next wake is one switch that drops the rest. */
    void passDeviceJump() noexcept;
    void incrementHeartbeat();
    void incrementBlockSequence();

    /** Also logs the DAW Return blocks dropped since the last call (message thread). */
    bool updateDriverActive();

    /** Logs the DAW Return blocks the audio thread dropped since the last call. */
    void logDroppedReturnBlocks();
    std::uint64_t getDroppedReturnBlocks() const noexcept { return droppedReturnBlocks.load (std::memory_order_relaxed); }
    bool probeDriverActive();

    /** DAW Return reads that came before the driver's late switch, and the
        drivers' late switches counted in the block, since it was opened.
        Message thread, as often or seldom as it likes: the audio thread looks
        at the block's wrapping count with every block it publishes. */
    std::uint64_t getEarlyReturnReads() const noexcept { return earlyReturnReads.load (std::memory_order_relaxed); }
    std::uint64_t updateLateSwitches();

    /** The blocks lost on the DAW road since the block was opened, each
        once: DAW Return blocks the console played silence for in the middle
        of a DAW's stream, and DAW Send blocks a DAW did not get (as its
        driver counts them; for a driver that counts none, its late switches).
        Message thread. */
    std::uint64_t getLostReturnBlocks() const noexcept;
    std::uint64_t getLostSendBlocks() const noexcept;

    bool isInitialized() const noexcept { return initialized.load (std::memory_order_acquire); }
    bool isDriverActive() const noexcept { return driverActive; }
    int getNumInputChannels() const noexcept { return numInputChannels.load (std::memory_order_acquire); }
    int getNumOutputChannels() const noexcept { return numOutputChannels.load (std::memory_order_acquire); }

private:
    void* mapSharedMemory();
    void releaseMapping();
    static void clearRings (IPCChannelRing* rings, int from, int to);
    /** Per published block: the DAW Send blocks hosts lost since the last look. */
    void lookAtLostSends (std::uint8_t lateSwitchesNow) noexcept;

    HANDLE mapping = nullptr;
    void* view = nullptr;
    bool existedBefore = false;
    IPCSharedMemory* header = nullptr;
    std::atomic<bool> initialized{ false };
    std::atomic<int> numInputChannels{ 0 };
    std::atomic<int> numOutputChannels{ 0 };
    std::uint64_t lastDriverCallbackCount = 0;
    std::atomic<std::uint64_t> droppedReturnBlocks{ 0 };
    BlockSignal blockSignal;
    ConsoleReturnReader returnReader; // audio thread only: a driver that writes no tags
    // Audio thread only: the reads of a driver that tags its blocks; whether
    // the DAW Return rings' writer does (a driver said so, and none that does
    // not wrote since); and whether the reads by switch count take over.
    TaggedReturnReader taggedReturns;
    bool returnsTagged = false;
    bool untaggedFromHere = false;
    std::atomic<std::uint64_t> returnGaps{ 0 }; // silent reads in the middle of a DAW's stream
    // The DAW Send blocks hosts lost, as the audio thread last looked: from
    // drivers that count them, and from the late switches of drivers that
    // do not (one a wake); and the drivers' count as it was then.
    std::atomic<std::uint64_t> lostSendLook{ 0 };
    std::atomic<std::uint64_t> lostInputsSeen{ 0 };
    std::atomic<std::uint64_t> earlyReturnReads{ 0 };
    // Set while a paused callback passes a silent block: a pause does not keep
    // that block out of the rings, so a count change waits for it to end
    // before it clears rings coming into use.
    std::atomic<bool> passingSilentBlock{ false };
    // The drivers' late switches as the audio thread last looked, before each
    // block it publishes: their count since the block was opened times 256,
    // plus the block's 8-bit count as it was then. A driver counts at most
    // once per wake and wakes at most once per block, so between two looks
    // the byte moves by a few per driver, never a whole turn.
    std::atomic<std::uint64_t> lateSwitchLook{ 0 };
    std::vector<float> silentBlock = std::vector<float> (IPCLayout::ringCapacity, 0.0f);
    std::vector<float> discardedBlock = std::vector<float> (IPCLayout::ringCapacity, 0.0f);
    std::vector<float*> discardDestinations = std::vector<float*> (IPCLayout::maxChannels, discardedBlock.data());
    std::vector<const float*> silentSources = std::vector<const float*> (IPCLayout::maxChannels, silentBlock.data());
    std::uint64_t reportedReturnBlocks = 0;
    bool driverActive = false;

    IPCManager (const IPCManager&) = delete;
    IPCManager& operator= (const IPCManager&) = delete;
};

#pragma once

#include "driver/RepeatedLineThrottle.h"
#include "ipc/BlockSignal.h"
#include "ipc/IPCSharedMemory.h"
#include "platform/Asio.h"
#include "platform/ComRefCount.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

/**
    The driver object an ASIO host creates through the class factory. It
    presents the console's DAW Send channels as its inputs and the DAW Return
    channels as its outputs, and everything it reports comes from the header
    of the shared-memory block. It has no clock of its own: the worker thread
    makes one buffer switch per change of the console's block sequence, woken
    by the console's block signal (polling the sequence only as a fallback).

    The host calls in from its own threads and no lock exists; the members the
    worker shares with those calls are atomics.
*/
class OkariAsioDriver final : public IASIO
{
public:
    OkariAsioDriver();

    OKARI_IASIO_DRIVER_OPERATIONS

    static constexpr const char* driverName = "Okari Console v1.0.0";
    static constexpr LONG driverVersion = 1000;
    static constexpr LONG maxBufferSize = 2048;
    static constexpr LONG maxBufferRecords = 512;

    /** The turns the worker's wait for the console's next block has made
        since this object was made: about one per block, and one per
        fallback time-out while the console publishes none. Any thread. */
    std::uint64_t getWaitTurns() const noexcept { return waitTurns.load (std::memory_order_relaxed); }

private:
    struct BufferRecord
    {
        ASIOBool isInput = ASIOFalse;
        LONG channelNum = 0;
        std::unique_ptr<float[]> buffers[2];
    };

    ~OkariAsioDriver(); // only Release destroys the object

    ASIOError notSupported();
    bool openSharedMemory (bool logFailures);
    void closeSharedMemory();
    void setErrorText (const char* text);
    bool isServerReady() const noexcept;
    bool hasUsableBlock() const noexcept;
    /** The DAW Send rings the host may read: its own count and the console's. */
    int readableInputRings() const noexcept;
    bool catchUpInputRings (std::uint64_t steps, std::uint64_t refused);
    void dropBlocksBeforeJump (std::uint64_t steps);
    /** Counts a late wake's back-to-back switches for the log. */
    void countCatchUp (std::uint64_t steps, std::uint64_t refused);
    /** The console blocks a full DAW Send ring the host reads refused since
        the last call (the most of any one ring). */
    std::uint64_t takeRefusedConsoleBlocks() noexcept;
    /** Says the lines of repeatedLines that are due, or all that they hold. */
    void sayRepeatedLines (bool all);
    /** Whether the host's blocks may go into DAW Return ring `channel`: once
        the console has read what the last stream left in it, its part block
        completed with silence. Returns the samples of silence written in
        `completed`. */
    bool returnRingTakesThisStream (int channel, int consoleBlockSize, std::uint64_t& completed) noexcept;
    /** Whether the console's DAW channel counts now differ from those the
        host was given at init, and no reset was asked for them yet. */
    bool dawCountsAwaitReset() noexcept;
    /** Whether the ready console runs at a rate the host was not told yet;
        then it counts as told. */
    bool sampleRateIsNewToHost (int rate) noexcept;
    void joinWorkerIfFinished();

    static constexpr ULONG timeInfoValidFlags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid;

    // The worker thread's side (OkariAsioDriverWorker.cpp).
    static void WorkerThread (OkariAsioDriver* driver);
    void processBlock (int index, bool sendOutputs);

    IPCSharedMemory* view = nullptr;
    HANDLE mapping = nullptr;
    std::atomic<ASIOCallbacks*> callbacks{ nullptr };
    std::atomic<int> bufferSize{ 0 };
    std::vector<BufferRecord> bufferRecords;
    ASIOTime asioTime{};
    std::atomic<bool> running{ false };
    char errorText[128] = {};
    std::thread workerThread;
    HANDLE stopEvent = nullptr;
    BlockSignal blockSignal;
    std::atomic<bool> started{ false };
    std::atomic<int> bufferIndex{ 0 };
    std::atomic<int> samplePositionCalls{ 0 };
    std::atomic<std::uint64_t> samplePosition{ 0 };
    std::atomic<int> acceptedInputs{ 0 };
    std::atomic<int> acceptedOutputs{ 0 };
    std::atomic<bool> initRefused{ false };
    std::atomic<std::uint64_t> waitTurns{ 0 }; // stored by the worker only: a plain load and store
    std::uint64_t droppedBlocks = 0; // worker thread only
    std::uint64_t refusedBlocks = 0; // worker thread only
    // Each DAW Send ring's refusals the worker has counted (worker thread, from each start).
    std::array<std::uint64_t, IPCLayout::maxChannels> seenRefusedWrites{};
    std::uint64_t refusedReturnBlocks = 0; // worker thread only: host blocks a full return ring refused
    // Worker thread only, from each start: the kinds of line that could come
    // at nearly every console block, held back between lines, and the
    // console blocks they are timed by.
    struct RepeatedLines
    {
        RepeatedLineThrottle refusedReturns, lateSwitches, merged, mergedRefused, partReturns, partSends;
    };
    RepeatedLines repeatedLines;
    std::uint64_t streamBlocks = 0;
    std::uint64_t blocksPerLine = 1;
    // Worker thread only, from each start: the DAW Return rings the stream
    // writes into, and whether a host block waited for one.
    std::bitset<IPCLayout::maxChannels> returnRingsInStream;
    bool returnWaitLogged = false;
    int resetRequestedFor = 0; // the console block size a reset was asked for (worker thread, reset by createBuffers)
    // The console's block size at the last switch: a host that ignored a
    // reset stays at its own, so the host's size is not the console's former
    // one (worker thread, set by createBuffers).
    int lastConsoleBlockSize = 0;
    // The console's DAW channel counts a reset was asked for; -1 while they
    // are the host's own (worker thread).
    int resetRequestedForInputs = -1;
    int resetRequestedForOutputs = -1;
    // The console's sample rate the host built its buffers at, and the one it
    // was told last (worker thread, both set by createBuffers).
    int hostSampleRate = 0;
    int toldSampleRate = 0;
    int activeInputs = 0;
    int activeOutputs = 0;
    ComRefCount refCount;

    OkariAsioDriver (const OkariAsioDriver&) = delete;
    OkariAsioDriver& operator= (const OkariAsioDriver&) = delete;
};

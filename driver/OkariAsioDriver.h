#pragma once

#include "driver/DawReturnWriter.h"
#include "driver/RepeatedLineThrottle.h"
#include "ipc/BlockSignal.h"
#include "ipc/IPCSharedMemory.h"
#include "ipc/RingGroupLook.h"
#include "ipc/RingGroupReader.h"
#include "platform/Asio.h"
#include "platform/ComRefCount.h"
#include "platform/NamedClaim.h"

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

    One driver streams at a time, in any process: a start while another
    streams is refused, and touches nothing of the block.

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

    /** The times the worker waited for the console to finish a DAW Send
        block it was writing into the rings. Any thread. */
    std::uint64_t getHalfWrittenBlockWaits() const noexcept { return halfWrittenWaits.load (std::memory_order_relaxed); }

    /** The console's DAW Send blocks the worker counted as refused by the
        rings, since this object was made. Any thread. */
    std::uint64_t getRefusedSendBlocks() const noexcept { return refusedBlocks.load (std::memory_order_relaxed); }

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
    /** At a jump to the console block `due`: the DAW Send blocks before it go. */
    void dropBlocksBeforeJump (std::uint64_t steps, std::uint64_t due);
    /** Counts a late wake's back-to-back switches for the log. */
    void countCatchUp (std::uint64_t steps, std::uint64_t refused);
    /** Counts the console blocks the DAW Send rings refused, for the log. */
    void countRefused (std::uint64_t steps, std::uint64_t refused);
    /** Adds to the tally of refused DAW Send blocks. Worker thread only. */
    void addRefusedBlocks (std::uint64_t refused) noexcept
    {
        refusedBlocks.store (refusedBlocks.load (std::memory_order_relaxed) + refused, std::memory_order_relaxed);
    }
    /** The console blocks a full DAW Send ring the host reads refused since
        the last call (the most of any one ring); for a console that writes
        its rings one by one. */
    std::uint64_t takeRefusedConsoleBlocks() noexcept;

    // How a switch fills the host's input buffers: from each ring on its own
    // (a console that keeps no group record), or the same block of every ring
    // of the group, or silence on all of them.
    enum class InputRead
    {
        ringByRing,
        groupBlock,
        groupSilence
    };

    /** What a stream says of itself in the block while it runs; a console
        that started again wiped it. */
    static void sayReadsInStep (IPCSharedMemory& block) noexcept;
    /** The DAW Send rings the console says it uses. */
    int sendGroupSize() const noexcept;
    /** Of `count` rings, those the console's last block went into. */
    int sendGroupOf (int count) const noexcept;
    /** Looks at the DAW Send group as of one whole block into sendLook and
        sendPositions, waiting out a block the console is writing; false
        when told to stop meanwhile. */
    bool lookAtSendGroup (int count);
    /** At a start: what the console buffered goes, every ring to the same
        block, so they start in step; a block not published yet stays for
        the first switch. `last` is the clock as of the look. False when
        told to stop meanwhile. */
    bool startSendWalk (std::uint64_t& last);
    /** At a wake that saw the clock at `current` (the last switch was for
        `last`): the console's published DAW Send blocks as of the clock's
        value it returns in `upTo` (the wake's last switch), the walk brought
        up to them, and the blocks the group refused in that time. False
        when told to stop. */
    bool takeSendGroupForWake (std::uint64_t current, std::uint64_t last, std::uint64_t& upTo, std::uint64_t& refused);
    /** After a wake's switches: what the walk through the DAW Send group
        did, for the log and the lost blocks. */
    void countSendWalk();
    /** Adds to the count of DAW Send blocks the host lost, which the console
        reads. Worker thread only. */
    void addLostInputs (std::uint64_t blocks) noexcept;
    /** Says the lines of repeatedLines that are due, or all that they hold. */
    void sayRepeatedLines (bool all);
    /** Whether the console's DAW channel counts now differ from those the
        host was given at init, and no reset was asked for them yet. */
    bool dawCountsAwaitReset() noexcept;
    /** Whether the ready console runs at a rate the host was not told yet;
        then it counts as told. */
    bool sampleRateIsNewToHost (int rate) noexcept;
    void joinWorkerIfFinished();
    /** The stream claim for a start: ASE_OK once this driver holds it, else
        what start returns (another program streams, or no claim). */
    ASIOError takeStreamClaim();
    /** A new stream's position and half from 0, and the stream running. */
    void startStreamState() noexcept;

    static constexpr ULONG timeInfoValidFlags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid;

    // The worker thread's side (OkariAsioDriverWorker.cpp).
    static void WorkerThread (OkariAsioDriver* driver);
    /** One switch, for the console block `due`. */
    void processBlock (int index, bool sendOutputs, InputRead inputRead, std::uint64_t due);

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
    std::atomic<std::uint64_t> waitTurns{ 0 };     // stored by the worker only: a plain load and store
    std::uint64_t droppedBlocks = 0;               // worker thread only
    std::uint64_t lostInputs = 0;                  // worker thread only: DAW Send blocks the host lost, refused or dropped
    std::atomic<std::uint64_t> refusedBlocks{ 0 }; // stored by the worker only: a plain load and store
    // Each DAW Send ring's refusals the worker has counted (worker thread, from each start).
    std::array<std::uint64_t, IPCLayout::maxChannels> seenRefusedWrites{};
    // Worker thread only: the DAW Send group as the last look found it, the
    // walk through it, and the group's refusals counted so far.
    RingGroupLook sendLook;
    std::array<std::uint64_t, IPCLayout::maxChannels> sendPositions{};
    RingGroupReader sendWalk;
    bool sendInStep = false;
    int sendGroupCount = 0;
    std::uint64_t sendRefusedSeen = 0;
    std::uint64_t sendWritesSeen = 0; // the group record's write count at the last look
    std::atomic<std::uint64_t> halfWrittenWaits{ 0 }; // stored by the worker only
    std::uint64_t refusedReturnBlocks = 0;            // worker thread only: host blocks a full return ring refused
    // Worker thread only, from each start: the kinds of line that could come
    // at nearly every console block, held back between lines, and the
    // console blocks they are timed by.
    struct RepeatedLines
    {
        RepeatedLineThrottle refusedReturns, lateSwitches, merged, mergedRefused, partReturns, partSends, sendsRealigned, sendsHealed;
    };
    RepeatedLines repeatedLines;
    std::uint64_t streamBlocks = 0;
    std::uint64_t blocksPerLine = 1;
    // Worker thread only, from each start: the DAW Return road, and whether
    // a host block waited for the rings.
    DawReturnWriter returnWriter;
    bool returnWaitLogged = false;
    // Per switch: what each DAW Return ring gets, a host buffer or silence
    // (worker thread; the silence is made once, with the object).
    std::array<const float*, IPCLayout::maxChannels> returnSources{};
    std::vector<float> silentBlock = std::vector<float> (static_cast<std::size_t> (maxBufferSize), 0.0f);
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
    // Held from a start to its stop: one driver streams at a time (each ring
    // has one reader and one writer). A stream stopped from inside its
    // host's callback lets it go as its worker ends, on the worker's thread.
    NamedClaim streamClaim;
    ComRefCount refCount;

    OkariAsioDriver (const OkariAsioDriver&) = delete;
    OkariAsioDriver& operator= (const OkariAsioDriver&) = delete;
};

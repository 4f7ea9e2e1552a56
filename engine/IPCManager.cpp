#include "engine/IPCManager.h"

#include "ipc/IPCBlockMapping.h"
#include "ipc/RingGroupWrite.h"
#include "logging/AsyncLogger.h"
#include "platform/Threads.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
    void logIpcLine (const std::string& text)
    {
        AsyncLogger::getInstance().log (text);
    }

    int clampCount (int count)
    {
        return std::clamp (count, 0, IPCLayout::maxChannels);
    }

    bool isValidCount (int count)
    {
        return count >= 0 && count <= IPCLayout::maxChannels;
    }

    /** The late switches counted up to a look, plus those the block's byte gained since. */
    std::uint64_t lateSwitchesAfter (std::uint64_t look, std::uint8_t now)
    {
        return look / 256 + static_cast<std::uint8_t> (now - static_cast<std::uint8_t> (look));
    }
} // namespace

IPCManager::~IPCManager()
{
    shutdown();
    releaseMapping();
}

void IPCManager::releaseMapping()
{
    blockSignal.close();
    IPCBlockMapping::release (view, mapping);
    existedBefore = false;
}

void* IPCManager::mapSharedMemory()
{
    releaseMapping();

    mapping = IPCBlockMapping::createMapping();

    if (mapping == nullptr)
        throw std::runtime_error ("Failed to create file mapping. Error: " + std::to_string (GetLastError()));

    existedBefore = GetLastError() == ERROR_ALREADY_EXISTS;
    view = IPCBlockMapping::mapWholeBlock (mapping);

    if (view == nullptr)
    {
        auto const error = GetLastError();
        CloseHandle (mapping);
        mapping = nullptr;
        throw std::runtime_error ("Failed to map view of file. Error: " + std::to_string (error));
    }

    return view;
}

void IPCManager::clearRings (IPCChannelRing* rings, int from, int to)
{
    for (int i = from; i < to; ++i)
        rings[i].clear();
}

bool IPCManager::initialize (int sampleRate, int blockSize, int numInputs, int numOutputs, int hwInputLatency, int hwOutputLatency)
{
    if (initialized.load (std::memory_order_acquire))
    {
        logIpcLine ("IPCManager: Already initialized");
        return true;
    }

    if (! isValidCount (numInputs))
    {
        logIpcLine ("IPCManager: Invalid input channel count: " + std::to_string (numInputs));
        return false;
    }

    if (! isValidCount (numOutputs))
    {
        logIpcLine ("IPCManager: Invalid output channel count: " + std::to_string (numOutputs));
        return false;
    }

    returnReader = {};
    taggedReturns.reset();
    returnsTagged = false;
    untaggedFromHere = false;
    earlyReturnReads.store (0, std::memory_order_relaxed);
    returnGaps.store (0, std::memory_order_relaxed);
    lostSendLook.store (0, std::memory_order_relaxed);
    logIpcLine ("IPCManager: Initializing shared memory...");
    logIpcLine ("  - Sample Rate: " + std::to_string (sampleRate));
    logIpcLine ("  - Block Size: " + std::to_string (blockSize));
    logIpcLine ("  - Input Channels: " + std::to_string (numInputs));
    logIpcLine ("  - Output Channels: " + std::to_string (numOutputs));
    logIpcLine ("  - Hardware Input Latency: " + std::to_string (hwInputLatency) + " samples");
    logIpcLine ("  - Hardware Output Latency: " + std::to_string (hwOutputLatency) + " samples");

    try
    {
        header = static_cast<IPCSharedMemory*> (mapSharedMemory());

        if (header == nullptr)
        {
            logIpcLine ("IPCManager: Failed to create/open shared memory");
            return false;
        }

        // Before anything zeroes the sequence: a driver that holds the events
        // keeps the slots the last console set, and a worker that sees the
        // sequence start again must find its slot reset. Without the events
        // the drivers still follow the block clock by polling it, only later.
        if (blockSignal.open())
            blockSignal.resetAllSlots();
        else
            logIpcLine ("IPCManager: Failed to create the block signal events. Error: " + std::to_string (GetLastError()));

        bool keepRings = false;

        if (existedBefore)
        {
            if (header->structureVersion.load (std::memory_order_acquire) == IPCLayout::structureVersion)
            {
                // A driver that is streaming right now keeps its buffered
                // audio; only its counters restart with this console.
                auto const before = header->loadDriverCallbackCount();
                Sleep (100);
                keepRings = header->loadDriverCallbackCount() != before;

                if (keepRings)
                    logIpcLine ("IPCManager: Existing shared memory has an ACTIVE driver - skipping buffer clear to avoid corrupting audio");
            }

            if (! keepRings)
            {
                logIpcLine ("IPCManager: Opened existing shared memory - clearing stale data");
                std::memset (view, 0, IPCLayout::totalSize);
            }
        }

        header->structureVersion.store (IPCLayout::structureVersion, std::memory_order_relaxed);
        header->sampleRate.store (sampleRate, std::memory_order_relaxed);
        header->blockSize.store (blockSize, std::memory_order_relaxed);
        header->hwInputLatency.store (hwInputLatency, std::memory_order_relaxed);
        header->hwOutputLatency.store (hwOutputLatency, std::memory_order_relaxed);
        numInputChannels.store (numInputs, std::memory_order_release);
        numOutputChannels.store (numOutputs, std::memory_order_release);
        header->numInputChannels.store (numInputs, std::memory_order_release);
        header->numOutputChannels.store (numOutputs, std::memory_order_release);

        if (! keepRings)
            header->clearAllRings();

        header->zeroCounters();
        lateSwitchLook.store (header->loadLateSwitches(), std::memory_order_release);
        lostInputsSeen.store (header->outputRings[0].lostInputBlocks.load (std::memory_order_acquire), std::memory_order_release);
        initialized.store (true, std::memory_order_release);
        logIpcLine ("IPCManager: Shared memory initialized successfully");
        return true;
    }
    catch (const std::exception& e)
    {
        logIpcLine (std::string ("IPCManager: Exception during initialization: ") + e.what());
        return false;
    }
}

void IPCManager::setServerReady (bool ready)
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
        return;

    header->serverReady.store (ready ? 1 : 0, std::memory_order_release);
    logIpcLine (ready ? "IPCManager: Server ready flag set" : "IPCManager: Server ready flag cleared");
}

void IPCManager::setDeviceFormat (int sampleRate, int blockSize, int hwInputLatency, int hwOutputLatency)
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
        return;

    header->sampleRate.store (sampleRate, std::memory_order_release);
    header->blockSize.store (blockSize, std::memory_order_release);
    header->hwInputLatency.store (hwInputLatency, std::memory_order_release);
    header->hwOutputLatency.store (hwOutputLatency, std::memory_order_release);
    logIpcLine ("IPCManager: Device format updated - Sample Rate: " + std::to_string (sampleRate) + ", Block Size: "
             + std::to_string (blockSize) + ", Latencies: " + std::to_string (hwInputLatency) + " / "
             + std::to_string (hwOutputLatency) + " samples");
}

void IPCManager::setChannelCounts (int numInputs, int numOutputs)
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
    {
        logIpcLine ("IPCManager: Cannot set channel counts - not initialized");
        return;
    }

    auto const newInputs = clampCount (numInputs);
    auto const newOutputs = clampCount (numOutputs);
    auto const oldInputs = numInputChannels.load (std::memory_order_acquire);
    auto const oldOutputs = numOutputChannels.load (std::memory_order_acquire);

    logIpcLine ("IPCManager: Updating channel counts");
    logIpcLine ("  - Inputs: " + std::to_string (oldInputs) + " -> " + std::to_string (newInputs));
    logIpcLine ("  - Outputs: " + std::to_string (oldOutputs) + " -> " + std::to_string (newOutputs));

    // Rings coming into use are cleared before the count that exposes them
    // is published, so neither the audio thread nor the driver ever works on
    // a ring while it is being cleared.
    // A silent block a paused callback is passing may still be writing into
    // them under the count it read before the last change; one that starts
    // now reads the count below them.
    while (passingSilentBlock.load (std::memory_order_seq_cst))
        std::this_thread::yield();

    if (newInputs > oldInputs)
        clearRings (header->inputRings, oldInputs, newInputs);

    if (newOutputs > oldOutputs)
        clearRings (header->outputRings, oldOutputs, newOutputs);

    numInputChannels.store (newInputs, std::memory_order_release);
    numOutputChannels.store (newOutputs, std::memory_order_release);
    header->numInputChannels.store (newInputs, std::memory_order_release);
    header->numOutputChannels.store (newOutputs, std::memory_order_release);

    logIpcLine ("IPCManager: Channel counts updated successfully");
}

void IPCManager::shutdown()
{
    if (! initialized.load (std::memory_order_acquire))
        return;

    logDroppedReturnBlocks();
    logIpcLine ("IPCManager: Shutting down...");
    releaseMapping();
    header = nullptr;
    numInputChannels.store (0, std::memory_order_release);
    numOutputChannels.store (0, std::memory_order_release);
    initialized.store (false, std::memory_order_release);
    logIpcLine ("IPCManager: Shutdown complete");
}

void IPCManager::readDawReturns (float* const* destinations, int numChannels, int numSamples)
{
    auto const clearFrom = [&] (int first)
    {
        if (numSamples <= 0)
            return;

        for (int j = first; j < numChannels; ++j)
            std::memset (destinations[j], 0, sizeof (float) * static_cast<std::size_t> (numSamples));
    };

    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
    {
        clearFrom (0);
        return;
    }

    auto const rings = std::clamp (numOutputChannels.load (std::memory_order_acquire), 0, IPCLayout::maxChannels);
    auto const count = std::clamp (std::min (rings, numChannels), 0, IPCLayout::maxChannels);

    // A driver that tags its blocks gives each read the block of its own
    // moment, also its last ones after its stream ended; a driver that does
    // not is read by its switch count, from when it writes on.
    if (header->driverFollowsTags.load (std::memory_order_acquire) == 1 && ! returnsTagged)
    {
        taggedReturns.restart();
        returnsTagged = true;
    }

    if (returnsTagged && rings > 0 && numSamples > 0 && numSamples <= static_cast<int> (IPCLayout::ringCapacity))
    {
        // The moment this callback plays: the audio thread is the clock's writer.
        auto const read = taggedReturns.read (header->outputRings, rings, destinations, count, numSamples,
                                              header->blockSequence.load (std::memory_order_relaxed), discardedBlock.data());

        // Counted here, logged from the message thread: a log line would allocate.
        if (read.dropped > 0)
            droppedReturnBlocks.fetch_add (read.dropped, std::memory_order_relaxed);

        if (read.lost > 0)
            returnGaps.fetch_add (read.lost, std::memory_order_relaxed);

        if (read.untagged && header->driverFollowsTags.load (std::memory_order_acquire) == 0)
        {
            returnsTagged = false;
            untaggedFromHere = true;
        }

        clearFrom (count);
        return;
    }

    // The count is loaded before any ring: its switches are whole in all of
    // them. The switches the rings refused, after it: one counted already
    // may be among them.
    auto const switches = header->loadDriverCallbackCount();
    auto const refused = header->outputRings[0].refusedWrites.load (std::memory_order_acquire);

    // The tagged reads read the rings up to here.
    if (untaggedFromHere)
        returnReader.follow (switches, refused);

    untaggedFromHere = false;
    auto const dropped = returnReader.read (header->outputRings, destinations, count, numSamples, switches,
                                            (std::uint64_t)std::max (header->sampleRate.load (std::memory_order_relaxed), 0), refused);

    // Counted here, logged from the message thread: a log line would allocate.
    if (dropped > 0)
        droppedReturnBlocks.fetch_add (dropped, std::memory_order_relaxed);

    earlyReturnReads.store (returnReader.earlyReads, std::memory_order_relaxed);

    clearFrom (count);
}

void IPCManager::passSilentBlock (int numSamples)
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr || numSamples <= 0
        || numSamples > static_cast<int> (IPCLayout::ringCapacity))
        return;

    passingSilentBlock.store (true, std::memory_order_seq_cst);
    readDawReturns (discardDestinations.data(), numOutputChannels.load (std::memory_order_seq_cst), numSamples);
    writeDawSends (silentSources.data(), numInputChannels.load (std::memory_order_seq_cst), numSamples);
    passingSilentBlock.store (false, std::memory_order_release);
    incrementHeartbeat();
    incrementBlockSequence();
}

void IPCManager::passDeviceJump() noexcept
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
        return;

    auto const n = header->blockSize.load (std::memory_order_relaxed);
    auto const rate = static_cast<std::uint64_t> (std::max (header->sampleRate.load (std::memory_order_relaxed), 0));
    auto const count = std::clamp (numOutputChannels.load (std::memory_order_acquire), 0, IPCLayout::maxChannels);
    auto const switches = header->loadDriverCallbackCount();
    auto const refused = header->outputRings[0].refusedWrites.load (std::memory_order_acquire);

    // Every ring drops the same host blocks; one the driver is writing now
    // comes after the jump. A driver that tags its blocks has them dropped by
    // the next read, whose moment is after the jump.
    if (! returnsTagged)
    {
        auto const stale = returnReader.dropAll (header->outputRings, count, n, switches, refused);

        if (stale > 0)
            droppedReturnBlocks.fetch_add (stale, std::memory_order_relaxed);
    }

    // Published with this callback's own block, which wakes the drivers' workers.
    BlockSignal::jumpPast (*header, IPCLayout::catchUpLimit (rate, static_cast<std::uint64_t> (std::max (n, 0))));
}

std::uint64_t IPCManager::updateLateSwitches()
{
    // The look is loaded first (acquire): the byte loaded after it is the one
    // the audio thread saw or a later one, never an earlier.
    auto const look = lateSwitchLook.load (std::memory_order_acquire);

    // Those counted since the last block's look, as after a stream's last block.
    if (initialized.load (std::memory_order_acquire) && header != nullptr)
        return lateSwitchesAfter (look, header->loadLateSwitches());

    return look / 256;
}

void IPCManager::writeDawSends (const float* const* sources, int numChannels, int numSamples)
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr || numSamples <= 0)
        return;

    auto const count = std::clamp (numInputChannels.load (std::memory_order_acquire), 0, IPCLayout::maxChannels);

    // The block goes out with the next value of the clock; this thread is
    // its only writer.
    RingGroupWrite write (header->inputRings, count, numSamples, header->blockSequence.load (std::memory_order_relaxed) + 1,
                          header->driverReadsInStep.load (std::memory_order_acquire) == 1);

    for (int i = 0; i < count; ++i)
    {
        if (i < numChannels)
            write.write (i, sources[i]);
        else if (write.writesEveryRing() && numSamples <= static_cast<int> (silentBlock.size()))
            write.write (i, silentBlock.data()); // a driver that reads every ring must find this block in each
    }

    write.finish();
}

void IPCManager::incrementHeartbeat()
{
    if (initialized.load (std::memory_order_acquire) && header != nullptr)
        header->incrementHeartbeat();
}

void IPCManager::incrementBlockSequence()
{
    if (initialized.load (std::memory_order_acquire) && header != nullptr)
    {
        // This thread is the look's only writer.
        auto const now = header->loadLateSwitches();
        lookAtLostSends (now);
        lateSwitchLook.store (lateSwitchesAfter (lateSwitchLook.load (std::memory_order_relaxed), now) * 256 + now,
                              std::memory_order_release);
        blockSignal.publish (*header);
    }
}

void IPCManager::lookAtLostSends (std::uint8_t lateSwitchesNow) noexcept
{
    // A driver that counts the blocks its host lost tells them; one that does
    // not tells a late switch per wake that lost some. Its wakes also count a
    // late switch, which the lost blocks already stand for (a last wake's,
    // seen after the driver stopped, moved its count too).
    auto const lostNow = header->outputRings[0].lostInputBlocks.load (std::memory_order_acquire);
    auto const seen = lostInputsSeen.load (std::memory_order_relaxed);
    auto const told = lostNow >= seen ? lostNow - seen : lostNow; // a cleared ring counts from zero again
    auto const lateNow = static_cast<std::uint8_t> (lateSwitchesNow - static_cast<std::uint8_t> (lateSwitchLook.load (std::memory_order_relaxed)));
    auto const byLateSwitches = told == 0 && header->driverFollowsTags.load (std::memory_order_acquire) == 0 ? std::uint64_t{ lateNow } : 0;

    lostInputsSeen.store (lostNow, std::memory_order_relaxed);
    lostSendLook.store (lostSendLook.load (std::memory_order_relaxed) + told + byLateSwitches, std::memory_order_release);
}

std::uint64_t IPCManager::getLostSendBlocks() const noexcept
{
    // The look is loaded first (acquire): what the driver counted since is
    // added as after a stream's last block.
    auto const look = lostSendLook.load (std::memory_order_acquire);
    auto const seen = lostInputsSeen.load (std::memory_order_acquire);

    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
        return look;

    auto const lostNow = header->outputRings[0].lostInputBlocks.load (std::memory_order_acquire);
    return look + (lostNow >= seen ? lostNow - seen : 0);
}

std::uint64_t IPCManager::getLostReturnBlocks() const noexcept
{
    return earlyReturnReads.load (std::memory_order_relaxed) + returnGaps.load (std::memory_order_relaxed);
}

void IPCManager::logDroppedReturnBlocks()
{
    auto const total = droppedReturnBlocks.load (std::memory_order_relaxed);

    if (total == reportedReturnBlocks)
        return;

    logIpcLine ("IPCManager: a late driver switch left " + std::to_string (total - reportedReturnBlocks)
             + " surplus DAW Return block(s) - dropped to keep the reported latency (" + std::to_string (total)
             + " dropped since the block was opened)");
    reportedReturnBlocks = total;
}

bool IPCManager::updateDriverActive()
{
    logDroppedReturnBlocks();

    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
    {
        driverActive = false;
        return false;
    }

    auto const value = header->loadDriverCallbackCount();
    driverActive = value > lastDriverCallbackCount;
    lastDriverCallbackCount = value;
    return driverActive;
}

bool IPCManager::probeDriverActive()
{
    if (! initialized.load (std::memory_order_acquire) || header == nullptr)
        return false;

    auto const before = header->loadDriverCallbackCount();
    Sleep (100);
    return header->loadDriverCallbackCount() > before;
}

// The DAW Send road of the driver's worker: the look at the console's group
// of DAW Send rings, the walk that gives each switch its own console block,
// and the counts of the blocks the host lost on the way.

#include "driver/OkariAsioDriver.h"

#include "driver/WorkerLogLines.h"
#include "platform/Events.h"

#include <algorithm>
#include <bitset>

namespace
{
    // Looks at the DAW Send group while the console is writing a block into
    // it, before the worker waits a millisecond: a block's write takes a few
    // microseconds, unless the console's thread was put off in the middle.
    constexpr int halfWrittenLooks = 4096;
    constexpr DWORD halfWrittenWaitMs = 1;
} // namespace

void OkariAsioDriver::sayReadsInStep (IPCSharedMemory& block) noexcept
{
    if (block.driverReadsInStep.load (std::memory_order_relaxed) != 1)
        block.driverReadsInStep.store (1, std::memory_order_release);

    if (block.driverFollowsTags.load (std::memory_order_relaxed) != 1)
        block.driverFollowsTags.store (1, std::memory_order_release);
}

std::uint64_t OkariAsioDriver::takeRefusedConsoleBlocks() noexcept
{
    // The rings the host reads get every console block alike; the others
    // fill up unread and refuse for good. A channel named twice finds
    // nothing new the second time.
    auto const limit = readableInputRings();
    std::uint64_t refused = 0;

    for (auto const& record : bufferRecords)
    {
        auto const channel = record.channelNum;

        if (record.isInput != ASIOTrue || channel < 0 || channel >= limit)
            continue;

        auto& seen = seenRefusedWrites[static_cast<std::size_t> (channel)];
        auto const now = view->inputRings[channel].refusedWrites.load (std::memory_order_relaxed);

        // A ring the console cleared counts from zero again.
        refused = std::max (refused, now >= seen ? now - seen : now);
        seen = now;
    }

    return refused;
}

int OkariAsioDriver::sendGroupSize() const noexcept
{
    return std::clamp (view->numInputChannels.load (std::memory_order_acquire), 0, IPCLayout::maxChannels);
}

bool OkariAsioDriver::lookAtSendGroup (int count)
{
    for (;;)
    {
        for (int look = 0; look < halfWrittenLooks; ++look)
            if (sendLook.take (view->inputRings, count, sendPositions.data()))
                return true;

        // The console was put off in the middle of a block: the worker waits
        // for it to finish rather than hold the processor it may need.
        halfWrittenWaits.store (halfWrittenWaits.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

        if (! started.load() || WaitForSingleObject (stopEvent, halfWrittenWaitMs) == WAIT_OBJECT_0)
            return false;
    }
}

int OkariAsioDriver::sendGroupOf (int count) const noexcept
{
    // A console that notes the rings it wrote: a count that changed since
    // then counts from its next block on.
    return sendLook.streaks > 0 ? std::min (count, static_cast<int> (std::min<std::uint64_t> (sendLook.rings, IPCLayout::maxChannels)))
                                : count;
}

bool OkariAsioDriver::startSendWalk (std::uint64_t& last)
{
    auto const count = sendGroupSize();

    if (! lookAtSendGroup (count))
        return false;

    // The clock as of the look: every block it counts was written (or
    // refused) before it, so only the record's last block can be newer.
    last = view->loadBlockSequence();
    sendInStep = sendLook.kept;
    sendGroupCount = sendGroupOf (count);
    sendRefusedSeen = sendLook.refused;
    sendWritesSeen = sendLook.writes;

    if (sendInStep)
    {
        // Every ring to its position at the same block's end, but for a
        // block not published yet: its switch is this stream's first.
        auto const n = std::max (bufferSize.load(), 1);
        sendWalk.reset();
        sendWalk.begin (view->inputRings, sendGroupCount, sendLook, sendPositions.data(), last, last + 1, n);
        sendWalk.takeCounts();
    }
    else
    {
        auto const inputs = std::min (acceptedInputs.load(), IPCLayout::maxChannels);

        for (int i = 0; i < inputs; ++i)
            view->inputRings[i].skipToWritePosition();
    }

    // What full rings refused before this start is no loss of this stream.
    for (int i = 0; i < IPCLayout::maxChannels; ++i)
        seenRefusedWrites[(std::size_t)i] = view->inputRings[i].refusedWrites.load (std::memory_order_relaxed);

    return true;
}

bool OkariAsioDriver::takeSendGroupForWake (std::uint64_t current, std::uint64_t last, std::uint64_t& upTo, std::uint64_t& refused)
{
    // A console that started again wiped the block, and with it what this
    // stream said at its start.
    sayReadsInStep (*view);

    auto const count = sendGroupSize();

    if (! lookAtSendGroup (count))
        return false;

    sendInStep = sendLook.kept;
    upTo = current;
    refused = 0;

    if (! sendInStep)
        return true;

    sendGroupCount = sendGroupOf (count);

    // The wake's switches are for the blocks the look holds that were
    // published: the clock loaded after the look may count one more the
    // look holds, and the record may hold the next one, not yet published.
    // A record older than the clock (a device jump moved the clock, or a
    // console started again) counts as the clock's.
    auto const published = view->loadBlockSequence();

    if (sendLook.sequence >= current)
        upTo = std::min (sendLook.sequence, published);

    auto refusedNow = sendLook.refused;

    if (sendLook.sequence > upTo && sendLook.blockSamples == 0 && refusedNow > 0)
        --refusedNow;

    // A console that cleared the first ring (one that started again) counts
    // its refusals from zero, and its record's count from zero too: all it
    // refused since is this stream's loss, also where that outnumbers what
    // the rings had refused before.
    auto const cleared = sendLook.writes < sendWritesSeen || refusedNow < sendRefusedSeen;
    refused = cleared ? refusedNow : refusedNow - sendRefusedSeen;
    sendRefusedSeen = refusedNow;
    sendWritesSeen = sendLook.writes;

    // A clock that went back is a console that started again.
    if (upTo < last)
        sendWalk.restart();

    auto const n = std::max (bufferSize.load(), 1);
    sendWalk.begin (view->inputRings, sendGroupCount, sendLook, sendPositions.data(), upTo, upTo > last ? last + 1 : upTo, n);

    // A part block the host can never read that leaves no room for the
    // console's next (the console changed its block size while the host
    // streams at its own) would stop the rings for good.
    auto const held = sendWalk.held();

    if (! sendWalk.followsTags() && sendGroupCount > 0 && held > 0 && held < static_cast<std::uint64_t> (n)
        && view->inputRings[0].holdsStuckPartBlock (view->blockSize.load (std::memory_order_relaxed), n))
    {
        repeatedLines.partSends.count (static_cast<std::uint64_t> (sendGroupCount), held * static_cast<std::uint64_t> (sendGroupCount));
        sendWalk.dropHeld (view->inputRings);
    }

    return true;
}

void OkariAsioDriver::countSendWalk()
{
    auto const walked = sendWalk.takeCounts();

    if (walked.realignedSamples > 0)
        repeatedLines.sendsRealigned.count (walked.realignedSamples);

    if (walked.healedRings > 0)
        repeatedLines.sendsHealed.count (walked.healedRings);

    droppedBlocks += walked.droppedBlocks;
}

void OkariAsioDriver::addLostInputs (std::uint64_t blocks) noexcept
{
    // The console reads the count from the first DAW Return ring, which
    // only this stream writes while it streams.
    if (blocks == 0 || view == nullptr)
        return;

    lostInputs += blocks;

    auto& lost = view->outputRings[0].lostInputBlocks;
    lost.store (lost.load (std::memory_order_relaxed) + blocks, std::memory_order_release);
}

void OkariAsioDriver::countRefused (std::uint64_t steps, std::uint64_t refused)
{
    if (refused > 0)
    {
        addRefusedBlocks (refused);
        repeatedLines.mergedRefused.count (refused, steps);
    }
}

bool OkariAsioDriver::catchUpInputRings (std::uint64_t steps, std::uint64_t refused)
{
    auto const n = static_cast<std::uint64_t> (std::max (bufferSize.load(), 0));

    if (n == 0)
        return false;

    // This switch is due to read the block of the last step; the blocks of the
    // steps before it would stay behind as latency, so whole blocks go, never
    // part of one. A ring that holds fewer blocks than steps lacks some: a
    // full one refused the newer ones (they are lost), so its newest block is
    // the one read. Returns whether a ring the host reads holds a block.
    auto const limit = readableInputRings();
    std::bitset<IPCLayout::maxChannels> visited;
    std::uint64_t dropped = 0;
    bool anyBlock = false;

    for (auto const& record : bufferRecords)
    {
        auto const channel = record.channelNum;

        if (record.isInput != ASIOTrue || channel < 0 || channel >= limit || visited.test (static_cast<std::size_t> (channel)))
            continue;

        visited.set (static_cast<std::size_t> (channel));
        auto& ring = view->inputRings[channel];
        auto const written = ring.writePosition.load (std::memory_order_acquire);
        auto const read = ring.readPosition.load (std::memory_order_relaxed);
        auto const used = written - read;

        if (used > IPCLayout::ringCapacity)
            continue;

        auto const blocks = used / n;
        anyBlock = anyBlock || blocks > 0;

        if (blocks < 2 || steps < 2)
            continue;

        auto const surplus = std::min (steps, blocks) - 1;
        ring.readPosition.store (read + surplus * n, std::memory_order_release);
        dropped = std::max (dropped, surplus);
    }

    if (dropped > 0)
    {
        droppedBlocks += dropped;
        repeatedLines.merged.count (steps, dropped);
    }

    countRefused (steps, refused);
    return anyBlock;
}

int OkariAsioDriver::readableInputRings() const noexcept
{
    // The console's count may have shrunk since the host was told its own.
    return std::min ({ view->numInputChannels.load (std::memory_order_acquire), acceptedInputs.load(), IPCLayout::maxChannels });
}

void OkariAsioDriver::dropBlocksBeforeJump (std::uint64_t steps, std::uint64_t due)
{
    // A jump is longer than the input rings hold, so a full ring refused the
    // newest blocks and kept the oldest: none is due now, all go. The host
    // gets silence for this switch, unless the block of its own console
    // block came after the jump.
    auto const n = static_cast<std::uint64_t> (std::max (bufferSize.load(), 1));
    std::uint64_t stale = 0;

    if (sendInStep)
    {
        // Every ring drops the same published blocks; one the console is
        // writing now comes after the jump.
        stale = sendWalk.dropBefore (view->inputRings, due);
    }
    else
    {
        auto const limit = readableInputRings();

        // Counted on the rings the host reads; the others fill up unread.
        for (auto const& record : bufferRecords)
            if (record.isInput == ASIOTrue && record.channelNum >= 0 && record.channelNum < limit)
                stale = std::max (stale, view->inputRings[record.channelNum].wholeBlocks (static_cast<int> (n)));

        for (int i = 0; i < limit; ++i)
            view->inputRings[i].skipToWritePosition();

        droppedBlocks += stale;
    }

    WorkerLogLines::say (WorkerLogLines::jump, steps, stale, droppedBlocks + (sendInStep ? stale : 0));
}

void OkariAsioDriver::countCatchUp (std::uint64_t steps, std::uint64_t refused)
{
    // The blocks a full ring refused come as silence.
    addRefusedBlocks (refused);
    repeatedLines.lateSwitches.count (steps, refused);
}

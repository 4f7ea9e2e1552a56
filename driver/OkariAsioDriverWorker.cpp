// The worker thread's side of the driver: it follows the console's block
// clock and makes the host's buffer switches.

#include "driver/OkariAsioDriver.h"

#include "ipc/RingGroupWrite.h"
#include "logging/AsyncLogger.h"
#include "platform/Events.h"
#include "platform/Threads.h"

#include <algorithm>
#include <bitset>
#include <string>

namespace
{
    // The worker makes no text and allocates nothing for its lines: a literal
    // is copied as it is, and a line with numbers goes as a record that the
    // logger's own thread formats.
    void logLine (const char* text) noexcept
    {
        AsyncLogger::getInstance().log (text);
    }

    template <typename... Values>
    void logLine (AsyncLogger::Record::Format format, Values... values) noexcept
    {
        AsyncLogger::getInstance().logRecord ({ format, { static_cast<std::uint64_t> (values)... } });
    }

    // The records' lines, made on the logger's thread. A line of a kind that
    // can repeat (RepeatedLineThrottle) may stand for several occurrences:
    // its figures are their sums.

    std::string mergedLine (const std::uint64_t* v) // switches, steps, dropped, dropped in all
    {
        return "WorkerThread: " + (v[0] == 1 ? std::string ("a late switch") : std::to_string (v[0]) + " late switches") + " merged "
               + std::to_string (v[1]) + " console blocks" + (v[0] == 1 ? "" : " between them") + " - dropped " + std::to_string (v[2])
               + " surplus input block(s) to keep the reported latency (" + std::to_string (v[3]) + " dropped since the driver was created)";
    }

    std::string mergedRefusedLine (const std::uint64_t* v) // switches, refused, steps, refused in all
    {
        return "WorkerThread: the full input ring had refused " + std::to_string (v[1]) + " of the " + std::to_string (v[2]) + " console blocks that "
               + (v[0] == 1 ? std::string ("switch") : std::to_string (v[0]) + " switches") + " merged (" + std::to_string (v[3])
               + " lost since the driver was created)";
    }

    std::string jumpLine (const std::uint64_t* v) // steps, dropped, dropped in all
    {
        return "WorkerThread: a late switch came after " + std::to_string (v[0])
               + " console blocks, more than it makes up for - one switch; dropped " + std::to_string (v[1])
               + " input block(s) and the host's two blocks written before it, all for console blocks long past ("
               + std::to_string (v[2]) + " input blocks dropped since the driver was created)";
    }

    std::string catchUpLine (const std::uint64_t* v) // switches, steps, refused, refused in all
    {
        return "WorkerThread: " + (v[0] == 1 ? std::string ("a late switch") : std::to_string (v[0]) + " late switches") + " came after "
               + std::to_string (v[1]) + " console blocks" + (v[0] == 1 ? "" : " between them") + " - made their switches back to back"
               + (v[2] > 0 ? " (the full input ring had refused " + std::to_string (v[2]) + " of them; " + std::to_string (v[3])
                                 + " lost since the driver was created)"
                           : std::string());
    }

    std::string refusedReturnsLine (const std::uint64_t* v) // refused, refused in all
    {
        return "WorkerThread: the full return ring refused " + std::to_string (v[0]) + " of the host's blocks (" + std::to_string (v[1])
               + " lost since the driver was created)";
    }

    std::string partReturnLine (const std::uint64_t* v) // switches, part blocks, silence written
    {
        if (v[0] == 1 && v[1] == 1)
            return "WorkerThread: 1 DAW Return ring(s) held a part block the console could never read - completed it with "
                   + std::to_string (v[2]) + " samples of silence";

        return "WorkerThread: DAW Return rings held " + std::to_string (v[1]) + " part block(s) the console could never read in "
               + std::to_string (v[0]) + " switch(es) - completed them with " + std::to_string (v[2]) + " samples of silence";
    }

    std::string partSendLine (const std::uint64_t* v) // switches, part blocks, samples dropped
    {
        if (v[0] == 1 && v[1] == 1)
            return "WorkerThread: 1 DAW Send ring(s) held a part block of " + std::to_string (v[2])
                   + " samples the host could never read, with no room for the console's next block - dropped";

        return "WorkerThread: DAW Send rings held " + std::to_string (v[1])
               + " part block(s) the host could never read, with no room for the console's next block, in " + std::to_string (v[0])
               + " switch(es) - dropped them (" + std::to_string (v[2]) + " samples)";
    }

    std::string sendsRealignedLine (const std::uint64_t* v) // wakes, samples dropped
    {
        return "WorkerThread: the DAW Send rings held different amounts of the console's blocks " + std::to_string (v[0])
               + " time(s) - dropped " + std::to_string (v[1]) + " samples from the fuller ones so every channel holds the same block";
    }

    std::string sendsHealedLine (const std::uint64_t* v) // wakes, rings
    {
        return "WorkerThread: DAW Send rings were cleared under the stream or their positions went wrong " + std::to_string (v[0])
               + " time(s) (" + std::to_string (v[1])
               + " ring(s)) - the switches left of that wake gave silence, and the next took the rings up where they stood";
    }

    std::string blockSizeChangeLine (const std::uint64_t* v) // from, to (signed)
    {
        return "WorkerThread: the console's block size changed from " + std::to_string (static_cast<std::int64_t> (v[0])) + " to "
               + std::to_string (static_cast<std::int64_t> (v[1])) + " - asking the host for a reset";
    }

    std::string sampleRateChangeLine (const std::uint64_t* v) // from, to (signed)
    {
        return "WorkerThread: the console's sample rate changed from " + std::to_string (static_cast<std::int64_t> (v[0])) + " to "
               + std::to_string (static_cast<std::int64_t> (v[1])) + " - asking the host for a reset";
    }

    std::string dawCountsChangeLine (const std::uint64_t* v) // sends, returns the host was given, then the console's
    {
        return "WorkerThread: the console's DAW channel counts changed from " + std::to_string (v[0]) + "/" + std::to_string (v[1]) + " to "
               + std::to_string (v[2]) + "/" + std::to_string (v[3]) + " - asking the host for a reset";
    }

    constexpr ULONG timeInfoChangeFlags = kSampleRateChanged | kClockSourceChanged;

    constexpr int pollsPerServerCheck = 20000;
    constexpr DWORD pollIntervalMs = 1;

    // With the block signal the sequence is checked again only after this
    // long without one: a console that stopped.
    constexpr DWORD signalFallbackMs = 2;

    // A second of console blocks when the block holds no rate yet.
    constexpr std::uint64_t rateWhenUnknown = 48000;

    // Looks at the DAW Send group while the console is writing a block into
    // it, before the worker waits a millisecond: a block's write takes a few
    // microseconds, unless the console's thread was put off in the middle.
    constexpr int halfWrittenLooks = 4096;

    /** What a stream says of itself in the block while it runs; a console
        that started again wiped it. */
    void sayReadsInStep (IPCSharedMemory& block) noexcept
    {
        if (block.driverReadsInStep.load (std::memory_order_relaxed) != 1)
            block.driverReadsInStep.store (1, std::memory_order_release);

        if (block.driverFollowsTags.load (std::memory_order_relaxed) != 1)
            block.driverFollowsTags.store (1, std::memory_order_release);
    }

    /** The console's block size, at least 1. */
    std::uint64_t consoleBlockOf (const IPCSharedMemory& block) noexcept
    {
        return static_cast<std::uint64_t> (std::max (block.blockSize.load (std::memory_order_relaxed), 1));
    }

    /** The system timer at 1 ms for the scope. */
    struct TimerResolution
    {
        TimerResolution()
            : raised (timeBeginPeriod (pollIntervalMs) == TIMERR_NOERROR)
        {
        }
        ~TimerResolution()
        {
            if (raised)
                timeEndPeriod (pollIntervalMs);
        }

        bool const raised;
    };
} // namespace

void OkariAsioDriver::WorkerThread (OkariAsioDriver* driver)
{
    SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

    auto* const block = driver->view;
    auto last = block != nullptr ? block->loadBlockSequence() : 0;
    int switchesMade = 0;

    // A console that keeps the group record writes each DAW Send block into
    // every ring or none from its next block on; this stream reads them all
    // together, by their tags, writes its DAW Return blocks with theirs and
    // counts the DAW Send blocks the host lost. Said for as long as the
    // worker runs.
    struct ReadsInStep
    {
        IPCSharedMemory* const block;
        explicit ReadsInStep (IPCSharedMemory* b)
            : block (b)
        {
            if (block != nullptr)
                sayReadsInStep (*block);
        }
        ~ReadsInStep()
        {
            if (block != nullptr)
            {
                block->driverReadsInStep.store (0, std::memory_order_release);
                block->driverFollowsTags.store (0, std::memory_order_release);
            }
        }
    } const readsInStep{ block };

    if (block != nullptr)
    {
        // Whatever the console buffered before this start is stale for the host.
        if (! driver->startSendWalk (last))
            return;

        logLine ("WorkerThread: Input buffers synchronized to current write position");
    }

    // The DAW Return rings are the console's to drop from: what the last
    // stream left there is played first (see returnRingTakesThisStream).
    driver->returnRingsInStream.reset();
    driver->returnWaitLogged = false;
    driver->returnStreamWritten = false;

    // Each stream says its first line of each kind at once; what the kinds
    // hold back is said however the worker ends, so their counts add up.
    driver->repeatedLines = {};
    driver->streamBlocks = 0;

    struct RepeatedLinesSaidAtEnd
    {
        OkariAsioDriver& owner;
        ~RepeatedLinesSaidAtEnd() { owner.sayRepeatedLines (true); }
    } const sayHeldBackLines{ *driver };

    // The console's block signal wakes the worker; the block clock is polled
    // only as a fallback. Without a finer system timer a 1 ms wait lasts a
    // whole scheduler tick (up to ~15.6 ms on Windows), longer than a short
    // block, so the worker raises the timer resolution for as long as it runs.
    TimerResolution const fineTimer;
    auto const& signal = driver->blockSignal;

    while (driver->started.load())
    {
        if (driver->view == nullptr)
        {
            if (WaitForSingleObject (driver->stopEvent, pollIntervalMs) == WAIT_OBJECT_0)
                return;

            continue;
        }

        auto current = driver->view->loadBlockSequence();
        bool logged = false;
        int polls = 0;

        while (current == last)
        {
            if (! driver->started.load())
                break;

            if (signal.isOpen())
            {
                // A stop is seen at the latest one fallback wait later.
                if (WaitForSingleObject (driver->stopEvent, 0) == WAIT_OBJECT_0)
                    return;

                signal.waitForBlockAfter (*driver->view, last, signalFallbackMs);
            }
            else if (WaitForSingleObject (driver->stopEvent, pollIntervalMs) == WAIT_OBJECT_0)
            {
                // One wait paces the poll and ends the thread at once on stop.
                return;
            }

            current = driver->view->loadBlockSequence();
            driver->waitTurns.store (driver->waitTurns.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

            if (++polls >= pollsPerServerCheck)
            {
                polls = 0;

                if (! logged && ! driver->view->isServerReady())
                {
                    logLine ("WorkerThread: server not ready / appears shut down - pausing callbacks until it returns or the host stops the driver");
                    logged = true;
                }
            }
        }

        // Told to end while waiting (a restart clears `started` while
        // `running` is already set again): the console made no block, so
        // there is no switch to make.
        if (current == last)
            break;

        // The switches are made for the blocks the console published, as the
        // DAW Send rings hold them at one block's end.
        auto upTo = current;
        std::uint64_t groupRefused = 0;

        if (driver->running.load() && driver->view != nullptr && ! driver->takeSendGroupForWake (current, last, upTo, groupRefused))
            return;

        // A clock that went back is a console that started again: one switch.
        auto const steps = upTo > last ? upTo - last : 1;
        auto const firstDue = upTo > last ? last + 1 : upTo;
        last = upTo;

        if (driver->running.load() && driver->view != nullptr)
        {
            // One switch per console block keeps the host's timeline on the
            // console's clock: what it plays keeps its place against the
            // interface, as the latencies it was told say. A wake that came
            // late makes the switches it missed back to back, each with its
            // own block, or silence where a full ring refused it. A jump of
            // more than half a second (a console that stood still) gets one
            // switch, and what either side wrote before it is stale.
            auto const n = static_cast<std::uint64_t> (std::max (driver->bufferSize.load(), 1));
            auto const rate = static_cast<std::uint64_t> (std::max (driver->view->sampleRate.load (std::memory_order_relaxed), 0));
            auto const jumped = steps > IPCLayout::catchUpLimit (rate, n);
            auto const switches = jumped ? 1 : steps;

            // A repeating line is said about once a second of the console's
            // own blocks: no clock to ask, and the same in a test that runs
            // the console as fast as it can.
            driver->streamBlocks += steps;
            driver->blocksPerLine = std::max<std::uint64_t> ((rate > 0 ? rate : rateWhenUnknown) / consoleBlockOf (*driver->view), 1);

            // Counted where the wake lost blocks on the way to the host: a
            // late wake made up back to back delivers them all, and the
            // silence it left on the DAW Returns the console counts itself.
            // A block a full ring refused is counted by the wake whose
            // blocks it was among, wherever it fell against the wakes: the
            // ring may have been read on since, so its fill no longer shows
            // it. A console that keeps the group record counts each once.
            auto const inStep = driver->sendInStep;
            auto const refused = inStep ? groupRefused : driver->takeRefusedConsoleBlocks();
            auto const droppedBefore = driver->droppedBlocks;

            if (jumped)
            {
                driver->view->countLateSwitch();
                driver->addRefusedBlocks (refused);
                driver->dropBlocksBeforeJump (steps, upTo);
                // The host's halves hold blocks written for console blocks
                // long past: as at a start, the next two switches send none.
                switchesMade = 0;
            }
            else
            {
                if (switches > 1)
                    driver->countCatchUp (steps, refused);
                else if (inStep)
                    driver->countRefused (steps, refused);
                else
                    driver->catchUpInputRings (steps, refused);

                if (refused > 0)
                    driver->view->countLateSwitch();
            }

            driver->sayRepeatedLines (false);

            for (std::uint64_t k = 0; k < switches && driver->running.load(); ++k)
            {
                // The first two switches hand back halves the host has not
                // filled in this stream: sending them would only put silence
                // ahead of its first block, which the console may then find
                // in surplus and drop in its place.
                auto const index = (driver->bufferIndex.load() + 1) % 2;
                driver->bufferIndex.store (index);

                // The console block this switch is for: each gets the block
                // tagged with it, or silence where the rings refused it.
                auto const due = jumped ? upTo : firstDue + k;
                auto const inputRead = inStep ? driver->sendWalk.choose (driver->view->inputRings, due) == RingGroupReader::Choice::block
                                                    ? InputRead::groupBlock
                                                    : InputRead::groupSilence
                                              : InputRead::ringByRing;

                driver->processBlock (index, switchesMade >= 2, inputRead, due);
                switchesMade = std::min (switchesMade + 1, 2);
            }

            if (inStep)
                driver->countSendWalk();

            driver->addLostInputs (refused + driver->droppedBlocks - droppedBefore);
        }
    }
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

        if (! started.load() || WaitForSingleObject (stopEvent, pollIntervalMs) == WAIT_OBJECT_0)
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

    // A ring the console cleared counts from zero again.
    refused = refusedNow >= sendRefusedSeen ? refusedNow - sendRefusedSeen : refusedNow;
    sendRefusedSeen = refusedNow;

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

    logLine (jumpLine, steps, stale, droppedBlocks + (sendInStep ? stale : 0));
}

void OkariAsioDriver::countCatchUp (std::uint64_t steps, std::uint64_t refused)
{
    // The blocks a full ring refused come as silence.
    addRefusedBlocks (refused);
    repeatedLines.lateSwitches.count (steps, refused);
}

void OkariAsioDriver::sayRepeatedLines (bool all)
{
    auto const take = [this, all] (RepeatedLineThrottle& kind)
    { return all ? kind.takeAll() : kind.takeDue (streamBlocks, blocksPerLine); };

    if (auto const said = take (repeatedLines.lateSwitches))
        logLine (catchUpLine, said.times, said.first, said.second, refusedBlocks.load (std::memory_order_relaxed));

    if (auto const said = take (repeatedLines.merged))
        logLine (mergedLine, said.times, said.first, said.second, droppedBlocks);

    if (auto const said = take (repeatedLines.mergedRefused))
        logLine (mergedRefusedLine, said.times, said.first, said.second, refusedBlocks.load (std::memory_order_relaxed));

    // A host block the console's return ring had no room for is lost.
    if (auto const said = take (repeatedLines.refusedReturns))
        logLine (refusedReturnsLine, said.first, refusedReturnBlocks);

    if (auto const said = take (repeatedLines.partReturns))
        logLine (partReturnLine, said.times, said.first, said.second);

    if (auto const said = take (repeatedLines.partSends))
        logLine (partSendLine, said.times, said.first, said.second);

    if (auto const said = take (repeatedLines.sendsRealigned))
        logLine (sendsRealignedLine, said.times, said.first);

    if (auto const said = take (repeatedLines.sendsHealed))
        logLine (sendsHealedLine, said.times, said.first);
}

bool OkariAsioDriver::dawCountsAwaitReset() noexcept
{
    auto const inputs = view->numInputChannels.load (std::memory_order_acquire);
    auto const outputs = view->numOutputChannels.load (std::memory_order_acquire);

    if (inputs == acceptedInputs.load() && outputs == acceptedOutputs.load())
    {
        resetRequestedForInputs = -1;
        resetRequestedForOutputs = -1;
        return false;
    }

    // A console that is not ready may still be on its way to its counts: it
    // writes the ones it starts with before those of its session.
    if (! view->isServerReady() || (inputs == resetRequestedForInputs && outputs == resetRequestedForOutputs))
        return false;

    resetRequestedForInputs = inputs;
    resetRequestedForOutputs = outputs;
    return true;
}

bool OkariAsioDriver::sampleRateIsNewToHost (int rate) noexcept
{
    // A console that is not ready may be setting its block up afresh: the
    // rate it holds then is not yet the one it runs.
    if (rate <= 0 || rate == toldSampleRate || ! view->isServerReady())
        return false;

    toldSampleRate = rate;
    return true;
}

bool OkariAsioDriver::returnRingTakesThisStream (int channel, int consoleBlockSize, std::uint64_t& completed) noexcept
{
    if (returnRingsInStream[static_cast<std::size_t> (channel)])
        return true;

    // What the last stream left goes before this stream's first block, or
    // that block would come late by as much for as long as this stream runs
    // (the console's reads keep their place against the switches, not the
    // ring). A part block from a stream at another block size the console
    // could never read is completed with silence. Only the console drops
    // from the ring: until it has read the rest, the host's blocks wait.
    auto& ring = view->outputRings[channel];
    completed += ring.completeBlockWithSilence (consoleBlockSize);

    if (! ring.isEmpty())
        return false;

    returnRingsInStream[static_cast<std::size_t> (channel)] = true;
    return true;
}

void OkariAsioDriver::processBlock (int index, bool sendOutputs, InputRead inputRead, std::uint64_t due)
{
    if (! running.load() || view == nullptr)
        return;

    auto const n = bufferSize.load();
    auto const consoleBlockSize = view->blockSize.load (std::memory_order_relaxed);
    auto returnRefused = false;
    auto returnWaited = false;
    std::uint64_t partReturnRings = 0, silenceWritten = 0, partSendRings = 0, partSamplesDropped = 0;

    // Rings are chosen by the channel number the host asked for, so a host
    // that activates only some channels still gets the ones it named.
    auto const inLimit = inputRead == InputRead::ringByRing ? readableInputRings()
                                                            : std::min (sendWalk.rings(), std::min (acceptedInputs.load(), IPCLayout::maxChannels));
    auto const outLimit = std::min ({ view->numOutputChannels.load (std::memory_order_acquire), acceptedOutputs.load(), IPCLayout::maxChannels });

    for (auto& record : bufferRecords)
    {
        auto* const buffer = record.buffers[index].get();

        if (buffer == nullptr || record.isInput != ASIOTrue)
            continue;

        auto const channel = record.channelNum;

        if (channel < 0 || channel >= inLimit || inputRead == InputRead::groupSilence)
        {
            std::fill (buffer, buffer + n, 0.0f);
        }
        else if (inputRead == InputRead::groupBlock)
        {
            // Read in place: a channel named twice gets the same block twice.
            sendWalk.copy (view->inputRings, channel, buffer);
        }
        else if (! view->inputRings[channel].readForDriver (buffer, n))
        {
            // A part block the host can never read that leaves no room
            // for the console's next (the console changed its block size
            // while the host streams at its own) would stop the ring for
            // good.
            if (auto const dropped = view->inputRings[channel].dropStuckPartBlock (consoleBlockSize, n); dropped > 0)
            {
                ++partSendRings;
                partSamplesDropped += dropped;
            }
        }
    }

    // Every ring of the group moves on by the block, read by the host or not.
    // A ring the console cleared under the copy leaves this switch silent on
    // every channel, never a block on some and zeros on others.
    if (inputRead == InputRead::groupBlock && ! sendWalk.taken (view->inputRings))
        for (auto& record : bufferRecords)
            if (record.isInput == ASIOTrue && record.buffers[index] != nullptr)
                std::fill (record.buffers[index].get(), record.buffers[index].get() + n, 0.0f);

    // The DAW Return rings take the host's block all together or not at
    // all, so the console reads every channel of a host block in the same
    // callback: each ring below the count, from the first buffer naming it
    // or silence, tagged with this switch's console block.
    // What the last stream left is taken up from the first switch on, also
    // while the host's first halves are not sent yet.
    auto allInStream = true;

    for (int channel = 0; channel < outLimit; ++channel)
    {
        std::uint64_t completed = 0;
        allInStream = returnRingTakesThisStream (channel, consoleBlockSize, completed) && allInStream;

        if (completed > 0)
        {
            ++partReturnRings;
            silenceWritten += completed;
        }
    }

    if (sendOutputs && outLimit > 0)
    {
        returnSources.fill (silentBlock.data());

        for (auto it = bufferRecords.rbegin(); it != bufferRecords.rend(); ++it)
            if (it->isInput != ASIOTrue && it->buffers[index] != nullptr && it->channelNum >= 0 && it->channelNum < outLimit)
                returnSources[static_cast<std::size_t> (it->channelNum)] = it->buffers[index].get();

        if (! allInStream)
        {
            returnWaited = true;
        }
        else
        {
            RingGroupWrite write (view->outputRings, outLimit, n, due, true, ! returnStreamWritten);

            for (int channel = 0; channel < outLimit; ++channel)
                write.write (channel, returnSources[static_cast<std::size_t> (channel)]);

            if (write.finish())
            {
                returnStreamWritten = true;
            }
            else
            {
                // Refused on all of them, counted once on each (the first
                // ring's count is the console's).
                returnRefused = true;

                // Likewise a part block the console can never read that
                // leaves no room for the host's block.
                for (int channel = 0; channel < outLimit; ++channel)
                {
                    auto& ring = view->outputRings[channel];

                    if (ring.holdsStuckPartBlock (n, consoleBlockSize))
                        if (auto const completed = ring.completeBlockWithSilence (consoleBlockSize); completed > 0)
                        {
                            ++partReturnRings;
                            silenceWritten += completed;
                        }
                }
            }
        }
    }

    if (returnRefused)
    {
        ++refusedReturnBlocks;
        repeatedLines.refusedReturns.count (1);
    }

    if (partReturnRings > 0)
        repeatedLines.partReturns.count (partReturnRings, silenceWritten);

    if (partSendRings > 0)
        repeatedLines.partSends.count (partSendRings, partSamplesDropped);

    sayRepeatedLines (false);

    if (returnWaited && ! returnWaitLogged)
    {
        logLine ("WorkerThread: the DAW Return rings still hold what the last stream left - the host's blocks wait until the console has read it");
        returnWaitLogged = true;
    }

    view->incrementDriverCallbackCount();

    asioTime.timeInfo.samplePosition = asioSamplesFromUint64 (samplePosition.load());
    asioTime.timeInfo.systemTime = asioTimeStampFromUint64 (static_cast<std::uint64_t> (timeGetTime()) * 1000000ull);
    samplePosition.fetch_add (static_cast<std::uint64_t> (n));

    asioTime.timeInfo.flags = timeInfoValidFlags;
    auto const consoleRateHz = view->sampleRate.load (std::memory_order_relaxed);
    auto const consoleRate = static_cast<double> (consoleRateHz);

    if (consoleRate != asioTime.timeInfo.sampleRate)
    {
        asioTime.timeInfo.flags |= kSampleRateChanged;
        asioTime.timeInfo.sampleRate = consoleRate;
    }

    auto* const host = callbacks.load();
    auto const takesMessages = host != nullptr && host->asioMessage != nullptr;
    auto askReset = false;

    // The console's device now runs at another block size: the host must
    // build its buffers again, so it is asked once for a reset.
    if (consoleBlockSize != n && consoleBlockSize != resetRequestedFor && takesMessages)
    {
        resetRequestedFor = consoleBlockSize;
        logLine (blockSizeChangeLine, static_cast<std::int64_t> (lastConsoleBlockSize), static_cast<std::int64_t> (consoleBlockSize));
        askReset = true;
    }

    lastConsoleBlockSize = consoleBlockSize;

    // The console's device now runs at another sample rate: the time info's
    // flag reaches only a host that takes it, and a host that keeps rendering
    // at the rate it opened with plays everything at the wrong pitch. A host
    // that gave sampleRateDidChange is told each new rate; one that takes
    // messages is asked once for a reset while the rate differs from the one
    // it built its buffers at.
    if (host != nullptr && sampleRateIsNewToHost (consoleRateHz))
    {
        if (host->sampleRateDidChange != nullptr)
            host->sampleRateDidChange (consoleRate);

        if (toldSampleRate != hostSampleRate && takesMessages)
        {
            logLine (sampleRateChangeLine, static_cast<std::int64_t> (hostSampleRate), static_cast<std::int64_t> (toldSampleRate));
            askReset = true;
        }
    }

    // The console now runs other DAW channel counts than the host was given
    // (a session opened with other counts, the DAW Channels panel): a host
    // learns them only by opening the driver again, so it is asked once for a
    // reset too.
    if (takesMessages && dawCountsAwaitReset())
    {
        logLine (dawCountsChangeLine, acceptedInputs.load(), acceptedOutputs.load(), resetRequestedForInputs, resetRequestedForOutputs);
        askReset = true;
    }

    // One request in a switch is enough for all of them.
    if (askReset)
        host->asioMessage (kAsioResetRequest, 0, nullptr, nullptr);

    if (host != nullptr)
    {
        if (host->bufferSwitchTimeInfo != nullptr)
            host->bufferSwitchTimeInfo (&asioTime, index, ASIOFalse);
        else if (host->bufferSwitch != nullptr)
            host->bufferSwitch (index, ASIOFalse);
    }

    asioTime.timeInfo.flags &= ~timeInfoChangeFlags;
}

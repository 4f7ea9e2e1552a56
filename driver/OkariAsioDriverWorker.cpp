// The worker thread's side of the driver: it follows the console's block
// clock and makes the host's buffer switches.

#include "driver/OkariAsioDriver.h"

#include "driver/WorkerLogLines.h"
#include "ipc/RingGroupWrite.h"
#include "platform/Events.h"
#include "platform/Threads.h"

#include <algorithm>
#include <bitset>
#include <string>

namespace
{
    constexpr ULONG timeInfoChangeFlags = kSampleRateChanged | kClockSourceChanged;

    constexpr int pollsPerServerCheck = 20000;
    constexpr DWORD pollIntervalMs = 1;

    // With the block signal the sequence is checked again only after this
    // long without one: a console that stopped.
    constexpr DWORD signalFallbackMs = 2;

    // A second of console blocks when the block holds no rate yet.
    constexpr std::uint64_t rateWhenUnknown = 48000;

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

    // A stream stopped from inside its host's callback ends here, after its
    // last write: the next program may start at once. A worker that ends
    // for a restart or the driver's release leaves the claim to the host's
    // thread.
    struct ClaimGoesWithAStoppedStream
    {
        OkariAsioDriver& owner;
        ~ClaimGoesWithAStoppedStream()
        {
            if (! owner.running.load())
                owner.streamClaim.release();
        }
    } const claimGoes{ *driver };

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

        WorkerLogLines::say ("WorkerThread: Input buffers synchronized to current write position");
    }

    // The DAW Return rings are the console's to drop from: what the last
    // stream left there is played first (see DawReturnWriter).
    driver->returnWriter.startStream();
    driver->returnWaitLogged = false;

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
                    WorkerLogLines::say ("WorkerThread: server not ready / appears shut down - pausing callbacks until it returns or the host stops the driver");
                    logged = true;
                }
            }
        }

        // Told to end while waiting (a restart clears `started` while
        // `running` stays set): the console made no block, so there is no
        // switch to make.
        if (current == last)
            break;

        // The switches are made for the blocks the console published, as the
        // DAW Send rings hold them at one block's end.
        auto upTo = current;
        std::uint64_t groupRefused = 0;

        if (driver->running.load() && driver->view != nullptr && ! driver->takeSendGroupForWake (current, last, upTo, groupRefused))
            return;

        // A clock that went back is a console that started again: one switch.
        auto const startedAgain = upTo < last;
        auto const lastBefore = last;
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
                // A restart is said once the wake's switches show what the
                // host missed.
                if (startedAgain)
                    driver->addRefusedBlocks (refused);
                else if (switches > 1)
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

            auto const lost = refused + driver->droppedBlocks - droppedBefore;
            driver->addLostInputs (lost);

            if (startedAgain)
                WorkerLogLines::say (WorkerLogLines::consoleStartedAgain, lastBefore, upTo, lost, driver->lostInputs);
        }
    }
}

void OkariAsioDriver::sayRepeatedLines (bool all)
{
    auto const take = [this, all] (RepeatedLineThrottle& kind)
    { return all ? kind.takeAll() : kind.takeDue (streamBlocks, blocksPerLine); };

    if (auto const said = take (repeatedLines.lateSwitches))
        WorkerLogLines::say (WorkerLogLines::catchUp, said.times, said.first, said.second, refusedBlocks.load (std::memory_order_relaxed));

    if (auto const said = take (repeatedLines.merged))
        WorkerLogLines::say (WorkerLogLines::merged, said.times, said.first, said.second, droppedBlocks);

    if (auto const said = take (repeatedLines.mergedRefused))
        WorkerLogLines::say (WorkerLogLines::mergedRefused, said.times, said.first, said.second, refusedBlocks.load (std::memory_order_relaxed));

    // A host block the console's return ring had no room for is lost.
    if (auto const said = take (repeatedLines.refusedReturns))
        WorkerLogLines::say (WorkerLogLines::refusedReturns, said.first, refusedReturnBlocks);

    if (auto const said = take (repeatedLines.partReturns))
        WorkerLogLines::say (WorkerLogLines::partReturn, said.times, said.first, said.second);

    if (auto const said = take (repeatedLines.partSends))
        WorkerLogLines::say (WorkerLogLines::partSend, said.times, said.first, said.second);

    if (auto const said = take (repeatedLines.sendsRealigned))
        WorkerLogLines::say (WorkerLogLines::sendsRealigned, said.times, said.first);

    if (auto const said = take (repeatedLines.sendsHealed))
        WorkerLogLines::say (WorkerLogLines::sendsHealed, said.times, said.first);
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

void OkariAsioDriver::processBlock (int index, bool sendOutputs, InputRead inputRead, std::uint64_t due)
{
    if (! running.load() || view == nullptr)
        return;

    auto const n = bufferSize.load();
    auto const consoleBlockSize = view->blockSize.load (std::memory_order_relaxed);
    std::uint64_t partSendRings = 0, partSamplesDropped = 0;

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
    // all, each ring below the count from the first buffer naming it or
    // silence.
    if (sendOutputs && outLimit > 0)
    {
        returnSources.fill (silentBlock.data());

        for (auto it = bufferRecords.rbegin(); it != bufferRecords.rend(); ++it)
            if (it->isInput != ASIOTrue && it->buffers[index] != nullptr && it->channelNum >= 0 && it->channelNum < outLimit)
                returnSources[static_cast<std::size_t> (it->channelNum)] = it->buffers[index].get();
    }

    auto const returns = returnWriter.write (*view, outLimit, n, sendOutputs ? returnSources.data() : nullptr, due);

    if (returns.takenOver.unfinished)
        WorkerLogLines::say (WorkerLogLines::returnsTakenOver, returns.takenOver.marked ? 1 : 0, returns.takenOver.ringsWithBlock);

    if (returns.refused)
    {
        ++refusedReturnBlocks;
        repeatedLines.refusedReturns.count (1);
    }

    if (returns.partRings > 0)
        repeatedLines.partReturns.count (returns.partRings, returns.silenceWritten);

    if (partSendRings > 0)
        repeatedLines.partSends.count (partSendRings, partSamplesDropped);

    sayRepeatedLines (false);

    if (returns.waited && ! returnWaitLogged)
    {
        WorkerLogLines::say ("WorkerThread: the DAW Return rings still hold what the last stream left - the host's blocks wait until the console has read it");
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
        WorkerLogLines::say (WorkerLogLines::blockSizeChange, static_cast<std::int64_t> (lastConsoleBlockSize), static_cast<std::int64_t> (consoleBlockSize));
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
            WorkerLogLines::say (WorkerLogLines::sampleRateChange, static_cast<std::int64_t> (hostSampleRate), static_cast<std::int64_t> (toldSampleRate));
            askReset = true;
        }
    }

    // The console now runs other DAW channel counts than the host was given
    // (a session opened with other counts, the DAW Channels panel): a host
    // learns them only by opening the driver again, so it is asked once for a
    // reset too.
    if (takesMessages && dawCountsAwaitReset())
    {
        WorkerLogLines::say (WorkerLogLines::dawCountsChange, acceptedInputs.load(), acceptedOutputs.load(), resetRequestedForInputs, resetRequestedForOutputs);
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

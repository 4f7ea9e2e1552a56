#pragma once

#include "ipc/IPCSharedMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

/**
    The console's reads of the DAW Return rings, one callback's block from
    every ring it reads, decided once for all of them.

    The driver writes its block into each ring one after the other and only
    then counts the switch, so a read can fall between two of its ring
    writes. Deciding per ring from the fill level would then take one side of
    a stereo pair from one host block and the other side from the next. The
    count loaded before the rings says which switches are whole in every
    ring; the same number of blocks is read and dropped from each ring, so
    all channels of a read come from the same host block.

    The driver makes one switch per callback, so with both on the device's
    clock one whole switch is waiting at a read. A switch that came after the
    read it was due for leaves one more behind for good. Where reads found
    nothing while the driver kept pace and the switches then made them up,
    the blocks those reads were due for go at once: the read that finds them
    plays its own block, so a late switch costs one block of silence and the
    DAW's timing against the interface stays where it was. A console running
    ahead of the driver (no device clock) also finds more now and then, but
    drains it with the reads that find nothing. So any other surplus is
    dropped only while the driver keeps pace (see ConsoleReadPace) and when
    two reads in a row found it: all but the newest whole block, as many as
    both reads found.
*/
struct ConsoleReturnReader
{
    ConsoleReadPace pace;
    std::uint64_t switchesRead = 0; // the switch count the rings' read positions stand at
    std::uint64_t refusedSeen = 0; // the driver's count of switches its rings refused, as last loaded
    std::uint64_t refusedAhead = 0; // refused switches not yet matched to a counted switch
    std::uint64_t surplusAtLastRead = 0;
    std::uint64_t emptyReads = 0; // reads in a row that found no block since the driver last kept pace
    std::uint64_t silentReads = 0; // reads in a row that found no block since the DAW last switched
    bool switchedBeforeLastRead = false;
    bool heardAtLastRead = false; // a stream's start is no gap: its first block has not come yet
    std::uint64_t earlyReads = 0; // reads that came before the switch they were due for

    /** Counts the reads that found nothing while the DAW streamed once a
        block comes again: each was a gap heard in a running stream, whether
        the late switches came in a burst or one by one. Switches that bring
        no block (a stream starting) show the DAW was not streaming; a wait
        longer than the driver makes up for, or a DAW that stopped, counts
        nothing here (the driver counts a late switch that lost blocks).

        Returns how many late switches made up for reads that found nothing
        while the driver kept pace before: only those blocks the read drops
        at once. A driver that falls behind for good finds a block waiting
        at every read instead and keeps it. */
    std::uint64_t noteEarlyReads (std::uint64_t switchCount, std::uint64_t available, std::uint64_t whole,
                                  std::uint64_t catchUpLimit) noexcept
    {
        auto const switches = switchCount - pace.lastSwitchCount;
        std::uint64_t madeUpForPacedReads = 0;

        if (switches >= 2)
        {
            madeUpForPacedReads = std::min (emptyReads, switches - 1);
            emptyReads -= madeUpForPacedReads;
        }

        if (available == 0)
        {
            if ((pace.pacedReads > 0 && heardAtLastRead) || emptyReads > 0)
                ++emptyReads;

            if (switchedBeforeLastRead || silentReads > 0)
                ++silentReads;
        }
        else
        {
            if (whole > 0)
                earlyReads += silentReads;

            silentReads = 0;

            if (switches == 1)
                emptyReads = 0;
        }

        if (emptyReads > catchUpLimit)
            emptyReads = 0;

        if (silentReads > catchUpLimit)
            silentReads = 0;

        switchedBeforeLastRead = switches > 0;
        heardAtLastRead = whole > 0;
        return madeUpForPacedReads;
    }

    /** Matches the switches the driver's rings refused (its count on the
        first ring, loaded after the switch count) to counted switches: they
        brought no block and count as read. A refusal may be counted before
        its switch is; it waits for it. Returns the switches whose blocks the
        rings hold. */
    std::uint64_t unreadSwitches (std::uint64_t switchCount, std::uint64_t refused) noexcept
    {
        // A console start zeroes the count, and a cleared ring its refusals.
        if (switchCount < switchesRead)
        {
            switchesRead = switchCount;
            refusedAhead = 0;
        }

        refusedAhead += refused >= refusedSeen ? refused - refusedSeen : refused;
        refusedSeen = refused;

        auto const skipped = std::min (refusedAhead, switchCount - switchesRead);
        switchesRead += skipped;
        refusedAhead -= skipped;
        return switchCount - switchesRead;
    }

    /** Fills every destination with its ring's block or silence and returns
        the blocks dropped from each ring. Every ring that holds the blocks
        gives the same one: only blocks of counted switches that every ring
        the driver writes holds whole are read or dropped, never one the
        driver is still writing into some of them. */
    std::uint64_t read (IPCChannelRing* rings, float* const* destinations, int numRings, int n, std::uint64_t switchCount,
                        std::uint64_t sampleRate, std::uint64_t refused = 0) noexcept
    {
        auto const available = unreadSwitches (switchCount, refused);

        // Rings hold fewer blocks than switches when the driver wrote none
        // (no host channel on them) or a full ring refused some.
        std::uint64_t held = 0;

        for (int j = 0; j < numRings; ++j)
            held = std::max (held, rings[j].wholeBlocks (n));

        auto const whole = std::min (available, held);

        auto const madeUp = switchCount >= pace.lastSwitchCount
                                ? noteEarlyReads (switchCount, available, whole,
                                                  IPCLayout::catchUpLimit (sampleRate, static_cast<std::uint64_t> (std::max (n, 0))))
                                : 0;

        auto const paced = pace.update (switchCount);
        auto const surplus = whole > 1 ? whole - 1 : 0;
        auto const late = std::min (surplus, madeUp);
        auto const drop = late + (paced ? std::min (surplus - late, surplusAtLastRead) : 0);
        surplusAtLastRead = surplus - late;

        std::uint64_t dropped = 0;

        for (int j = 0; j < numRings; ++j)
        {
            if (whole > 0)
            {
                dropped = std::max (dropped, rings[j].dropOldestBlocksThenRead (destinations[j], n, drop));
            }
            else if (n > 0)
            {
                std::memset (destinations[j], 0, sizeof (float) * static_cast<std::size_t> (n));
            }
        }

        switchesRead = switchCount - (whole > 0 ? whole - drop - 1 : 0);
        return dropped;
    }

    /** Another reader read the rings up to `switchCount` switches (with
        `refused` of them refused): this one goes on from there, its count of
        early reads kept. */
    void follow (std::uint64_t switchCount, std::uint64_t refused) noexcept
    {
        auto const early = earlyReads;
        *this = ConsoleReturnReader();
        earlyReads = early;
        switchesRead = switchCount;
        refusedSeen = refused;
        pace.lastSwitchCount = switchCount;
    }

    /** Drops the blocks of every counted switch from every ring that holds
        them (a device jump: they are for positions long past); a block the
        driver is still writing stays. Returns the blocks dropped. */
    std::uint64_t dropAll (IPCChannelRing* rings, int numRings, int n, std::uint64_t switchCount, std::uint64_t refused) noexcept
    {
        auto const available = unreadSwitches (switchCount, refused);
        std::uint64_t dropped = 0;

        for (int j = 0; j < numRings && n > 0; ++j)
        {
            auto const blocks = std::min (available, rings[j].wholeBlocks (n));
            rings[j].advanceRead (blocks * static_cast<std::uint64_t> (n));
            dropped = std::max (dropped, blocks);
        }

        switchesRead = switchCount;
        return dropped;
    }
};

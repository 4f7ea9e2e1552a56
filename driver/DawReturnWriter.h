#pragma once

#include "ipc/IPCSharedMemory.h"
#include "ipc/RingGroupWrite.h"

#include <bitset>
#include <cstdint>

/**
    The driver's side of the DAW Return rings: each switch's host block goes
    into every ring below the count, tagged with the switch's console block,
    all together or not at all, so the console reads every channel of a host
    block in the same callback.

    A stream starts behind what the last one left: the console reads or
    drops that first, or the stream's blocks would come late by as much for
    as long as it runs. A last stream whose DAW ended inside a block's write
    left the group's count odd, so the console would never read again. A
    stream runs only while its driver holds the stream claim, which a live
    writer would hold, so a count it finds odd before its first write is a
    writer's that is gone: it takes the group over (RingGroupWrite::takeOver)
    before it writes.

    Worker thread only; nothing allocates, waits or locks.
*/
class DawReturnWriter
{
public:
    /** What one switch did besides writing the host's block. */
    struct Switch
    {
        bool refused = false;               // the rings had no room for the host's block
        bool waited = false;                // the rings still held the last stream's blocks
        std::uint64_t partRings = 0;        // part blocks completed with silence
        std::uint64_t silenceWritten = 0;   // their samples of silence
        RingGroupWrite::TakeOver takenOver; // a write the last stream left unfinished, taken over
    };

    /** A new stream: its first block waits for what the last one left. */
    void startStream() noexcept;

    /** The switch for console block `due`: rings 0..rings-1 take `sources`
        (a block of n samples each) or, while the host has sent nothing yet
        (`sources` null), only make room for the stream. The switch is
        counted in the block after this. */
    Switch write (IPCSharedMemory& block, int rings, int n, const float* const* sources, std::uint64_t due) noexcept;

private:
    bool ringTakesThisStream (IPCChannelRing& ring, int channel, int consoleBlockSize, Switch& result) noexcept;
    /** A part block the console could never read, completed with silence. */
    static void completePartBlock (IPCChannelRing& ring, int consoleBlockSize, Switch& result) noexcept;

    std::bitset<IPCLayout::maxChannels> ringsInStream;
    bool streamWritten = false; // a block of this stream went into the rings
};

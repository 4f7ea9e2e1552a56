#include "driver/DawReturnWriter.h"

void DawReturnWriter::startStream() noexcept
{
    ringsInStream.reset();
    streamWritten = false;
}

DawReturnWriter::Switch DawReturnWriter::write (IPCSharedMemory& block, int rings, int n, const float* const* sources,
                                                std::uint64_t due) noexcept
{
    Switch result;

    if (rings <= 0 || n <= 0)
        return result;

    // No other driver writes while this one holds the stream claim: a write
    // left unfinished before this stream's first is a dead writer's.
    if (! streamWritten)
        result.takenOver = RingGroupWrite::takeOver (block.outputRings);

    // What the last stream left is taken up from the first switch on, also
    // while the host's first halves are not sent yet.
    auto const consoleBlockSize = block.blockSize.load (std::memory_order_relaxed);
    auto allInStream = true;

    for (int channel = 0; channel < rings; ++channel)
        allInStream = ringTakesThisStream (block.outputRings[channel], channel, consoleBlockSize, result) && allInStream;

    if (sources == nullptr)
        return result;

    if (! allInStream)
    {
        result.waited = true;
        return result;
    }

    RingGroupWrite groupWrite (block.outputRings, rings, n, due, true, ! streamWritten);

    for (int channel = 0; channel < rings; ++channel)
        groupWrite.write (channel, sources[channel]);

    if (groupWrite.finish())
    {
        streamWritten = true;
        return result;
    }

    // Refused on all of them, counted once on each (the first ring's count
    // is the console's). Likewise a part block the console can never read
    // that leaves no room for the host's block.
    result.refused = true;

    for (int channel = 0; channel < rings; ++channel)
        if (block.outputRings[channel].holdsStuckPartBlock (n, consoleBlockSize))
            completePartBlock (block.outputRings[channel], consoleBlockSize, result);

    return result;
}

void DawReturnWriter::completePartBlock (IPCChannelRing& ring, int consoleBlockSize, Switch& result) noexcept
{
    if (auto const completed = ring.completeBlockWithSilence (consoleBlockSize); completed > 0)
    {
        ++result.partRings;
        result.silenceWritten += completed;
    }
}

bool DawReturnWriter::ringTakesThisStream (IPCChannelRing& ring, int channel, int consoleBlockSize, Switch& result) noexcept
{
    auto const index = static_cast<std::size_t> (channel);

    if (ringsInStream[index])
        return true;

    // What the last stream left goes before this stream's first block, or
    // that block would come late by as much for as long as this stream runs
    // (the console's reads keep their place against the switches, not the
    // ring). A part block from a stream at another block size the console
    // could never read is completed with silence. Only the console drops
    // from the ring: until it has read the rest, the host's blocks wait.
    completePartBlock (ring, consoleBlockSize, result);

    if (! ring.isEmpty())
        return false;

    ringsInStream[index] = true;
    return true;
}

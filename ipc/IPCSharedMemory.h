#pragma once

// The block shared between the console and every driver instance: a 64-byte
// header and 512 single-producer, single-consumer sample rings. The console
// and the driver library both compile this header, so it uses nothing but
// the standard library.
//
// "Input" rings carry console -> DAW audio (the console writes, the driver
// reads); "output" rings carry DAW -> console audio (the driver writes, the
// console reads). Ring i of a direction serves channel i of that direction.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace IPCLayout
{
    // Each ring has one reader and one writer, so one driver streams at a
    // time: it holds the claim on the block (NamedClaim on this name) from
    // its start to its stop.
    constexpr const char* mappingName = "Okari_SharedMemory_v2";
    constexpr std::uint32_t structureVersion = 2;
    constexpr int maxChannels = 256;
    constexpr std::uint64_t ringCapacity = 2048;
    constexpr std::uint64_t slotMask = ringCapacity - 1;
    constexpr std::size_t totalSize = 0x410040;
    // The streak starts a group's record holds: what a ring's last line has
    // room for beside its last two slots.
    constexpr int streakStartSlots = 7;

    static_assert ((ringCapacity & slotMask) == 0, "ring capacity must be a power of two so positions never need wrapping");

    /** The most console blocks of n frames that a driver's worker, woken
        late, makes up for with a switch each: what a ring holds, or half a
        second. A longer wait (a console that stood still) gets one switch. */
    constexpr std::uint64_t catchUpLimit (std::uint64_t sampleRate, std::uint64_t n)
    {
        return n == 0 ? 0 : std::max (ringCapacity / n, sampleRate / 2 / n);
    }
} // namespace IPCLayout

// Both processes see the same memory through their own mappings, so every
// shared field must be a plain lock-free value with no hidden state.
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
static_assert (std::atomic<std::int32_t>::is_always_lock_free);
static_assert (std::atomic<std::uint32_t>::is_always_lock_free);
static_assert (std::atomic<std::uint8_t>::is_always_lock_free);
static_assert (sizeof (std::atomic<std::uint64_t>) == 8 && alignof (std::atomic<std::uint64_t>) == 8);
static_assert (sizeof (std::atomic<std::int32_t>) == 4 && sizeof (std::atomic<std::uint8_t>) == 1);
static_assert (sizeof (float) == 4);

/**
    One mono ring of 2048 float slots. `writePosition` and `readPosition`
    count every sample ever written and read; the sample at position p lives in
    slot p & 0x7FF. Each position is stored only by its owner, after the
    samples it covers are in place (release), and loaded whole by the other
    side (acquire). The two positions sit on separate 64-byte lines.
    `refusedWrites` counts the blocks the writer dropped on a full ring: once
    the reader has read on, its positions no longer show them.

    The first ring of a direction also carries its writer's record of the
    group of rings it writes as one (see RingGroupWrite): `groupWrites` is
    odd while a block is going into the group, `groupSequence` is the block
    clock's value of the last block the group took or refused (its tag),
    `groupBlockSamples` what that block added to each ring (0: refused) and
    `groupRings` how many rings it went into. Where the tags of the blocks a
    ring holds stop following one another (a refused block, a jump of the
    clock, a new stream), the writer notes a streak start: `groupStreaks`
    counts them and `groupStreakStarts` holds the latest few (see
    StreakStart), so a reader knows the tag of every block it holds. A
    reader takes every ring's position as of one whole block by reading them
    between two equal, even values of `groupWrites`. Writers that predate the
    record, or its streaks, leave them zero. In every other ring the writer
    keeps in `groupWrites` its mark of the last group block it put there (see
    GroupWriteMark), for a writer that takes the group over.
*/
struct alignas (64) IPCChannelRing
{
    std::atomic<std::uint64_t> writePosition;
    std::atomic<std::uint64_t> refusedWrites; // stored by the writer only; a reader from before it sees zero padding
    std::atomic<std::uint64_t> groupWrites; // the rest of this line: stored by the writer only
    std::atomic<std::uint64_t> groupSequence;
    std::atomic<std::uint64_t> groupBlockSamples;
    std::atomic<std::uint64_t> groupStreaks;
    // The first DAW Return ring only, stored by the driver: the console's DAW
    // Send blocks its host did not get (refused by full rings, or dropped
    // unheard). Zero in every other ring.
    std::atomic<std::uint64_t> lostInputBlocks;
    std::atomic<std::uint64_t> groupRings;
    std::atomic<std::uint64_t> readPosition;
    float samples[IPCLayout::ringCapacity];
    // Beside the last slots, which only the writer stores: the writer's too.
    std::atomic<std::uint64_t> groupStreakStarts[IPCLayout::streakStartSlots];

    /** Writes one block of n samples. The whole block is dropped (never a
        part) when fewer than n slots are free or the positions are
        inconsistent; the writer never waits. Same rule for both sides. */
    bool write (const float* source, int n) noexcept
    {
        if (n <= 0)
            return false;

        auto const read = readPosition.load (std::memory_order_acquire);
        auto const written = writePosition.load (std::memory_order_relaxed);

        if (! fits (written - read, n))
        {
            countRefusal();
            return false;
        }

        copyIn (written, source, static_cast<std::uint64_t> (n));
        writePosition.store (written + static_cast<std::uint64_t> (n), std::memory_order_release);
        return true;
    }

    /** Whether a block of n samples fits whole. The reader only makes room,
        so a ring the writer found with room still has it when it writes. */
    bool hasRoomFor (int n) const noexcept
    {
        return fits (writePosition.load (std::memory_order_relaxed) - readPosition.load (std::memory_order_acquire), n);
    }

    /** Whether a block of n samples fits beside `used` samples; a fill level
        beyond the capacity leaves room for none. */
    static bool fits (std::uint64_t used, int n) noexcept
    {
        return n > 0 && used <= IPCLayout::ringCapacity && IPCLayout::ringCapacity - used >= static_cast<std::uint64_t> (n);
    }

    /** Whether this ring lets in a block that a group of rings takes all
        together or not at all: it has room, or its fill level is beyond the
        capacity (no write or read leaves it so), and then it refuses on its
        own and holds up none of the others. */
    bool letsGroupBlockIn (int n) const noexcept
    {
        return hasRoomFor (n)
               || writePosition.load (std::memory_order_relaxed) - readPosition.load (std::memory_order_acquire) > IPCLayout::ringCapacity;
    }

    /** A block the writer dropped, for the reader to learn of. Writer only. */
    void countRefusal() noexcept { refusedWrites.store (refusedWrites.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    /** A copy of n samples from `position` on, moving nothing; the caller
        knows they are there. */
    void peek (std::uint64_t position, float* destination, int n) const noexcept
    {
        copyOut (position, destination, static_cast<std::uint64_t> (n));
    }

    /** The reader's copy of n samples `offset` samples past its position,
        without moving it; the caller knows they are there. */
    void copyAhead (std::uint64_t offset, float* destination, int n) const noexcept
    {
        copyOut (readPosition.load (std::memory_order_relaxed) + offset, destination, static_cast<std::uint64_t> (n));
    }

    /** The reader moves on by `count` samples it read or drops. Reader only. */
    void advanceRead (std::uint64_t count) noexcept
    {
        readPosition.store (readPosition.load (std::memory_order_relaxed) + count, std::memory_order_release);
    }

    /** The console's read (DAW Return rings): fewer than n samples gives
        silence and keeps the position. A fill level above the capacity can
        only come from a faulty writer; replaying it would repeat stale audio
        forever, so it gives silence and the reader resynchronises. */
    bool readForConsole (float* destination, int n) noexcept
    {
        if (n <= 0)
            return false;

        auto const written = writePosition.load (std::memory_order_acquire);
        auto const read = readPosition.load (std::memory_order_relaxed);
        auto const used = static_cast<std::int64_t> (written - read);

        if (used > static_cast<std::int64_t> (IPCLayout::ringCapacity))
        {
            std::memset (destination, 0, sizeof (float) * static_cast<std::size_t> (n));
            readPosition.store (written, std::memory_order_release);
            return false;
        }

        if (used < n)
        {
            std::memset (destination, 0, sizeof (float) * static_cast<std::size_t> (n));
            return false;
        }

        copyOut (read, destination, static_cast<std::uint64_t> (n));
        readPosition.store (read + static_cast<std::uint64_t> (n), std::memory_order_release);
        return true;
    }

    /** The whole blocks of n samples the ring holds, 0 when the positions
        are inconsistent. */
    std::uint64_t wholeBlocks (int n) const noexcept
    {
        if (n <= 0)
            return 0;

        auto const used = writePosition.load (std::memory_order_acquire) - readPosition.load (std::memory_order_relaxed);
        return used <= IPCLayout::ringCapacity ? used / static_cast<std::uint64_t> (n) : 0;
    }

    /** The console's read of one callback's block from a DAW Return ring
        after dropping up to `blocks` of the oldest whole blocks; the newest
        whole block always stays for the read. Which blocks go is decided for
        all rings at once (see ConsoleReturnReader). Returns the blocks dropped. */
    std::uint64_t dropOldestBlocksThenRead (float* destination, int n, std::uint64_t blocks) noexcept
    {
        std::uint64_t dropped = 0;
        auto const held = wholeBlocks (n);

        if (blocks > 0 && held > 1)
        {
            dropped = std::min (blocks, held - 1);
            auto const read = readPosition.load (std::memory_order_relaxed);
            readPosition.store (read + dropped * static_cast<std::uint64_t> (n), std::memory_order_release);
        }

        readForConsole (destination, n);
        return dropped;
    }

    /** The driver's read (DAW Send rings): silence and no position change
        when the fill level is above the capacity or below n. */
    bool readForDriver (float* destination, int n) noexcept
    {
        if (n <= 0)
            return false;

        auto const written = writePosition.load (std::memory_order_acquire);
        auto const read = readPosition.load (std::memory_order_relaxed);
        auto const used = written - read;

        if (used > IPCLayout::ringCapacity || used < static_cast<std::uint64_t> (n))
        {
            std::memset (destination, 0, sizeof (float) * static_cast<std::size_t> (n));
            return false;
        }

        copyOut (read, destination, static_cast<std::uint64_t> (n));
        readPosition.store (read + static_cast<std::uint64_t> (n), std::memory_order_release);
        return true;
    }

    /** Drops whatever is buffered: the reader continues at the writer's
        position. Only the ring's reader calls this. */
    void skipToWritePosition() noexcept
    {
        readPosition.store (writePosition.load (std::memory_order_acquire), std::memory_order_release);
    }

    /** Whether the ring holds nothing. */
    bool isEmpty() const noexcept
    {
        return writePosition.load (std::memory_order_acquire) == readPosition.load (std::memory_order_acquire);
    }

    /** Whether neither side can ever move again: fewer samples than the
        reader's block and no room for the writer's. A part block left by a
        stream at another block size does this once a block is more than half
        the ring. */
    bool holdsStuckPartBlock (int writerBlock, int readerBlock) const noexcept
    {
        return isStuck (writePosition.load (std::memory_order_acquire) - readPosition.load (std::memory_order_acquire), writerBlock,
                        readerBlock);
    }

    /** The reader's way out of a part block it could never take: it is
        dropped. Returns the samples dropped. Only the ring's reader calls this. */
    std::uint64_t dropStuckPartBlock (int writerBlock, int readerBlock) noexcept
    {
        auto const written = writePosition.load (std::memory_order_acquire);
        auto const read = readPosition.load (std::memory_order_relaxed);

        if (! isStuck (written - read, writerBlock, readerBlock))
            return 0;

        readPosition.store (written, std::memory_order_release);
        return written - read;
    }

    /** The writer's way out of a part block the reader could never take:
        silence up to the reader's next whole block, where there is room for
        it. Returns the samples of silence written. Only the ring's writer
        calls this. */
    std::uint64_t completeBlockWithSilence (int readerBlock) noexcept
    {
        if (readerBlock <= 0)
            return 0;

        auto const read = readPosition.load (std::memory_order_acquire);
        auto const written = writePosition.load (std::memory_order_relaxed);
        auto const used = written - read;
        auto const block = static_cast<std::uint64_t> (readerBlock);

        if (used > IPCLayout::ringCapacity || used % block == 0)
            return 0;

        auto const missing = block - used % block;

        if (IPCLayout::ringCapacity - used < missing)
            return 0;

        auto const start = written & IPCLayout::slotMask;
        auto const first = std::min (missing, IPCLayout::ringCapacity - start);
        std::memset (samples + start, 0, sizeof (float) * first);
        std::memset (samples, 0, sizeof (float) * (missing - first));
        writePosition.store (written + missing, std::memory_order_release);
        return missing;
    }

    /** All slots to 0.0, both positions, the refusals and the group's record
        to 0. Meant for a ring neither side streams through (one not yet in
        use, or initialisation); a reader that still follows it (a driver in
        the middle of a late wake) finds the positions moved once it has
        copied, since they change before any slot does. */
    void clear() noexcept
    {
        writePosition.store (0, std::memory_order_relaxed);
        readPosition.store (0, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_seq_cst);
        std::memset (samples, 0, sizeof (samples));
        refusedWrites.store (0, std::memory_order_relaxed);
        groupWrites.store (0, std::memory_order_relaxed);
        groupSequence.store (0, std::memory_order_relaxed);
        groupBlockSamples.store (0, std::memory_order_relaxed);
        groupStreaks.store (0, std::memory_order_relaxed);
        lostInputBlocks.store (0, std::memory_order_relaxed);
        groupRings.store (0, std::memory_order_relaxed);

        for (auto& start : groupStreakStarts)
            start.store (0, std::memory_order_relaxed);

        writePosition.store (0, std::memory_order_release);
        readPosition.store (0, std::memory_order_release);
    }

private:
    static bool isStuck (std::uint64_t used, int writerBlock, int readerBlock) noexcept
    {
        return writerBlock > 0 && readerBlock > 0 && used <= IPCLayout::ringCapacity && used < static_cast<std::uint64_t> (readerBlock)
               && IPCLayout::ringCapacity - used < static_cast<std::uint64_t> (writerBlock);
    }

    void copyIn (std::uint64_t position, const float* source, std::uint64_t n) noexcept
    {
        auto const start = position & IPCLayout::slotMask;
        auto const first = n < IPCLayout::ringCapacity - start ? n : IPCLayout::ringCapacity - start;
        std::memcpy (samples + start, source, sizeof (float) * first);
        std::memcpy (samples, source + first, sizeof (float) * (n - first));
    }

    void copyOut (std::uint64_t position, float* destination, std::uint64_t n) const noexcept
    {
        auto const start = position & IPCLayout::slotMask;
        auto const first = n < IPCLayout::ringCapacity - start ? n : IPCLayout::ringCapacity - start;
        std::memcpy (destination, samples + start, sizeof (float) * first);
        std::memcpy (destination + first, samples, sizeof (float) * (n - first));
    }
};

/**
    The console's view of the driver's pace at its DAW Return reads: the
    driver keeps pace when it made exactly one switch between each of the
    last pacedReadsNeeded pairs of reads, as it does on the device's clock.
    One such pair is enough: a surplus no silent read explains is dropped
    only after two reads in a row found it, so it costs at most two blocks
    of latency.
*/
struct ConsoleReadPace
{
    static constexpr std::uint64_t pacedReadsNeeded = 1;

    std::uint64_t lastSwitchCount = 0;
    std::uint64_t pacedReads = 0;

    bool update (std::uint64_t switchCount) noexcept
    {
        pacedReads = switchCount - lastSwitchCount == 1 ? pacedReads + 1 : 0;
        lastSwitchCount = switchCount;
        return pacedReads >= pacedReadsNeeded;
    }
};

/**
    The whole mapped block. The configuration fields are 32-bit values
    written and read whole; a reader may see an old and a new field side by
    side and both sides tolerate that. The channel counts are published with
    release so that rings cleared before a count grows are seen cleared.
*/
struct IPCSharedMemory
{
    std::atomic<std::uint32_t> structureVersion;
    std::atomic<std::uint8_t> serverReady;
    std::atomic<std::uint8_t> lateSwitches; // wraps; drivers that predate it leave it 0
    // 1 while a driver streams that reads every DAW Send ring below the
    // console's count together, block for block: the console then writes
    // each block into all of them or none. Drivers that predate it leave it 0.
    std::atomic<std::uint8_t> driverReadsInStep;
    // 1 while a driver streams that reads the DAW Send blocks by their tags,
    // writes its DAW Return blocks with theirs, and counts the DAW Send
    // blocks its host lost in the first DAW Return ring's `lostInputBlocks`.
    // Drivers that predate it leave it 0.
    std::atomic<std::uint8_t> driverFollowsTags;
    std::atomic<std::int32_t> sampleRate;
    std::atomic<std::int32_t> blockSize;
    std::atomic<std::int32_t> numInputChannels;
    std::atomic<std::int32_t> numOutputChannels;
    std::atomic<std::int32_t> hwInputLatency;
    std::atomic<std::int32_t> hwOutputLatency;
    std::atomic<std::int32_t> driverInputChannels;
    std::atomic<std::int32_t> driverOutputChannels;
    std::atomic<std::uint64_t> consoleHeartbeat;
    std::atomic<std::uint64_t> driverCallbackCount;
    std::atomic<std::uint64_t> blockSequence;

    IPCChannelRing inputRings[IPCLayout::maxChannels];
    IPCChannelRing outputRings[IPCLayout::maxChannels];

    void clearAllRings() noexcept
    {
        for (auto& ring : inputRings)
            ring.clear();

        for (auto& ring : outputRings)
            ring.clear();
    }

    void zeroCounters() noexcept
    {
        consoleHeartbeat.store (0, std::memory_order_relaxed);
        driverCallbackCount.store (0, std::memory_order_relaxed);
        blockSequence.store (0, std::memory_order_release);
    }

    /** The console is the heartbeat's only writer: a plain load and store. */
    void incrementHeartbeat() noexcept
    {
        consoleHeartbeat.store (consoleHeartbeat.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    /** After the console's DAW Send blocks are in the rings; the driver's
        acquire load of the sequence then sees them. */
    void incrementBlockSequence() noexcept { blockSequence.fetch_add (1, std::memory_order_acq_rel); }

    /** A driver's late wake that lost blocks on the way to its host (a full
        input ring refused them, or it came past what the driver makes up
        for): the console counts the change (modulo 256) as a dropout. At
        most once per wake: the console looks before each block it
        publishes, so the byte never turns a whole round between two looks. */
    void countLateSwitch() noexcept { lateSwitches.fetch_add (1, std::memory_order_relaxed); }
    std::uint8_t loadLateSwitches() const noexcept { return lateSwitches.load (std::memory_order_relaxed); }

    /** After the driver's DAW Return blocks are in the rings. */
    void incrementDriverCallbackCount() noexcept { driverCallbackCount.fetch_add (1, std::memory_order_acq_rel); }

    std::uint64_t loadBlockSequence() const noexcept { return blockSequence.load (std::memory_order_acquire); }
    std::uint64_t loadDriverCallbackCount() const noexcept { return driverCallbackCount.load (std::memory_order_acquire); }
    bool isServerReady() const noexcept { return serverReady.load (std::memory_order_acquire) == 1; }
};

// The byte layout is an external interface: a driver built from another
// revision of this tree must find every field where it expects it.
static_assert (std::is_standard_layout_v<IPCChannelRing>);
static_assert (std::is_standard_layout_v<IPCSharedMemory>);
static_assert (offsetof (IPCChannelRing, writePosition) == 0);
static_assert (offsetof (IPCChannelRing, refusedWrites) == 8);
static_assert (offsetof (IPCChannelRing, groupWrites) == 16);
static_assert (offsetof (IPCChannelRing, groupSequence) == 24);
static_assert (offsetof (IPCChannelRing, groupBlockSamples) == 32);
static_assert (offsetof (IPCChannelRing, groupStreaks) == 40);
static_assert (offsetof (IPCChannelRing, lostInputBlocks) == 48);
static_assert (offsetof (IPCChannelRing, groupRings) == 56);
static_assert (offsetof (IPCChannelRing, readPosition) == 64);
static_assert (offsetof (IPCChannelRing, samples) == 72);
static_assert (offsetof (IPCChannelRing, groupStreakStarts) == 8264);
static_assert (sizeof (IPCChannelRing) == 8320 && alignof (IPCChannelRing) == 64);

static_assert (offsetof (IPCSharedMemory, structureVersion) == 0);
static_assert (offsetof (IPCSharedMemory, serverReady) == 4);
static_assert (offsetof (IPCSharedMemory, lateSwitches) == 5);
static_assert (offsetof (IPCSharedMemory, driverReadsInStep) == 6);
static_assert (offsetof (IPCSharedMemory, driverFollowsTags) == 7);
static_assert (offsetof (IPCSharedMemory, sampleRate) == 8);
static_assert (offsetof (IPCSharedMemory, blockSize) == 12);
static_assert (offsetof (IPCSharedMemory, numInputChannels) == 16);
static_assert (offsetof (IPCSharedMemory, numOutputChannels) == 20);
static_assert (offsetof (IPCSharedMemory, hwInputLatency) == 24);
static_assert (offsetof (IPCSharedMemory, hwOutputLatency) == 28);
static_assert (offsetof (IPCSharedMemory, driverInputChannels) == 32);
static_assert (offsetof (IPCSharedMemory, driverOutputChannels) == 36);
static_assert (offsetof (IPCSharedMemory, consoleHeartbeat) == 40);
static_assert (offsetof (IPCSharedMemory, driverCallbackCount) == 48);
static_assert (offsetof (IPCSharedMemory, blockSequence) == 56);
static_assert (offsetof (IPCSharedMemory, inputRings) == 0x40);
static_assert (offsetof (IPCSharedMemory, outputRings) == 0x208040);
static_assert (sizeof (IPCSharedMemory) == IPCLayout::totalSize);
static_assert (IPCLayout::totalSize == 64 + 2 * IPCLayout::maxChannels * sizeof (IPCChannelRing));

#pragma once

#include <cstdint>

/**
    The marks a group write (RingGroupWrite) leaves while its block goes into
    the rings, so that a writer taking the group over after the last one died
    inside a write (its process ended between the start and the finish) knows
    which rings the unfinished block reached and what the record held before.

    On the first ring the mark stands in `groupBlockSamples` from the start of
    the write to its finish, while the write count is odd and no reader looks
    at the record: a flag bit, the ring's write position before the block (low
    32 bits), the block's samples and the record's samples before it (12 bits
    each). Every other ring holds in its `groupWrites` (which only the first
    ring uses for the count) the low 32 bits of the first ring's odd count and
    of the write position the block ends at in that ring, stored before the
    ring is written: a ring whose mark is this write's and whose write
    position is that end took the block.
*/
struct GroupWriteMark
{
    std::uint64_t positionBefore = 0;  // the first ring's write position before the block
    std::uint64_t samples = 0;         // the block's samples
    std::uint64_t previousSamples = 0; // the record's `groupBlockSamples` before the write

    static constexpr std::uint64_t flag = std::uint64_t{ 1 } << 63;

    static std::uint64_t pack (std::uint64_t positionBefore, std::uint64_t samples, std::uint64_t previousSamples) noexcept
    {
        return flag | (positionBefore & low32) | ((samples & mask12) << 32) | ((previousSamples & mask12) << 44);
    }

    static bool isMark (std::uint64_t word) noexcept { return (word & flag) != 0; }

    /** The first ring's mark, its position taken back as the latest one at
        or before the ring's write position now. */
    static GroupWriteMark unpack (std::uint64_t word, std::uint64_t writePosition) noexcept
    {
        GroupWriteMark mark;
        mark.positionBefore = writePosition - ((writePosition - word) & low32);
        mark.samples = (word >> 32) & mask12;
        mark.previousSamples = (word >> 44) & mask12;
        return mark;
    }

    /** Another ring's mark: the write it belongs to and where the block ends. */
    static std::uint64_t ringMark (std::uint64_t oddWrites, std::uint64_t endPosition) noexcept
    {
        return ((oddWrites & low32) << 32) | (endPosition & low32);
    }

    /** Whether a ring that holds `mark` took the block of the write whose
        count is `oddWrites`, now that it stands at `writePosition`. */
    static bool ringTookBlock (std::uint64_t mark, std::uint64_t oddWrites, std::uint64_t writePosition) noexcept
    {
        return (mark >> 32) == (oddWrites & low32) && (mark & low32) == (writePosition & low32);
    }

private:
    static constexpr std::uint64_t low32 = 0xFFFFFFFFu;
    static constexpr std::uint64_t mask12 = 0xFFFu;
};

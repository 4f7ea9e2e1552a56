#pragma once

#include <cstdint>

/**
    Where a streak begins in a group of rings: a run of blocks whose tags (the
    block clock's values they belong to) follow one another. Packed in one
    64-bit word of the group's record: the first ring's position of the
    streak's first block (low 32 bits), the samples of each of its blocks (12
    bits), whether it is a stream's first block (1 bit) and its tag (19 bits).

    A reader only ever needs the starts still ahead of it: they lie within a
    ring's capacity of the write position and within a catch-up's blocks of
    the record's last tag, so both are taken back relative to those.
*/
struct StreakStart
{
    std::uint64_t position = 0;
    std::uint64_t tag = 0;
    std::uint64_t samples = 0; // 0: the slot holds no start
    bool streamStart = false;

    static constexpr std::uint64_t positionBits = 32;
    static constexpr std::uint64_t samplesBits = 12;
    static constexpr std::uint64_t tagBits = 19;

    static std::uint64_t pack (std::uint64_t position, std::uint64_t tag, std::uint64_t samples, bool streamStart) noexcept
    {
        return (position & mask (positionBits)) | ((samples & mask (samplesBits)) << positionBits)
               | (static_cast<std::uint64_t> (streamStart ? 1 : 0) << (positionBits + samplesBits))
               | ((tag & mask (tagBits)) << (positionBits + samplesBits + 1));
    }

    /** The start a word holds, its position and tag taken back as the
        latest ones at or before the first ring's write position and the
        record's last tag. */
    static StreakStart unpack (std::uint64_t word, std::uint64_t writePosition, std::uint64_t lastTag) noexcept
    {
        StreakStart start;
        start.samples = (word >> positionBits) & mask (samplesBits);
        start.streamStart = ((word >> (positionBits + samplesBits)) & 1) != 0;
        start.position = writePosition - ((writePosition - word) & mask (positionBits));
        start.tag = lastTag - ((lastTag - (word >> (positionBits + samplesBits + 1))) & mask (tagBits));
        return start;
    }

private:
    static constexpr std::uint64_t mask (std::uint64_t bits) noexcept { return (std::uint64_t{ 1 } << bits) - 1; }

    static_assert (positionBits + samplesBits + 1 + tagBits == 64);
};

/*
 * Keeps two lists of preallocated float buffers, each paired by index with an array of atomic
 * flags. Setup discards what was there, sizes both lists and marks each entry free. Borrowing
 * scans the stereo flags from index 0 and claims the first one it can flip; returning finds the
 * buffer by its address and flips the flag back. Setup, clearing and swapping change the lists
 * without synchronisation, so they must not overlap borrowing or returning.
 */
#include "engine/ScratchBufferPool.h"

#include "model/SessionConfig.h"

#include <algorithm>
#include <utility>

namespace
{
    // A negative count becomes 0, which gives a zero-length array rather than a huge size after
    // the cast.
    std::unique_ptr<float[]> makeZeroedBuffer (int numFloats)
    {
        // The value-initialising form fills the floats with zeros.
        return std::unique_ptr<float[]> (new float[static_cast<std::size_t> (std::max (numFloats, 0))]());
    }
} // namespace

ScratchBufferPool::~ScratchBufferPool()
{
    clear();
}

int ScratchBufferPool::stereoBuffersFor (std::size_t mixers) noexcept
{
    // Every mixer of a block holds its bus buffer to the block's end.
    return static_cast<int> (std::max<std::size_t> (mixers, minStereoBuffers));
}

int ScratchBufferPool::stereoBuffersFor (const Okari::SessionConfig& session) noexcept
{
    // Null entries don't count: 20 entries with 3 null need 17 buffers, while an empty session
    // still gets 16.
    return stereoBuffersFor ((std::size_t)std::count_if (session.mixers.begin(), session.mixers.end(), [] (auto const& mixer)
                                                         { return mixer != nullptr; }));
}

void ScratchBufferPool::initialize (int newBlockSize, int numStereo)
{
    clear();
    auto const numStereoBuffers = static_cast<std::size_t> (std::max (numStereo, static_cast<int> (minStereoBuffers)));
    blockSize = newBlockSize;

    monoBuffers.resize (numMonoBuffers);
    // The array form without parentheses may leave the flags unset, so the loop stores 1 in each
    // before use.
    monoFree.reset (new std::atomic<std::uint8_t>[numMonoBuffers]);

    for (std::size_t i = 0; i < monoBuffers.size(); ++i)
    {
        monoFree[i].store (1);
        monoBuffers[i] = makeZeroedBuffer (blockSize);
    }

    stereoBuffers.resize (numStereoBuffers);
    stereoFree.reset (new std::atomic<std::uint8_t>[numStereoBuffers]);

    for (std::size_t i = 0; i < stereoBuffers.size(); ++i)
    {
        stereoFree[i].store (1);
        stereoBuffers[i] = makeZeroedBuffer (2 * blockSize);
    }
}

void ScratchBufferPool::swap (ScratchBufferPool& other) noexcept
{
    using std::swap;
    swap (monoBuffers, other.monoBuffers);
    swap (stereoBuffers, other.stereoBuffers);
    // Flags move with their buffers, so index i still describes buffer i; only pointers change
    // hands, as atomics can't be moved.
    swap (monoFree, other.monoFree);
    swap (stereoFree, other.stereoFree);
    swap (blockSize, other.blockSize);
}

void ScratchBufferPool::clear()
{
    monoBuffers.clear();
    monoFree.reset();
    stereoBuffers.clear();
    stereoFree.reset();
    blockSize = 0;
}

bool ScratchBufferPool::exchangeFlag (std::atomic<std::uint8_t>& flag, std::uint8_t from, std::uint8_t to) noexcept
{
    auto expected = from;
    // The acquire half lets a new borrower see the writes made before the previous release of this
    // buffer.
    return flag.compare_exchange_strong (expected, to, std::memory_order_acq_rel, std::memory_order_relaxed);
}

float* ScratchBufferPool::acquireStereo() noexcept
{
    for (std::size_t i = 0; i < stereoBuffers.size(); ++i)
        if (exchangeFlag (stereoFree[i], 1, 0))
            return stereoBuffers[i].get();

    return nullptr;
}

void ScratchBufferPool::release (const void* buffer) noexcept
{
    if (buffer == nullptr)
        return;

    // Every block gives its buses back, so the stereo buffers are searched
    // first; no buffer is in both lists.
    for (std::size_t i = 0; i < stereoBuffers.size(); ++i)
    {
        if (stereoBuffers[i].get() == buffer)
        {
            // On a second return the flag is already 1, so the exchange fails and changes nothing.
            exchangeFlag (stereoFree[i], 0, 1);
            return;
        }
    }

    for (std::size_t i = 0; i < monoBuffers.size(); ++i)
    {
        if (monoBuffers[i].get() == buffer)
        {
            exchangeFlag (monoFree[i], 0, 1);
            return;
        }
    }
}

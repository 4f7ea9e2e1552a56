#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

namespace Okari { struct SessionConfig; }

/**
    Working memory the audio thread borrows without allocating or locking:
    32 mono buffers of blockSize floats and at least 16 interleaved stereo
    buffers of 2 × blockSize floats (one per mixer a block mixes), all
    allocated zeroed before audio runs. Only the stereo buffers are lent out;
    each buffer is claimed and returned by a compare-exchange of its own
    one-byte flag (1 free, 0 lent out), so two threads can never both take or
    both return the same buffer.

    The pool never clears a buffer after allocating it: the borrower clears
    what it uses.

    initialize and clear run on the message thread while audio does not run.
    A pool with more buffers is made beside the one in use and swapped in by
    the audio thread at a block's start, when nothing is lent out.
*/
class ScratchBufferPool
{
public:
    static constexpr int numMonoBuffers = 32;
    static constexpr int minStereoBuffers = 16;

    ScratchBufferPool() = default;
    ~ScratchBufferPool();

    /** The stereo buffers a snapshot of that many mixers borrows in a block. */
    static int stereoBuffersFor (std::size_t mixers) noexcept;

    /** The same for the session's mixers. */
    static int stereoBuffersFor (const Okari::SessionConfig& session) noexcept;

    /** Message thread, while audio does not run. Starts from nothing, so a
        second call frees the old buffers first. Makes numStereo stereo
        buffers, at least minStereoBuffers. Throws std::bad_alloc. */
    void initialize (int blockSize, int numStereo = minStereoBuffers);

    /** Message thread, while audio does not run. */
    void clear();

    /** Exchanges every buffer, flag and the block size with other. Never
        allocates; whoever calls it keeps every other user of both pools out
        and has nothing of either lent out. */
    void swap (ScratchBufferPool& other) noexcept;

    /** The lowest-index free stereo buffer, or null when all are lent out or
        the pool is empty. Lock-free; never allocates. */
    float* acquireStereo() noexcept;

    /** Returns a buffer. Null, a buffer that is already free and a pointer the
        pool does not own are ignored. Lock-free; never allocates. */
    void release (const void* buffer) noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getNumStereoBuffers() const noexcept { return static_cast<int> (stereoBuffers.size()); }
    int getNumMonoBuffers() const noexcept { return static_cast<int> (monoBuffers.size()); }

private:
    using Flags = std::unique_ptr<std::atomic<std::uint8_t>[]>;

    static bool exchangeFlag (std::atomic<std::uint8_t>& flag, std::uint8_t from, std::uint8_t to) noexcept;

    std::vector<std::unique_ptr<float[]>> monoBuffers;
    std::vector<std::unique_ptr<float[]>> stereoBuffers;
    Flags monoFree;
    Flags stereoFree;
    int blockSize = 0;

    static_assert (std::atomic<std::uint8_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScratchBufferPool)
};

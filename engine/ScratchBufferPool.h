#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

/**
    Working memory the audio thread borrows without allocating or locking:
    32 mono buffers of blockSize floats and 16 interleaved stereo buffers of
    2 × blockSize floats, all allocated zeroed before audio runs. Only the
    stereo buffers are lent out; each buffer is claimed and returned by a
    compare-exchange of its own one-byte flag (1 free, 0 lent out), so two
    threads can never both take or both return the same buffer.

    The pool never clears a buffer after allocating it: the borrower clears
    what it uses.
*/
class ScratchBufferPool
{
public:
    static constexpr int numMonoBuffers = 32;
    static constexpr int numStereoBuffers = 16;

    ScratchBufferPool() = default;
    ~ScratchBufferPool();

    /** Message thread, while audio does not run. Starts from nothing, so a
        second call frees the old buffers first. Throws std::bad_alloc. */
    void initialize (int blockSize);

    /** Message thread, while audio does not run. */
    void clear();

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

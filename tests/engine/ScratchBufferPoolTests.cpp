/*
 * Checks a pool that lends stereo scratch buffers as bare float pointers: how many it holds, the
 * order it lends them in, which releases it ignores, and what initialising again, swapping and use
 * from three threads do to it. The tests usually drain a pool through acquireAll to learn its
 * addresses, then judge later acquires against that list. A null from acquireStereo tells them
 * that nothing is free.
 */
#include "engine/ScratchBufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace
{
    // Acquires until the pool returns null and keeps the buffers in the order lent. Nothing is
    // given back here, so the pool stays empty until the caller releases something.
    std::vector<float*> acquireAll (ScratchBufferPool& pool)
    {
        std::vector<float*> taken;

        while (auto* buffer = pool.acquireStereo())
            taken.push_back (buffer);

        return taken;
    }
} // namespace

TEST (ScratchBufferPool, LendsSixteenDistinctZeroedStereoBuffersThenNothing)
{
    ScratchBufferPool pool;
    pool.initialize (512);

    EXPECT_EQ (pool.getBlockSize(), 512);
    EXPECT_EQ (pool.getNumMonoBuffers(), 32);

    auto const taken = acquireAll (pool);
    ASSERT_EQ (taken.size(), 16u);
    EXPECT_EQ (std::set<float*> (taken.begin(), taken.end()).size(), 16u);

    // 512 floats for each of two channels make 1024 to check.
    for (auto* buffer : taken)
        EXPECT_TRUE (std::all_of (buffer, buffer + 1024, [] (float v)
                                  { return v == 0.0f; }));

    EXPECT_EQ (pool.acquireStereo(), nullptr);
}

TEST (ScratchBufferPool, HandsOutTheLowestFreeIndexFirst)
{
    ScratchBufferPool pool;
    pool.initialize (64);
    auto const taken = acquireAll (pool);

    // The buffers come in index order, so releasing the fourth and acquiring
    // again must give the fourth back, and after it nothing.
    pool.release (taken[3]);
    EXPECT_EQ (pool.acquireStereo(), taken[3]);
    EXPECT_EQ (pool.acquireStereo(), nullptr);

    // Released high index first, so getting 2 before 9 shows that the index decides and not the
    // order of release.
    pool.release (taken[9]);
    pool.release (taken[2]);
    EXPECT_EQ (pool.acquireStereo(), taken[2]);
    EXPECT_EQ (pool.acquireStereo(), taken[9]);
}

TEST (ScratchBufferPool, IgnoresNullDoubleAndForeignReleases)
{
    ScratchBufferPool pool;
    pool.initialize (64);
    auto const taken = acquireAll (pool);

    // As long as one of the pool's own buffers, 2 × 64 floats, so the address alone marks it as
    // foreign.
    float foreign[128] = {};
    pool.release (nullptr);
    pool.release (foreign);
    EXPECT_EQ (pool.acquireStereo(), nullptr);

    pool.release (taken[5]);
    pool.release (taken[5]);
    EXPECT_EQ (pool.acquireStereo(), taken[5]);
    EXPECT_EQ (pool.acquireStereo(), nullptr) << "a double release must not free two buffers";
}

TEST (ScratchBufferPool, ReinitialisingStartsOverWithEveryBufferFree)
{
    ScratchBufferPool pool;
    pool.initialize (32);
    // These stay on loan, so the second initialize has to free buffers that were never released.
    auto const first = acquireAll (pool);
    ASSERT_EQ (first.size(), 16u);

    pool.initialize (128);
    EXPECT_EQ (pool.getBlockSize(), 128);
    auto const second = acquireAll (pool);
    ASSERT_EQ (second.size(), 16u);
    EXPECT_TRUE (std::all_of (second[15], second[15] + 256, [] (float v)
                              { return v == 0.0f; }));

    pool.clear();
    EXPECT_EQ (pool.getBlockSize(), 0);
    EXPECT_EQ (pool.acquireStereo(), nullptr);
    pool.release (second[0]);
}

// One stereo buffer per mixer a block mixes, never fewer than sixteen; each
// lent out distinct and zeroed, in index order, then nothing.
TEST (ScratchBufferPool, HoldsAStereoBufferForEveryMixer)
{
    struct Case
    {
        std::size_t mixers;
        int buffers;
    };

    for (auto const c : { Case{ 0, 16 }, Case{ 1, 16 }, Case{ 16, 16 }, Case{ 17, 17 }, Case{ 40, 40 } })
    {
        SCOPED_TRACE (c.mixers);
        EXPECT_EQ (ScratchBufferPool::stereoBuffersFor (c.mixers), c.buffers);

        ScratchBufferPool pool;
        pool.initialize (128, ScratchBufferPool::stereoBuffersFor (c.mixers));
        // The mono count stays at 32 however many stereo buffers were asked for, 40 included.
        EXPECT_EQ (pool.getNumMonoBuffers(), 32);

        auto const taken = acquireAll (pool);
        ASSERT_EQ (taken.size(), (std::size_t)c.buffers);
        EXPECT_EQ (std::set<float*> (taken.begin(), taken.end()).size(), taken.size());
        EXPECT_TRUE (std::all_of (taken.back(), taken.back() + 256, [] (float v)
                                  { return v == 0.0f; }));

        pool.release (taken[(std::size_t)c.buffers - 1]);
        EXPECT_EQ (pool.acquireStereo(), taken[(std::size_t)c.buffers - 1]);
    }

    ScratchBufferPool fewer;
    // initialize keeps the floor of sixteen itself, even when the caller asks for 3.
    fewer.initialize (64, 3);
    EXPECT_EQ (fewer.getNumStereoBuffers(), 16);
}

// A bigger pool made beside the one in use is swapped in whole: the pool in
// use lends the new buffers from then on and takes none of the old ones
// back, which stay with the other pool until it goes.
TEST (ScratchBufferPool, SwapExchangesEveryBufferAndTheBlockSize)
{
    ScratchBufferPool running, bigger;
    running.initialize (64);
    bigger.initialize (256, 40);

    auto const old = acquireAll (running);
    for (auto* buffer : old)
        running.release (buffer);

    running.swap (bigger);
    EXPECT_EQ (running.getBlockSize(), 256);
    EXPECT_EQ (bigger.getBlockSize(), 64);
    EXPECT_EQ (bigger.getNumStereoBuffers(), 16);

    auto const lent = acquireAll (running);
    ASSERT_EQ (lent.size(), 40u);

    for (auto* buffer : lent)
        EXPECT_EQ (std::count (old.begin(), old.end(), buffer), 0);

    // An old buffer is foreign to the running pool; its own pool still has it.
    running.release (old[0]);
    EXPECT_EQ (running.acquireStereo(), nullptr);
    EXPECT_EQ (bigger.acquireStereo(), old[0]);
}

TEST (ScratchBufferPool, TwoThreadsNeverHoldTheSameBuffer)
{
    ScratchBufferPool pool;
    pool.initialize (16);
    std::atomic<int> doubleClaims{ 0 };
    // One counter for each buffer, by its index in base. A holder adds one, so finding it above
    // zero means another thread holds the same buffer.
    std::vector<std::atomic<int>> holders (16);
    auto const base = acquireAll (pool);

    for (auto* b : base)
        pool.release (b);

    auto indexOf = [&] (float* b)
    { return static_cast<std::size_t> (std::find (base.begin(), base.end(), b) - base.begin()); };

    auto worker = [&]
    {
        for (int i = 0; i < 20000; ++i)
        {
            if (auto* b = pool.acquireStereo())
            {
                if (holders[indexOf (b)].fetch_add (1) != 0)
                    ++doubleClaims;

                // The count must drop before the release. The other way round, another thread
                // could acquire the buffer and find the count still at one, a false double claim.
                holders[indexOf (b)].fetch_sub (1);
                pool.release (b);
            }
        }
    };

    std::thread a (worker), b (worker), c (worker);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ (doubleClaims.load(), 0);
    // Sixteen again: no buffer was lost while the threads competed for them.
    EXPECT_EQ (acquireAll (pool).size(), 16u);
}

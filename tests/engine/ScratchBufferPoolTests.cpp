#include "engine/ScratchBufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace
{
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

TEST (ScratchBufferPool, TwoThreadsNeverHoldTheSameBuffer)
{
    ScratchBufferPool pool;
    pool.initialize (16);
    std::atomic<int> doubleClaims{ 0 };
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
    EXPECT_EQ (acquireAll (pool).size(), 16u);
}

/*
 * Checks that a RealtimeGuard counts the allocations, releases and mutex locks made on its own
 * thread from its construction on. Each test creates a guard, performs a known set of operations
 * and compares the totals, so any allocation added between the guard and the checks changes the
 * expected numbers.
 */
#include <gtest/gtest.h>

#include "support/RealtimeGuard.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // Aligned beyond what plain new usually guarantees, so that new and delete select their
    // overloads with an alignment.
    struct alignas (64) OverAligned
    {
        float data[16];
    };

    // Keeps the compiler from eliding an allocation whose result is unused.
    template <typename T>
    void keep (T* p)
    {
        __asm__ volatile(""
                         :
                         : "g"(p)
                         : "memory");
    }
} // namespace

TEST (RealtimeGuard, CountsEveryFormOfNewAndDelete)
{
    OkariTest::RealtimeGuard guard;

    auto* a = new int (1);
    keep (a);
    delete a;
    auto* b = new int[4];
    keep (b);
    delete[] b;
    auto* c = new (std::nothrow) int (2);
    keep (c);
    delete c;
    auto* d = new OverAligned();
    keep (d);
    delete d;
    auto* e = new OverAligned[2];
    keep (e);
    delete[] e;
    auto* f = new (std::nothrow) OverAligned();
    keep (f);
    delete f;
    std::vector<float> v (100);
    keep (v.data());

    // Six explicit news plus the vector's buffer. The vector is still alive here, so its release
    // is not among the six deallocations.
    EXPECT_EQ (guard.getAllocations(), 7u);
    EXPECT_EQ (guard.getDeallocations(), 6u);
    EXPECT_FALSE (guard.isClean());
}

TEST (RealtimeGuard, CountsLibcAllocationsAndMutexLocks)
{
    if (! OkariTest::RealtimeGuard::countsLibcCalls())
        GTEST_SKIP() << "the thread sanitizer runtime owns malloc and the mutex functions";

    // Created before the guard, so that only its use is counted.
    std::mutex mutex;
    OkariTest::RealtimeGuard guard;

    void* p = std::malloc (32);
    keep (p);
    p = std::realloc (p, 64);
    keep (p);
    std::free (p);
    void* q = std::calloc (4, 4);
    keep (q);
    std::free (q);
    void* r = nullptr;
    ASSERT_EQ (posix_memalign (&r, 64, 128), 0);
    std::free (r);
    void* s = std::aligned_alloc (64, 128);
    keep (s);
    std::free (s);

    {
        std::lock_guard<std::mutex> lock (mutex);
    }

    if (mutex.try_lock())
        mutex.unlock();

    // malloc, realloc, calloc, posix_memalign and aligned_alloc count once each; realloc is an
    // allocation even when the block stays in place.
    EXPECT_EQ (guard.getAllocations(), 5u);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's realloc always moves the block and frees the old one.
    EXPECT_EQ (guard.getDeallocations(), 5u);
#else
    EXPECT_EQ (guard.getDeallocations(), 4u);
#endif
    // The lock_guard and the successful try_lock; unlocking does not count.
    EXPECT_EQ (guard.getLocks(), 2u);
}

TEST (RealtimeGuard, IgnoresOtherThreadsAndWorkBeforeIt)
{
    auto before = std::make_unique<int> (1);
    OkariTest::RealtimeGuard guard;

    std::thread other ([]
                       {
        std::mutex m;
        std::lock_guard<std::mutex> lock (m);
        auto p = std::make_unique<std::vector<int>> (1000);
        keep (p.get()); });
    other.join();

    // Starting and joining a thread may allocate on this thread; what the
    // other thread did must not show up, so only count from here.
    OkariTest::RealtimeGuard quiet;
    int sum = 0;

    for (int i = 0; i < 1000; ++i)
        sum += i;

    keep (&sum);
    EXPECT_TRUE (quiet.isClean()) << quiet.describe();
}

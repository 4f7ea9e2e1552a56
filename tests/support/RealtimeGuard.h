#pragma once

#include <cstdint>

namespace OkariTest
{
    /**
        Counts the heap allocations, frees and mutex locks that the calling
        thread makes while the guard is alive, so a test can prove that an
        audio-thread path makes none:

            OkariTest::RealtimeGuard guard;
            processor.process (buffer, midi);
            EXPECT_TRUE (guard.isClean()) << guard.describe();

        Every global operator new/delete (sized, array, nothrow and aligned
        forms) is replaced. In builds without a sanitizer, malloc, calloc,
        realloc, free, the aligned allocators and pthread_mutex_lock/trylock
        are interposed as well, which also catches plug-ins loaded at run
        time. Under AddressSanitizer its allocator reports every allocation
        and free (a realloc that moves counts as both) and the mutex
        functions are interposed as without one; ThreadSanitizer owns them
        all, so there only the C++ operators are counted (see countsLibcCalls).

        Link the okari_test_rtguard target into the test executable.
    */
    class RealtimeGuard
    {
    public:
        RealtimeGuard() noexcept;
        ~RealtimeGuard() = default;

        struct Counts
        {
            std::uint64_t allocations, deallocations, locks;
            bool operator== (const Counts& other) const noexcept
            {
                return allocations == other.allocations && deallocations == other.deallocations && locks == other.locks;
            }
        };

        /** All three counts at once, taken before any assertion allocates. */
        Counts counts() const noexcept { return { getAllocations(), getDeallocations(), getLocks() }; }

        std::uint64_t getAllocations() const noexcept;
        std::uint64_t getDeallocations() const noexcept;
        std::uint64_t getLocks() const noexcept;

        /** No allocation, free or lock since construction. */
        bool isClean() const noexcept;

        /** "allocations=A deallocations=D locks=L", for assertion messages;
            call it after the guarded code. */
        const char* describe() const;

        /** True when malloc & co. and pthread_mutex_lock are interposed. */
        static bool countsLibcCalls() noexcept;

    private:
        std::uint64_t startAllocations, startDeallocations, startLocks;
        mutable char text[96]{};

        RealtimeGuard (const RealtimeGuard&) = delete;
        RealtimeGuard& operator= (const RealtimeGuard&) = delete;
    };
} // namespace OkariTest

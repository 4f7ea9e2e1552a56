/*
 * Counts the heap allocations, frees and mutex locks of each thread by replacing the global C++
 * operators and, depending on two build switches, the libc functions as well or the sanitizer's
 * reports of them. The replacements forward to the real allocator and mutex functions, so the
 * program behaves as before. A guard copies its thread's counters when constructed and later
 * reports how far they have moved, so construction, guarded code and reading belong on one thread.
 * The forwarding helpers differ between builds so that one operator call counts once.
 */
#include "RealtimeGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#ifndef OKARI_RTGUARD_INTERPOSE_LIBC
# define OKARI_RTGUARD_INTERPOSE_LIBC 0
#endif

// AddressSanitizer owns malloc but reports every allocation to hooks, and it
// leaves the mutex functions alone; ThreadSanitizer owns both.
#ifndef OKARI_RTGUARD_SANITIZER_HOOKS
# define OKARI_RTGUARD_SANITIZER_HOOKS 0
#endif

#define OKARI_RTGUARD_COUNTS_LOCKS (OKARI_RTGUARD_INTERPOSE_LIBC || OKARI_RTGUARD_SANITIZER_HOOKS)

namespace
{
    // Running totals for one thread. They only grow and nothing resets them; guards work with
    // differences, so they may nest or overlap.
    struct Counters
    {
        std::uint64_t allocations, deallocations, locks;
    };

    // Plain data with static TLS: reading it never allocates, even from
    // inside malloc itself.
    thread_local Counters counters __attribute__ ((tls_model ("initial-exec"))){};

    inline void countAllocation() noexcept
    {
        ++counters.allocations;
    }
    inline void countDeallocation() noexcept
    {
        ++counters.deallocations;
    }
} // namespace

#if OKARI_RTGUARD_INTERPOSE_LIBC

// glibc's own entry points behind the public names, so the replacements
// below can forward without calling themselves.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);
}

namespace
{
    // Goes straight to glibc, because the public malloc below counts too and one operator new
    // would then add two.
    inline void* rawMalloc (size_t size) noexcept
    {
        return __libc_malloc (size);
    }
    inline void* rawAligned (size_t alignment, size_t size) noexcept
    {
        return __libc_memalign (alignment, size);
    }
    inline void rawFree (void* p) noexcept
    {
        __libc_free (p);
    }
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    // A realloc adds one allocation and no deallocation here, whether the block grows in place or
    // moves.
    void* realloc (void* p, size_t size)
    {
        countAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        // Freeing null does nothing, so it is not counted; release treats null the same way.
        if (p != nullptr)
            countDeallocation();

        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // With 8-byte pointers an alignment of 24 passes the first test, but 24 & 23 is 16, so the
        // second refuses it; 32 & 31 is 0 and passes. A refused request is not counted.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        countAllocation();
        void* p = __libc_memalign (alignment, size);

        // Failure is told through the return value alone and *result keeps its old content. The
        // attempt has been counted by then.
        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void* valloc (size_t size)
    {
        countAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size)
    {
        countAllocation();
        return __libc_pvalloc (size);
    }

}

#else

namespace
{
    inline void* rawMalloc (size_t size) noexcept
    {
        return std::malloc (size);
    }

    inline void* rawAligned (size_t alignment, size_t size) noexcept
    {
        void* p = nullptr;
        // posix_memalign refuses an alignment below the pointer size, so 4 becomes 8 on a 64-bit
        // system. Its error code is turned into null, the failure value allocateAligned looks for.
        return ::posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size) == 0 ? p : nullptr;
    }

    inline void rawFree (void* p) noexcept
    {
        std::free (p);
    }
} // namespace

#endif

#if OKARI_RTGUARD_INTERPOSE_LIBC

// glibc's own entry points behind the public names.
extern "C"
{
    int okariRealPthreadMutexLock (pthread_mutex_t*);
    int okariRealPthreadMutexTrylock (pthread_mutex_t*);
}

// Binds the declared name to glibc's internal symbol. Forwarding to pthread_mutex_lock by its
// public name would reach the replacement below and recurse without end.
__asm__(".symver okariRealPthreadMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver okariRealPthreadMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

#elif OKARI_RTGUARD_SANITIZER_HOOKS

// The sanitizer runtime puts wrappers of its own in front of glibc's names
// (the internal ones too), so the functions are looked up in glibc itself,
// on first use: a lock may come before any static initialiser has run.
namespace
{
    using MutexFunction = int (*) (pthread_mutex_t*);

    // Threads that race on the first use may each do the lookup, but they store the same address,
    // so no lock is needed. Taking one here would lead back into the replacements.
    MutexFunction libcFunction (std::atomic<MutexFunction>& cached, const char* name) noexcept
    {
        auto function = cached.load (std::memory_order_acquire);

        if (function == nullptr)
        {
            // RTLD_NOLOAD asks for the libc already in the process instead of loading one, and
            // searching that handle passes by the sanitizer's wrapper of the same name.
            function = reinterpret_cast<MutexFunction> (dlvsym (dlopen ("libc.so.6", RTLD_NOW | RTLD_NOLOAD), name, "GLIBC_2.2.5"));
            cached.store (function, std::memory_order_release);
        }

        return function;
    }

    // Constant-initialised, so both hold null before any dynamic initialiser runs and an early
    // lock triggers the lookup instead of reading garbage.
    std::atomic<MutexFunction> libcLock{ nullptr }, libcTrylock{ nullptr };

    // Looked up before main too, so no guarded code pays for the lookup.
    const bool lookedUp = libcFunction (libcLock, "pthread_mutex_lock") != nullptr
                          && libcFunction (libcTrylock, "pthread_mutex_trylock") != nullptr;
} // namespace

static int okariRealPthreadMutexLock (pthread_mutex_t* mutex)
{
    return libcFunction (libcLock, "pthread_mutex_lock") (mutex);
}

static int okariRealPthreadMutexTrylock (pthread_mutex_t* mutex)
{
    return libcFunction (libcTrylock, "pthread_mutex_trylock") (mutex);
}

#endif

#if OKARI_RTGUARD_COUNTS_LOCKS

extern "C"
{
    // Counts the call before forwarding, so an uncontended lock counts as much as one that has to
    // wait.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        ++counters.locks;
        return okariRealPthreadMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // An attempt that fails because the mutex is held counts as well.
        ++counters.locks;
        return okariRealPthreadMutexTrylock (mutex);
    }
}

#endif

#if OKARI_RTGUARD_SANITIZER_HOOKS

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
    // Every allocation and free the program makes, the C++ operators below
    // included (they allocate through malloc), so those do not count again.
    void countSanitizerAllocation (const volatile void*, std::size_t) noexcept
    {
        countAllocation();
    }
    void countSanitizerFree (const volatile void*) noexcept
    {
        countDeallocation();
    }

    // Installed during static initialisation. Allocations made earlier go uncounted, which does
    // not affect a guard created later, since it subtracts the totals at its start.
    const int installedHooks = __sanitizer_install_malloc_and_free_hooks (countSanitizerAllocation, countSanitizerFree);
} // namespace

#endif

namespace
{
    // The hooks already see the malloc behind each operator; if the operators counted too, one new
    // would show as two allocations.
    constexpr bool operatorsCount = OKARI_RTGUARD_SANITIZER_HOOKS == 0;

    void* allocate (std::size_t size)
    {
        // Counted before the attempt, so a request that ends in bad_alloc counts too.
        if (operatorsCount)
            countAllocation();

        // malloc may return null for 0 bytes, which would look like a failure here, while operator
        // new must give a non-null pointer. Asking for 1 byte avoids that.
        if (void* p = rawMalloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (operatorsCount)
            countAllocation();

        if (void* p = rawAligned (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    // Shared by all the delete forms. Blocks from rawAligned go to the same free as those from
    // rawMalloc, so the size and alignment passed to delete are not needed.
    void release (void* p) noexcept
    {
        if (p != nullptr)
        {
            if (operatorsCount)
                countDeallocation();

            rawFree (p);
        }
    }
} // namespace

// Every replaceable global allocation function.
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t al)
{
    return allocateAligned (size, al);
}
void* operator new[] (std::size_t size, std::align_val_t al)
{
    return allocateAligned (size, al);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so the bad_alloc from
    // allocate becomes the null that nothrow callers check for.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, al);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, al);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}

namespace OkariTest
{
    // Takes the baseline: if this thread's allocation total is 100 now and 103 later,
    // getAllocations returns 3.
    RealtimeGuard::RealtimeGuard() noexcept
        : startAllocations (counters.allocations)
        , startDeallocations (counters.deallocations)
        , startLocks (counters.locks)
    {
    }

    std::uint64_t RealtimeGuard::getAllocations() const noexcept
    {
        return counters.allocations - startAllocations;
    }
    std::uint64_t RealtimeGuard::getDeallocations() const noexcept
    {
        return counters.deallocations - startDeallocations;
    }
    std::uint64_t RealtimeGuard::getLocks() const noexcept
    {
        return counters.locks - startLocks;
    }

    bool RealtimeGuard::isClean() const noexcept
    {
        return getAllocations() == 0 && getDeallocations() == 0 && getLocks() == 0;
    }

    const char* RealtimeGuard::describe() const
    {
        // The longest text fits the 96 bytes: 34 characters of labels, three numbers of up to 20
        // digits and the terminator make 95. The casts match %llu, as std::uint64_t may be a
        // different type.
        std::snprintf (text, sizeof (text), "allocations=%llu deallocations=%llu locks=%llu",
                       (unsigned long long)getAllocations(),
                       (unsigned long long)getDeallocations(),
                       (unsigned long long)getLocks());
        // Points into the guard's own buffer, so the next call overwrites the text and it is gone
        // once the guard is destroyed.
        return text;
    }

    bool RealtimeGuard::countsLibcCalls() noexcept
    {
        // Settled at build time. When this is false nothing increments the lock counter, so
        // getLocks stays 0 however many locks are taken.
        return OKARI_RTGUARD_INTERPOSE_LIBC != 0 || OKARI_RTGUARD_SANITIZER_HOOKS != 0;
    }
} // namespace OkariTest

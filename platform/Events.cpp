/*
 * Implements Win32 events in two forms behind the same handle calls. An unnamed event is an Event,
 * a flag under a mutex and condition variable; a named one is a NamedEvent, whose state lies in
 * shared memory and whose waiters sleep on a futex. SetEvent and ResetEvent look through the
 * lock-free namedEvents slots first and turn to the handle lookup only when no slot matches, while
 * WaitForSingleObject uses the handle lookup for both forms. A named event must therefore be both
 * listed in a slot and published as a handle before its creator gets it.
 */
#include "platform/Events.h"

#include "platform/Errors.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    class Event final : public KernelObject
    {
    public:
        Event (bool manual, bool initiallySet)
            : manualReset (manual)
            , signalled (initiallySet)
        {
        }

        void set()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                signalled = true;
            }

            // One wake is enough for an auto-reset event, since the first wait to return clears
            // the flag. Two sets before any waiter runs count as one.
            if (manualReset)
                condition.notify_all();
            else
                condition.notify_one();
        }

        void reset()
        {
            std::lock_guard<std::mutex> lock (mutex);
            signalled = false;
        }

        bool wait (DWORD milliseconds)
        {
            std::unique_lock<std::mutex> lock (mutex);
            auto const isSet = [this]
            { return signalled; };

            // A zero time-out only looks: no timed wait into the kernel.
            if (milliseconds == 0 && ! signalled)
                return false;

            // INFINITE needs its own branch: taken as a number of milliseconds it would still run
            // out.
            if (milliseconds == INFINITE)
                condition.wait (lock, isSet);
            else if (! condition.wait_for (lock, std::chrono::milliseconds (milliseconds), isSet))
                return false;

            // Still under the mutex that covered the check, so of two threads waiting on an
            // auto-reset event just one sees the flag set; the other goes on waiting.
            if (! manualReset)
                signalled = false;

            return true;
        }

    private:
        bool const manualReset;
        bool signalled;
        std::mutex mutex;
        std::condition_variable condition;
    };

    /** The state of a named event as every process maps it. */
    struct SharedEventState
    {
        static constexpr std::uint32_t autoReset = 1;
        static constexpr std::uint32_t manualReset = 2;

        std::atomic<std::uint32_t> signalled;
        // Threads asleep or about to sleep. Zero lets set skip the system call; a count that is
        // too high costs only a needless wake.
        std::atomic<std::uint32_t> waiters;
        std::atomic<std::uint32_t> resetMode; // 0 until the first holder writes it
        std::atomic<std::uint32_t> sets;      // the futex word: a reset does not undo a set a waiter slept through
    };

    // An atomic that fell back on a lock would not work across processes, and a futex word must be
    // exactly 32 bits.
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free && sizeof (std::atomic<std::uint32_t>) == 4);

    // The four words take 16 of these 64 bytes. Each process maps the same block, so all of them
    // must agree on the order and size of the fields.
    constexpr DWORD sharedEventSize = 64;
    static_assert (sizeof (SharedEventState) <= sharedEventSize);

    long futex (std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout)
    {
        // Not the private variant: the word is shared between processes.
        return ::syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), operation, value, timeout, nullptr, 0);
    }

    class NamedEvent final : public KernelObject
    {
    public:
        NamedEvent (HANDLE storage, SharedEventState* sharedState)
            : mapping (storage)
            , state (sharedState)
        {
        }

        ~NamedEvent() override;

        void set() noexcept
        {
            // The signal must be stored before the count goes up. In the other order a waiter
            // could read the new count, miss the signal and then sleep on a count that no longer
            // changes, losing the wake.
            state->signalled.store (1, std::memory_order_seq_cst);
            state->sets.fetch_add (1, std::memory_order_seq_cst);

            // Seen together with a waiter's increment, which comes before its
            // check of the word: either it sees this set or it is counted here.
            if (state->waiters.load (std::memory_order_seq_cst) != 0)
                futex (state->sets, FUTEX_WAKE, state->resetMode.load() == SharedEventState::manualReset ? INT32_MAX : 1, nullptr);
        }

        void reset() noexcept { state->signalled.store (0, std::memory_order_seq_cst); }

        bool wait (DWORD milliseconds)
        {
            // Fixed once, so early wakes and signals lost to other threads do not lengthen the
            // total wait. With 0 ms the loop tries takeSignal once and returns without sleeping.
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

            for (;;)
            {
                // Read before the signal is tried. If this reads 7 and a set then makes it 8, the
                // comparison below or the kernel's own check of the word refuses the sleep, and
                // the next round tries the signal again.
                auto const setsBefore = state->sets.load (std::memory_order_seq_cst);

                if (takeSignal())
                    return true;

                timespec remaining{};

                if (milliseconds != INFINITE)
                {
                    auto const left = deadline - std::chrono::steady_clock::now();

                    if (left <= std::chrono::nanoseconds::zero())
                        return false;

                    // The futex takes a relative time in two parts: 1.5 s left becomes 1 s and
                    // 500000000 ns.
                    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (left).count();
                    remaining.tv_sec = static_cast<time_t> (nanoseconds / 1000000000);
                    remaining.tv_nsec = static_cast<long> (nanoseconds % 1000000000);
                }

                state->waiters.fetch_add (1, std::memory_order_seq_cst);

                if (state->sets.load (std::memory_order_seq_cst) == setsBefore)
                    futex (state->sets, FUTEX_WAIT, setsBefore, milliseconds == INFINITE ? nullptr : &remaining);

                // The futex result is not needed: after a wake, an interruption, a changed word or
                // a time-out the loop tries the signal once more before it looks at the deadline.
                state->waiters.fetch_sub (1, std::memory_order_seq_cst);

                // As on Windows, a manual-reset event's set releases every
                // thread waiting then, also one the event was reset again
                // for before it ran; an auto-reset one releases a single
                // wait, which takes the signal.
                if (state->resetMode.load() == SharedEventState::manualReset && state->sets.load (std::memory_order_seq_cst) != setsBefore)
                    return true;
            }
        }

    private:
        // A manual-reset signal is only looked at and stays for others. An auto-reset one is
        // swapped from 1 to 0 in one step, so a single thread among all processes gets it.
        bool takeSignal() noexcept
        {
            if (state->resetMode.load() == SharedEventState::manualReset)
                return state->signalled.load() != 0;

            std::uint32_t expected = 1;
            return state->signalled.compare_exchange_strong (expected, 0);
        }

        // Owned by this object together with the view behind state; the destructor releases both.
        HANDLE mapping;
        SharedEventState* state;
    };

    // Named events in this process, found without the handle table's lock so
    // that an audio thread can set one. A handle is its object's address.
    constexpr int maxNamedEvents = 64;
    std::atomic<NamedEvent*> namedEvents[maxNamedEvents]{};

    // Clears the slot before unmapping, so that later lookups cannot find an event whose state is
    // gone. An event that was never listed matches no slot.
    NamedEvent::~NamedEvent()
    {
        for (auto& slot : namedEvents)
        {
            // Set anew for each slot, because a failed exchange overwrites it with the slot's
            // content.
            auto* self = this;
            slot.compare_exchange_strong (self, nullptr);
        }

        UnmapViewOfFile (state);
        CloseHandle (mapping);
    }

    // Compares addresses without following the handle, so a handle of another kind just gives
    // null.
    NamedEvent* findNamedEvent (HANDLE handle) noexcept
    {
        for (auto& slot : namedEvents)
            if (auto* event = slot.load (std::memory_order_acquire); event != nullptr && event == handle)
                return event;

        return nullptr;
    }

    HANDLE createNamedEvent (bool manualReset, bool initiallySet, LPCSTR name)
    {
        // Events and mappings share one namespace on Windows; the state's
        // block gets a name no mapping of the system uses.
        auto* const storage = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sharedEventSize,
                                                  (std::string ("event.") + name).c_str());

        if (storage == nullptr)
            return nullptr;

        // Must be read before MapViewOfFile, which may replace the last error.
        auto const existed = GetLastError() == ERROR_ALREADY_EXISTS;
        auto* const state = static_cast<SharedEventState*> (MapViewOfFile (storage, FILE_MAP_ALL_ACCESS, 0, 0, sharedEventSize));

        if (state == nullptr)
        {
            auto const error = GetLastError();
            CloseHandle (storage);
            SetLastError (error);
            return nullptr;
        }

        auto mode = std::uint32_t{ 0 };
        // Only the first creator's mode is stored. The exchange fails once the word is not 0, so a
        // later creator asking for the other mode gets the existing one.
        state->resetMode.compare_exchange_strong (mode, manualReset ? SharedEventState::manualReset : SharedEventState::autoReset);

        if (! existed && initiallySet)
            state->signalled.store (1);

        auto* const event = new NamedEvent (storage, state);
        bool listed = false;

        for (auto& slot : namedEvents)
        {
            NamedEvent* empty = nullptr;

            if (slot.compare_exchange_strong (empty, event))
            {
                listed = true;
                break;
            }
        }

        // With all 64 slots taken the next named event is refused, since SetEvent could not find
        // it. Deleting it also unmaps and closes its block.
        if (! listed)
        {
            delete event;
            SetLastError (ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }

        auto* const handle = KernelObject::publish (event);
        // Comes last so that no earlier call can replace the code by which the caller tells a new
        // event from an existing one.
        SetLastError (existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    }
} // namespace

HANDLE CreateEventA (LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name != nullptr)
        return createNamedEvent (manualReset != FALSE, initialState != FALSE, name);

    // Clears an older ERROR_ALREADY_EXISTS, which a caller could take for an answer about this
    // event.
    SetLastError (ERROR_SUCCESS);
    return KernelObject::publish (new Event (manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent (HANDLE handle)
{
    if (auto* const named = findNamedEvent (handle))
    {
        named->set();
        return TRUE;
    }

    auto const event = KernelObject::lookupAs<Event> (handle);

    if (event == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    event->set();
    return TRUE;
}

BOOL ResetEvent (HANDLE handle)
{
    if (auto* const named = findNamedEvent (handle))
    {
        named->reset();
        return TRUE;
    }

    auto const event = KernelObject::lookupAs<Event> (handle);

    if (event == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    event->reset();
    return TRUE;
}

DWORD WaitForSingleObject (HANDLE handle, DWORD milliseconds)
{
    if (auto const named = KernelObject::lookupAs<NamedEvent> (handle))
        return named->wait (milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;

    auto const event = KernelObject::lookupAs<Event> (handle);

    if (event == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }

    return event->wait (milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

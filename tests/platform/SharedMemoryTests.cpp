/*
 * Exercises named shared memory blocks and named events through Windows-style calls that sit on
 * POSIX shared memory. Most tests create or open a block called "Block", map it, and then compare
 * what the handles and views report with what the system itself still lists. Tests that need a
 * second process drive a probe program by text commands, in some cases killing it to leave a stale
 * name behind. Handles and views are released by hand, and the final checks of a test often depend
 * on that release, because a name has to vanish with its last holder.
 */
#include "ChildProcess.h"

#include "platform/Events.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // This is 196708 bytes: three whole 64 KiB units plus 100. The odd tail lets a view start at
    // the legal offset 196608 and end exactly at the block's last byte, and it puts that byte in a
    // partly used page.
    constexpr DWORD blockSize = 3 * 65536 + 100;

    // The prefix set in SetUp is part of every system name used here, so a probe must be started
    // after it to reach the same blocks. TearDown only unsets the variable; it removes no blocks,
    // so each test has to release its own.
    class SharedMemoryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Our own prefix: parallel test processes never share a block.
            ::setenv ("OKARI_SHM_PREFIX", ("okari_test_" + std::to_string (::getpid()) + "_").c_str(), 1);
        }

        void TearDown() override
        {
            ::unsetenv ("OKARI_SHM_PREFIX");
        }

        // Returns a handle for an existing block too. Only GetLastError, read before any other
        // call, tells a new block (ERROR_SUCCESS) from a found one (ERROR_ALREADY_EXISTS).
        static HANDLE create (DWORD size = blockSize, const char* name = "Block")
        {
            return CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
        }

        static HANDLE open (const char* name = "Block")
        {
            return OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, name);
        }

        // A size of 0 maps the whole block. Null comes back when the request is refused, so
        // callers check before they touch the bytes.
        static unsigned char* map (HANDLE mapping, SIZE_T bytes = blockSize)
        {
            return static_cast<unsigned char*> (MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
        }

        /** Whether the system still carries the name (not merely whether an
            open would succeed: an open also clears a dead holder's name). */
        static bool systemHasName (const char* name = "Block")
        {
            // Asks the system directly and without O_CREAT, so the check neither makes the object
            // nor clears a stale one.
            int const fd = ::shm_open (sharedMemoryObjectName (name).c_str(), O_RDONLY, 0);

            if (fd >= 0)
                ::close (fd);

            return fd >= 0;
        }

        static bool nameIsAbsent (const char* name = "Block")
        {
            HANDLE const mapping = open (name);
            // The error is read before CloseHandle, which may replace it. A null handle alone
            // would not do, since open can also fail for reasons other than a missing name.
            auto const error = GetLastError();

            if (mapping != nullptr)
                CloseHandle (mapping);

            return mapping == nullptr && error == ERROR_FILE_NOT_FOUND;
        }

        /** Creates the block anew (not finding it) and tells whether the byte
            at offset is zero, then releases it again. */
        static bool newBlockIsZeroAt (std::size_t offset, DWORD size = blockSize)
        {
            HANDLE const mapping = create (size);

            // A handle is not proof of a new block: finding an old one also succeeds, but with
            // ERROR_ALREADY_EXISTS, and its bytes could be zero by chance.
            if (mapping == nullptr || GetLastError() != ERROR_SUCCESS)
                return false;

            auto* view = map (mapping, size);
            bool const zero = view != nullptr && view[offset] == 0;
            UnmapViewOfFile (view);
            CloseHandle (mapping);
            return zero;
        }

        static std::vector<std::string> probe()
        {
            return { OKARI_PLATFORM_PROBE, "Block" };
        }
    };

TEST_F (SharedMemoryTest, SecondCreateReportsAlreadyExistsAndMapsTheSameZeroedBytes)
{
    HANDLE const first = create();
    ASSERT_NE (first, nullptr);
    // Success has to set the last error to ERROR_SUCCESS, since callers learn from it whether they
    // were first.
    EXPECT_EQ (GetLastError(), ERROR_SUCCESS);

    HANDLE const second = create();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (GetLastError(), ERROR_ALREADY_EXISTS);

    auto* a = map (first);
    auto* b = map (second);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    EXPECT_EQ (a[0], 0);
    EXPECT_EQ (a[blockSize - 1], 0);
    // Writes at offset 196707, the last byte, through one view and reads it through the other.
    // Equal zeroes alone would not show that the two views share memory.
    a[blockSize - 1] = 0x5A;
    EXPECT_EQ (b[blockSize - 1], 0x5A);

    EXPECT_TRUE (UnmapViewOfFile (a));
    EXPECT_TRUE (UnmapViewOfFile (b));
    EXPECT_TRUE (CloseHandle (first));
    EXPECT_TRUE (CloseHandle (second));
}

TEST_F (SharedMemoryTest, OpeningAnAbsentNameGivesFileNotFound)
{
    EXPECT_EQ (open ("NeverCreated"), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE (systemHasName ("NeverCreated"));
}

TEST_F (SharedMemoryTest, NameLivesWhileAnyHandleOrViewHoldsIt)
{
    HANDLE const creator = create();
    HANDLE const opener = open();
    ASSERT_NE (creator, nullptr);
    ASSERT_NE (opener, nullptr);

    auto* view = map (opener);
    ASSERT_NE (view, nullptr);
    // A nonzero mark, so that the later open can tell this block from a fresh, zeroed one.
    view[7] = 7;

    EXPECT_TRUE (CloseHandle (creator));
    EXPECT_TRUE (CloseHandle (opener));

    // The view alone keeps the block, as on Windows.
    HANDLE const again = open();
    ASSERT_NE (again, nullptr);
    auto* second = map (again);
    EXPECT_EQ (second[7], 7);
    EXPECT_TRUE (UnmapViewOfFile (second));
    EXPECT_TRUE (CloseHandle (again));

    EXPECT_TRUE (UnmapViewOfFile (view));
    // The system is asked first. nameIsAbsent goes through open, which clears a dead holder's name
    // itself and would hide a name that the last unmap had left behind.
    EXPECT_FALSE (systemHasName());
    EXPECT_TRUE (nameIsAbsent());

    // A new block under the same name starts from zero.
    EXPECT_TRUE (newBlockIsZeroAt (7));
}

TEST_F (SharedMemoryTest, BlockIsPrivateToTheUser)
{
    HANDLE const mapping = create();
    ASSERT_NE (mapping, nullptr);

    struct stat info
    {
    };
    // The object name brings its own leading slash, so it is appended to the folder as it is.
    ASSERT_EQ (::stat (("/dev/shm" + sharedMemoryObjectName ("Block")).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    CloseHandle (mapping);
}

TEST_F (SharedMemoryTest, ViewPastTheEndOfTheBlockIsRefused)
{
    HANDLE const small = create (blockSize);
    ASSERT_NE (small, nullptr);

    // A creator asking for a larger size gets the existing, smaller block.
    HANDLE const larger = create (blockSize * 2);
    ASSERT_NE (larger, nullptr);
    EXPECT_EQ (GetLastError(), ERROR_ALREADY_EXISTS);

    HANDLE const opened = open();

    for (HANDLE mapping : { small, larger, opened })
    {
        // One byte too many, 196709 against 196708. The handle from the larger request is refused
        // as well, because the block's real size counts and not the size asked for.
        EXPECT_EQ (map (mapping, blockSize + 1), nullptr);
        EXPECT_EQ (GetLastError(), ERROR_ACCESS_DENIED);
        // Offset and length are judged together: 196608 + 101 = 196709 is one past the end,
        // although 101 bytes alone would fit.
        EXPECT_EQ (MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 3 * 65536, 101), nullptr);
    }

    // Within the block, and the whole block by size 0, work.
    auto* whole = static_cast<unsigned char*> (MapViewOfFile (opened, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE (whole, nullptr);
    whole[blockSize - 1] = 1;

    auto* tail = static_cast<unsigned char*> (MapViewOfFile (opened, FILE_MAP_ALL_ACCESS, 0, 3 * 65536, 100));
    ASSERT_NE (tail, nullptr);
    // Index 99 of the tail is 196608 + 99 = 196707, the byte just written through the whole view.
    EXPECT_EQ (tail[99], 1);

    UnmapViewOfFile (whole);
    UnmapViewOfFile (tail);

    for (HANDLE mapping : { small, larger, opened })
        CloseHandle (mapping);
}

TEST_F (SharedMemoryTest, InvalidRequestsAreRefusedWithTheirCodes)
{
    EXPECT_EQ (create (0), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_EQ (create (blockSize, "Bad/Name"), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_INVALID_NAME);

    // A mapping without a name is refused here, whereas Windows would make an unnamed one.
    EXPECT_EQ (CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, blockSize, nullptr), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE const mapping = create();
    // Bytes 4096 to 4111 lie well inside the block, so only the offset can be at fault: it is a
    // multiple of the page size but not of 64 KiB.
    EXPECT_EQ (MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 4096, 16), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_MAPPED_ALIGNMENT);

    // The access asked for at open limits later views: this handle gives a read view but no write
    // view, even though the block itself is writable.
    HANDLE const readOnly = OpenFileMappingA (FILE_MAP_READ, FALSE, "Block");
    ASSERT_NE (readOnly, nullptr);
    EXPECT_EQ (MapViewOfFile (readOnly, FILE_MAP_WRITE, 0, 0, 16), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_ACCESS_DENIED);

    auto* readView = static_cast<const unsigned char*> (MapViewOfFile (readOnly, FILE_MAP_READ, 0, 0, 16));
    ASSERT_NE (readView, nullptr);
    EXPECT_EQ (readView[0], 0);
    UnmapViewOfFile (readView);

    // The address of a local variable was never handed out as a view or a handle, so both calls
    // must recognise it as foreign and refuse it.
    int notAView = 0;
    EXPECT_FALSE (UnmapViewOfFile (&notAView));
    EXPECT_EQ (MapViewOfFile (&notAView, FILE_MAP_ALL_ACCESS, 0, 0, 16), nullptr);
    EXPECT_EQ (GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_TRUE (CloseHandle (readOnly));
    EXPECT_TRUE (CloseHandle (mapping));
    // Closing the same handle twice must fail cleanly with a code, not release someone else's hold
    // on the block.
    EXPECT_FALSE (CloseHandle (mapping));
    EXPECT_EQ (GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F (SharedMemoryTest, TwoProcessesSeeEachOthersWrites)
{
    OkariTest::ChildProcess child (probe());
    ASSERT_TRUE (child.started());
    ASSERT_EQ (child.command ("create " + std::to_string (blockSize)), "ok 0");
    ASSERT_EQ (child.command ("map " + std::to_string (blockSize)), "ok");
    ASSERT_EQ (child.command ("write 100 42"), "ok");

    // The child made the block first, so this create has to find it across the process boundary.
    HANDLE const mapping = create();
    EXPECT_EQ (GetLastError(), ERROR_ALREADY_EXISTS);
    auto* view = map (mapping);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view[100], 42);

    view[blockSize - 1] = 99;
    EXPECT_EQ (child.command ("read " + std::to_string (blockSize - 1)), "value 99");

    // The child's close leaves the block to us; ours removes the name.
    EXPECT_EQ (child.command ("close"), "ok");
    EXPECT_EQ (view[100], 42);
    UnmapViewOfFile (view);
    CloseHandle (mapping);
    EXPECT_FALSE (systemHasName());

    child.closeInput();
    EXPECT_EQ (child.waitForExit(), 0);
}

// Named events live beside the blocks, with the same lifetime, and wake
// waiters in every process that holds one.
TEST_F (SharedMemoryTest, NamedEventIsOneEventForEveryHandleAndProcess)
{
    OkariTest::ChildProcess child (probe());
    ASSERT_TRUE (child.started());
    ASSERT_EQ (child.command ("event"), "ok 0");

    // The reset mode and state of the existing event stay.
    HANDLE const event = CreateEventA (nullptr, FALSE, TRUE, "Block");
    ASSERT_NE (event, nullptr);
    EXPECT_EQ (GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);

    HANDLE const second = CreateEventA (nullptr, TRUE, FALSE, "Block");
    std::atomic<int> woken{ 0 };
    std::vector<std::thread> waiters;

    // One thread waits through the first handle and two through the second, so a set that reached
    // only one handle's waiters would leave a thread hanging. The handle is captured by value
    // because the loop variable changes.
    for (auto handle : { event, second, second })
        waiters.emplace_back ([&woken, handle]
                              { if (WaitForSingleObject (handle, INFINITE) == WAIT_OBJECT_0) ++woken; });

    // Some threads may not be waiting yet. That does no harm, since the event stays set and a late
    // wait returns at once.
    EXPECT_EQ (child.command ("set"), "ok");

    for (auto& waiter : waiters)
        waiter.join();

    // Manual reset: every waiter woke and the event stays set until reset.
    EXPECT_EQ (woken.load(), 3);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    // Reset through one handle and observed through the other: the state belongs to the event, not
    // to the handle.
    EXPECT_TRUE (ResetEvent (second));
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);
    EXPECT_EQ (WaitForSingleObject (event, 20), WAIT_TIMEOUT);

    // The name goes with its last holder.
    EXPECT_EQ (child.command ("close"), "ok");
    child.closeInput();
    EXPECT_EQ (child.waitForExit(), 0);
    CloseHandle (event);
    CloseHandle (second);
    EXPECT_FALSE (SetEvent (event));

    // With every earlier holder gone this is a new event, so now its own arguments count: it
    // starts set and resets itself after one wait.
    HANDLE const again = CreateEventA (nullptr, FALSE, TRUE, "Block");
    EXPECT_EQ (GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ (WaitForSingleObject (again, 0), WAIT_OBJECT_0);
    EXPECT_EQ (WaitForSingleObject (again, 0), WAIT_TIMEOUT) << "an auto-reset event releases one wait";
    CloseHandle (again);
    // An event's system name carries "event." before its own name, which keeps it apart from a
    // block of the same name.
    EXPECT_FALSE (systemHasName ("event.Block"));
}

// A set releases every thread waiting on a manual-reset event, also one
// that has not run yet when the event is reset again.
TEST_F (SharedMemoryTest, ASetReleasesTheWaitersOfANamedEventResetAgainAtOnce)
{
    HANDLE const event = CreateEventA (nullptr, TRUE, FALSE, "Pulse");
    ASSERT_NE (event, nullptr);

    // The stand-in counts the event's waiters in its shared state (the second
    // word): the set comes once the waiter is counted there.
    HANDLE const state = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "event.Pulse");
    // Already existing proves that this is the event's own state and not a new, empty block. The
    // test relies on that naming and on the place of the waiter count, so a change to either must
    // be made here too.
    ASSERT_EQ (GetLastError(), ERROR_ALREADY_EXISTS);
    auto* const words = static_cast<std::atomic<std::uint32_t>*> (MapViewOfFile (state, FILE_MAP_ALL_ACCESS, 0, 0, 64));
    ASSERT_NE (words, nullptr);

    for (int round = 0; round < 5; ++round)
    {
        // Starts as a failure, so only a wait that really returned WAIT_OBJECT_0 can pass.
        std::atomic<DWORD> result{ WAIT_FAILED };
        std::thread waiter ([&]
                            { result = WaitForSingleObject (event, 10000); });

        // The count must be back at 0 once the previous waiter is joined, or this loop would let
        // the set through before the new waiter is counted.
        while (words[1].load() == 0)
            std::this_thread::yield();

        // The reset follows so closely that the waiter may wake to an unset event. If it looked
        // only at the current state it would sleep on and end with WAIT_TIMEOUT after ten seconds.
        EXPECT_TRUE (SetEvent (event));
        EXPECT_TRUE (ResetEvent (event));
        waiter.join();
        EXPECT_EQ (result.load(), WAIT_OBJECT_0) << "round " << round;
    }

    // A wait that begins after the reset sleeps.
    EXPECT_EQ (WaitForSingleObject (event, 20), WAIT_TIMEOUT);
    UnmapViewOfFile (words);
    CloseHandle (state);
    CloseHandle (event);
}

TEST_F (SharedMemoryTest, NameOfAHolderKilledWithSigkillIsAbsentAgain)
{
    {
        OkariTest::ChildProcess holder (probe());
        ASSERT_EQ (holder.command ("create " + std::to_string (blockSize)), "ok 0");
        ASSERT_EQ (holder.command ("map 0"), "ok");
        ASSERT_EQ (holder.command ("write 5 17"), "ok");
        EXPECT_FALSE (nameIsAbsent());

        holder.kill (SIGKILL);
        // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
        EXPECT_EQ (holder.waitForExit(), 128 + SIGKILL);
    }

    // The dead holder could not remove the name; the next open finds nobody
    // holding it, reports it absent and clears it away.
    EXPECT_TRUE (nameIsAbsent());
    EXPECT_FALSE (systemHasName());

    // A create after the crash gets a fresh, zeroed block of its own size.
    EXPECT_TRUE (newBlockIsZeroAt (blockSize + 4095, blockSize + 4096));
}

TEST_F (SharedMemoryTest, CreateAfterAKilledHolderReplacesTheStaleBlock)
{
    OkariTest::ChildProcess holder (probe());
    ASSERT_EQ (holder.command ("create " + std::to_string (blockSize)), "ok 0");
    ASSERT_EQ (holder.command ("map 0"), "ok");
    ASSERT_EQ (holder.command ("write 5 17"), "ok");
    holder.kill (SIGKILL);
    holder.waitForExit();

    // Asked of the system and not through open, which would clear the stale name before create
    // could meet it.
    EXPECT_TRUE (systemHasName());
    // The killed holder wrote 17 at offset 5, so a zero there shows that its block was not reused.
    EXPECT_TRUE (newBlockIsZeroAt (5));
    EXPECT_FALSE (systemHasName());
}

TEST_F (SharedMemoryTest, RacingHoldersNeverRemoveABlockSomeoneHolds)
{
    // The keeper holds the block for the whole race, so each create or open below must find its
    // 0xAB. A name removed too early shows up as a failed open or as a new block whose first byte
    // is 0.
    HANDLE const keeper = create();
    auto* keeperView = map (keeper);
    ASSERT_NE (keeperView, nullptr);
    keeperView[0] = 0xAB;

    std::atomic<int> failures{ 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back ([&failures, t]
                              {
            for (int i = 0; i < 50; ++i)
            {
                // Adding the thread number makes neighbouring threads do opposite things in the
                // same round, so creates and opens overlap.
                HANDLE const mapping = (i + t) % 2 == 0 ? create() : open();

                if (mapping == nullptr)
                {
                    ++failures;
                    continue;
                }

                auto* view = static_cast<unsigned char*> (MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));

                if (view == nullptr || view[0] != 0xAB)
                    ++failures;

                if (view != nullptr)
                    UnmapViewOfFile (view);

                CloseHandle (mapping);
            } });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    UnmapViewOfFile (keeperView);
    CloseHandle (keeper);
    // After 400 rounds of taking and releasing, the name must still go with the keeper, which
    // shows that no hold was left over.
    EXPECT_FALSE (systemHasName());
}

} // namespace

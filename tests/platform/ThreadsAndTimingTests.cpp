/*
 * Checks the Windows-style clock, thread priority, event, one-time initialisation and special
 * folder calls against what Linux itself reports. Tests that change a thread's priority do so in a
 * thread of their own, and racing threads are joined before their shared counters are judged. The
 * folder tests redirect HOME to a temporary folder and put the environment back afterwards. Most
 * timing checks set lower bounds or generous limits, so a slow machine does not fail them.
 */
#include "platform/Events.h"
#include "platform/InitOnce.h"
#include "platform/ShellFolders.h"
#include "platform/Threads.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

TEST (Timing, TickAndCounterAreMonotonicAndFollowSleep)
{
    LARGE_INTEGER frequency{};
    ASSERT_TRUE (QueryPerformanceFrequency (&frequency));
    // One count is one nanosecond, so the differences below read directly as nanoseconds.
    EXPECT_EQ (frequency.QuadPart, 1000000000LL);

    LARGE_INTEGER before{};
    ASSERT_TRUE (QueryPerformanceCounter (&before));
    DWORD const tickBefore = timeGetTime();
    LARGE_INTEGER previous = before;
    DWORD previousTick = tickBefore;

    for (int i = 0; i < 1000; ++i)
    {
        LARGE_INTEGER now{};
        QueryPerformanceCounter (&now);
        DWORD const tick = timeGetTime();
        EXPECT_GE (now.QuadPart, previous.QuadPart);
        // Unsigned subtraction handles the wrap: from 0xFFFFFFFF to 0 gives 1, while one step back
        // gives 0xFFFFFFFF, which lies in the upper half and fails.
        EXPECT_LT (static_cast<DWORD> (tick - previousTick), 0x80000000u); // never goes back, across a wrap too
        previous = now;
        previousTick = tick;
    }

    Sleep (30);
    LARGE_INTEGER after{};
    QueryPerformanceCounter (&after);
    // 30 ms are 30000000 counts. There is no upper bound, since a sleep may last longer than
    // asked; the tick check below allows one millisecond of slack.
    EXPECT_GE (after.QuadPart - before.QuadPart, 30000000LL);
    EXPECT_GE (static_cast<DWORD> (timeGetTime() - tickBefore), 29u);
}

TEST (Priorities, BelowNormalLowersTheThreadAndOthersAreBestEffort)
{
    // The change is made in a thread that ends right after, because an unprivileged thread usually
    // cannot raise its priority again and the later tests would run lowered.
    std::thread worker ([]
                        {
        // On Linux the nice value belongs to each thread, so the thread's own id reads this thread
        // alone.
        auto const tid = static_cast<id_t> (::syscall (SYS_gettid));
        int const before = ::getpriority (PRIO_PROCESS, tid);
        EXPECT_TRUE (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
        // A greater nice value means a lower priority.
        EXPECT_GT (::getpriority (PRIO_PROCESS, tid), before);

        // Refused by the system or not, the call reports success.
        EXPECT_TRUE (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)); });
    worker.join();

    int notAThread = 0;
    EXPECT_FALSE (SetThreadPriority (&notAThread, THREAD_PRIORITY_NORMAL));
}

// A thread started by a real-time thread inherits its policy; asking for any
// priority below time-critical must give it up, as on Windows.
TEST (Priorities, EveryPriorityBelowTimeCriticalLeavesRealTimeScheduling)
{
    struct Case
    {
        const char* name;
        int priority;
    };

    for (auto const& c : { Case{ "highest", THREAD_PRIORITY_HIGHEST }, Case{ "normal", THREAD_PRIORITY_NORMAL },
                           Case{ "below normal", THREAD_PRIORITY_BELOW_NORMAL }, Case{ "lowest", THREAD_PRIORITY_LOWEST } })
    {
        SCOPED_TRACE (c.name);
        // Written by the worker and read only after join, so it needs no atomic.
        bool raised = false;
        std::thread worker ([&]
                            {
            SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
            // Asks the system, because SetThreadPriority reports success even where real-time
            // scheduling was refused.
            raised = ::sched_getscheduler (0) == SCHED_FIFO;

            if (! raised)
                return;

            EXPECT_TRUE (SetThreadPriority (GetCurrentThread(), c.priority));
            EXPECT_EQ (::sched_getscheduler (0), SCHED_OTHER); });
        worker.join();

        // The skip returns from the function it stands in, so it must be here in the test body;
        // inside the lambda it would only end the worker.
        if (! raised)
            GTEST_SKIP() << "the system refuses real-time scheduling to this process";
    }
}

TEST (Events, ManualResetEventWakesEveryWaiterAndStaysSet)
{
    HANDLE const event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE (event, nullptr);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);

    std::atomic<int> woken{ 0 };
    std::vector<std::thread> waiters;

    for (int i = 0; i < 3; ++i)
        waiters.emplace_back ([&]
                              { if (WaitForSingleObject (event, INFINITE) == WAIT_OBJECT_0) ++woken; });

    // The set may come before some threads wait. As the event stays set, they still get through.
    EXPECT_TRUE (SetEvent (event));

    for (auto& waiter : waiters)
        waiter.join();

    EXPECT_EQ (woken.load(), 3);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);

    EXPECT_TRUE (ResetEvent (event));
    EXPECT_EQ (WaitForSingleObject (event, 20), WAIT_TIMEOUT);
    EXPECT_TRUE (CloseHandle (event));

    // A wait on a closed handle must fail at once and not block or report a signal.
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_FAILED);
    EXPECT_FALSE (SetEvent (event));
    EXPECT_EQ (GetLastError(), ERROR_INVALID_HANDLE);
}

TEST (Events, AutoResetEventReleasesOneWaitPerSignal)
{
    HANDLE const event = CreateEventA (nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_OBJECT_0);
    // The wait above used up the initial signal, so nothing is left for this one.
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);

    // The delay gives the main thread time to be asleep in its wait, so the set has to wake it and
    // not merely be found.
    std::thread signaller ([event]
                           { Sleep (10); SetEvent (event); });
    // Ten seconds is a limit, not an expected time: a lost signal fails the test instead of
    // hanging it.
    EXPECT_EQ (WaitForSingleObject (event, 10000), WAIT_OBJECT_0);
    signaller.join();
    EXPECT_EQ (WaitForSingleObject (event, 0), WAIT_TIMEOUT);
    CloseHandle (event);
}

namespace
{
    std::atomic<int> initialisations{ 0 };
    // Makes a single run fail: the callback clears it with exchange as it reads it.
    std::atomic<bool> failNextInitialisation{ false };
    int initialisedValue = 0;

    // Returning FALSE leaves the INIT_ONCE open for another attempt. Returning TRUE closes it, and
    // the context set here is then handed to every caller, also those that did not run the
    // callback.
    BOOL initialiseOnce (PINIT_ONCE, PVOID parameter, PVOID* context)
    {
        // Counted before the failure check, so failed runs are included in the total.
        ++initialisations;

        if (failNextInitialisation.exchange (false))
            return FALSE;

        Sleep (5); // keep the racing callers waiting inside
        initialisedValue = *static_cast<int*> (parameter);
        *context = &initialisedValue;
        return TRUE;
    }
} // namespace

TEST (InitOnce, RunsExactlyOnceUnderRacingThreadsAndRetriesAfterFailure)
{
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    initialisations = 0;
    failNextInitialisation = true;
    int value = 42;

    LPVOID context = nullptr;
    EXPECT_FALSE (InitOnceExecuteOnce (&once, initialiseOnce, &value, &context));
    EXPECT_EQ (initialisations.load(), 1);

    // A starting gate: each thread counts itself in and spins until all eight are there, so that
    // their calls really race.
    std::atomic<int> ready{ 0 };
    std::atomic<int> sawValue{ 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back ([&]
                              {
            ++ready;

            while (ready.load() < 8)
                std::this_thread::yield();

            LPVOID result = nullptr;

            // The pointer is compared before it is read, so a missing or wrong context counts as a
            // miss and is never followed.
            if (InitOnceExecuteOnce (&once, initialiseOnce, &value, &result) && result == &initialisedValue
                && *static_cast<int*> (result) == 42)
                ++sawValue; });
    }

    for (auto& thread : threads)
        thread.join();

    // One failed run plus one successful run. The eight racing threads add only one between them.
    EXPECT_EQ (initialisations.load(), 2);
    EXPECT_EQ (sawValue.load(), 8);
}

namespace
{
    // TearDown runs before the members are destroyed, so HOME already has its old value when the
    // temporary folder goes.
    class SpecialFoldersTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (auto* name : { "HOME", "XDG_CONFIG_HOME" })
            {
                auto const* value = std::getenv (name);
                // Keeps unset apart from empty, so each can be restored as it was. The text is
                // copied because a later setenv may invalidate the pointer from getenv.
                saved.push_back ({ name, value != nullptr, value != nullptr ? value : "" });
            }

            ::setenv ("HOME", home.get().c_str(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");
        }

        void TearDown() override
        {
            for (auto& [name, wasSet, value] : saved)
            {
                if (wasSet)
                    ::setenv (name.c_str(), value.c_str(), 1);
                else
                    ::unsetenv (name.c_str());
            }
        }

        struct Saved
        {
            std::string name;
            bool wasSet;
            std::string value;
        };

        OkariTest::TempFolder home;
        std::vector<Saved> saved;
    };

TEST_F (SpecialFoldersTest, ApplicationDataAndDocumentsFollowTheXdgRules)
{
    auto const homePath = home.get().string();
    EXPECT_EQ (getSpecialFolderPath (SpecialFolder::userApplicationData), homePath + "/.config");
    // No user-dirs.dirs exists yet, so the fallback under HOME applies.
    EXPECT_EQ (getSpecialFolderPath (SpecialFolder::userDocuments), homePath + "/Documents");

    ::setenv ("XDG_CONFIG_HOME", (homePath + "/cfg/").c_str(), 1);
    // The slash at the end of the variable's value is dropped.
    EXPECT_EQ (getSpecialFolderPath (SpecialFolder::userApplicationData), homePath + "/cfg");

    // An ofstream does not create folders, so this comes first. The unnamed stream below closes at
    // the end of its statement, which puts the text on disk before the next lookup reads it.
    std::filesystem::create_directories (homePath + "/cfg");
    std::ofstream (homePath + "/cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    // The file is found through XDG_CONFIG_HOME, and the $HOME inside it is expanded.
    EXPECT_EQ (getSpecialFolderPath (SpecialFolder::userDocuments), homePath + "/Papers");

    char path[MAX_PATH];
    // The last argument asks for the folder to be created. Nothing has made Papers until now, so
    // the stat below succeeds only if this call did.
    ASSERT_TRUE (SHGetSpecialFolderPathA (nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ (std::string (path), homePath + "/Papers");
    struct stat info
    {
    };
    EXPECT_EQ (::stat (path, &info), 0);

    ASSERT_TRUE (SHGetSpecialFolderPathA (nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_EQ (std::string (path), homePath + "/cfg");
    EXPECT_FALSE (SHGetSpecialFolderPathA (nullptr, path, 0x0028, FALSE));
}

} // namespace

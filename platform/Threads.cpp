#include "platform/Threads.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    HANDLE const currentThreadPseudoHandle = reinterpret_cast<HANDLE> (static_cast<std::intptr_t> (-2));
    std::atomic<int> timerPeriodRequests{ 0 };
} // namespace

void Sleep (DWORD milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

DWORD timeGetTime()
{
    auto const now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD> (std::chrono::duration_cast<std::chrono::milliseconds> (now).count());
}

BOOL QueryPerformanceCounter (LARGE_INTEGER* counter)
{
    if (counter == nullptr)
        return FALSE;

    auto const now = std::chrono::steady_clock::now().time_since_epoch();
    counter->QuadPart = static_cast<LONGLONG> (std::chrono::duration_cast<std::chrono::nanoseconds> (now).count());
    return TRUE;
}

BOOL QueryPerformanceFrequency (LARGE_INTEGER* frequency)
{
    if (frequency == nullptr)
        return FALSE;

    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

HANDLE GetCurrentThread()
{
    return currentThreadPseudoHandle;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD> (::syscall (SYS_gettid));
}

BOOL SetThreadPriority (HANDLE thread, int priority)
{
    if (thread != currentThreadPseudoHandle)
        return FALSE;

    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
    {
        // Real-time scheduling needs a privilege most users lack; keep the
        // default policy silently when refused.
        sched_param param{};
        param.sched_priority = sched_get_priority_max (SCHED_FIFO) - 1;
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
        return TRUE;
    }

    // Any other priority leaves real-time scheduling, as it does on Windows:
    // a thread started by a real-time one inherits its policy here, and
    // giving it up is always permitted.
    sched_param param{};
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);

    // Per-thread nice value: lowering priority is always permitted, raising it
    // may not be.
    int const niceValue = priority < 0 ? -priority * 5 : 0;
    setpriority (PRIO_PROCESS, static_cast<id_t> (::syscall (SYS_gettid)), niceValue);
    return TRUE;
}

MMRESULT timeBeginPeriod (UINT periodMs)
{
    if (periodMs == 0)
        return TIMERR_NOCANDO;

    timerPeriodRequests.fetch_add (1);
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod (UINT periodMs)
{
    if (periodMs == 0)
        return TIMERR_NOCANDO;

    timerPeriodRequests.fetch_sub (1);
    return TIMERR_NOERROR;
}

int outstandingTimerPeriodRequests()
{
    return timerPeriodRequests.load();
}

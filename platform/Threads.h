#pragma once

#if defined(_WIN32)
# include "platform/win/Threads.h"
#else

// Threads and timing with the semantics of their Win32 namesakes.

#include "platform/Win32Types.h"

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

/** Suspends the calling thread for the given number of milliseconds. */
void Sleep (DWORD milliseconds);

/** Milliseconds of a steady clock, 32 bits, wrapping like the original. */
DWORD timeGetTime();

/** Nanosecond ticks of a steady clock; the frequency is 1e9. */
BOOL QueryPerformanceCounter (LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency (LARGE_INTEGER* frequency);

/** A pseudo handle naming the calling thread, as on Windows. */
HANDLE GetCurrentThread();

/** The calling thread's system id (the kernel's thread id here). */
DWORD GetCurrentThreadId();

/** Best effort: where the system refuses a priority, the thread keeps its
    current one and the call still reports success, so callers behave the
    same with and without the privilege. Only the calling thread's pseudo
    handle is supported. */
BOOL SetThreadPriority (HANDLE thread, int priority);

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

/** The system's timer resolution in ms. Sleeps and waits here are already
    as fine as the kernel allows, so these only count the requests: every
    timeBeginPeriod must be matched by a timeEndPeriod with the same period,
    and a period of 0 gives TIMERR_NOCANDO. */
MMRESULT timeBeginPeriod (UINT periodMs);
MMRESULT timeEndPeriod (UINT periodMs);

/** Requests made by timeBeginPeriod and not yet ended (for tests). */
int outstandingTimerPeriodRequests();
#endif

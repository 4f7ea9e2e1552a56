#pragma once

#if defined(_WIN32)
# include "platform/win/Events.h"
#else

// Event objects: manual-reset and auto-reset events with the Win32 calls the
// system uses. Handles are closed with CloseHandle.
//
// A named event is shared between processes: its state lives in a small named
// shared-memory block (the mapping stand-in, so the name lives exactly while
// some process holds it, as on Windows) and waits sleep on a futex in it.
// Setting and resetting a named event takes no lock: an audio thread may
// signal one. Setting makes a system call only while some thread waits.

#include "platform/Handles.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

/** With a name that exists already, a new handle to that event (its reset
    mode and state unchanged) and ERROR_ALREADY_EXISTS. A name must not
    contain '/' or '\\' (ERROR_INVALID_NAME). Security attributes are ignored. */
HANDLE CreateEventA (LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);

BOOL SetEvent (HANDLE event);
BOOL ResetEvent (HANDLE event);

/** Waits until the event is signalled or the time-out (ms, or INFINITE)
    elapses. An auto-reset event is reset by the wait it releases. Only event
    handles can be waited on. */
DWORD WaitForSingleObject (HANDLE object, DWORD milliseconds);
#endif

#pragma once

#if defined(_WIN32)
# include "platform/win/Events.h"
#else

// Event objects: unnamed manual-reset and auto-reset events with the Win32
// calls the system uses. Handles are closed with CloseHandle.

#include "platform/Handles.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

/** Only unnamed events exist here: a name gives nullptr with
    ERROR_NOT_SUPPORTED. Security attributes are ignored. */
HANDLE CreateEventA (LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);

BOOL SetEvent (HANDLE event);
BOOL ResetEvent (HANDLE event);

/** Waits until the event is signalled or the time-out (ms, or INFINITE)
    elapses. An auto-reset event is reset by the wait it releases. Only event
    handles can be waited on. */
DWORD WaitForSingleObject (HANDLE object, DWORD milliseconds);
#endif

#pragma once

#if defined(_WIN32)
# include "platform/win/Errors.h"
#else

// Win32 error codes and the per-thread "last error". The stand-ins report the
// Windows numbers wherever the system logs or returns them; failures with no
// Windows counterpart report the POSIX errno value unchanged.

#include "platform/Win32Types.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

/** The calling thread's last error, set by the stand-ins that document one. */
DWORD GetLastError();
void SetLastError (DWORD errorCode);

/** A POSIX errno as a Win32 code: ENOENT 2, EACCES/EPERM 5, ENOMEM 8,
    anything else unchanged. */
DWORD win32ErrorFromErrno (int posixError);
#endif

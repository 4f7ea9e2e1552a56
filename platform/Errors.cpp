/*
 * Keeps the last error in a thread-local, so a failure on one thread never overwrites another
 * thread's code, and maps POSIX errno values to Win32 codes.
 */
#include "platform/Errors.h"

#include <cerrno>

namespace
{
    thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError (DWORD errorCode)
{
    lastError = errorCode;
}

DWORD win32ErrorFromErrno (int posixError)
{
    switch (posixError)
    {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        default: return static_cast<DWORD> (posixError);
    }
}

/*
 * Holds an exclusive lock on a file through an open handle, which acquire stores only once the
 * lock is obtained. Closing that handle in release gives the lock up.
 */
#include "platform/ExclusiveFileLock.h"

#include "platform/FilePaths.h"

#include <windows.h>

ExclusiveFileLock::Result ExclusiveFileLock::acquire (const std::string& path)
{
    // Any earlier lock is dropped first, even if the new attempt then fails.
    release();

    if (path.empty())
        return Result::failed;

    auto const widePath = FilePaths::toUtf16 (path);

    if (widePath.empty())
        return Result::failed;

    // No security attributes: the handle is not inherited, and a new file gets
    // the default access of the user's own folder.
    HANDLE file = ::CreateFileW (widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
        return Result::failed;

    OVERLAPPED whole {};

    // Offset 0 with the maximum length covers the whole file, even an empty one.
    if (! ::LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    {
        // Read before CloseHandle, which may overwrite the last error.
        const bool busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
        ::CloseHandle (file);
        return busy ? Result::heldElsewhere : Result::failed;
    }

    handle = reinterpret_cast<std::intptr_t> (file);
    return Result::locked;
}

void ExclusiveFileLock::release()
{
    if (handle != invalidHandle)
        ::CloseHandle (reinterpret_cast<HANDLE> (handle));

    handle = invalidHandle;
}

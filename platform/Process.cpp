/*
 * Implements the Win32 working-folder query with getcwd.
 */
#include "platform/Process.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

DWORD GetCurrentDirectoryA (DWORD bufferLength, LPSTR buffer)
{
    std::string folder (4096, '\0');

    if (::getcwd (folder.data(), folder.size()) == nullptr)
    {
        SetLastError (win32ErrorFromErrno (errno));
        return 0;
    }

    folder.resize (std::strlen (folder.c_str()));

    // The size asked for includes the terminator, the length returned on success does not: "/tmp"
    // asks for 5 and returns 4.
    if (buffer == nullptr || folder.size() + 1 > bufferLength)
        return static_cast<DWORD> (folder.size() + 1);

    std::memcpy (buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD> (folder.size());
}

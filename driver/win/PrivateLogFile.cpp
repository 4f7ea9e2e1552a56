// Windows: the per-user folders the driver logs into (under the user's local
// application data) are private through their inherited access rules, so a
// file here only has to be a plain file: never a link or junction someone
// planted, never a file with a second name.

#include "driver/PrivateLogFile.h"

#include "platform/win/WindowsApi.h"

#include <fcntl.h>
#include <io.h>

namespace
{
    std::wstring toWide (const std::string& text)
    {
        auto const size = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);

        if (size <= 0)
            return {};

        std::wstring result (static_cast<std::size_t> (size), L'\0');
        MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, result.data(), size);
        result.resize (static_cast<std::size_t> (size - 1));
        return result;
    }
} // namespace

namespace PrivateLogFile
{
    bool ensurePrivateFolder (const std::string& folder)
    {
        auto const wide = toWide (folder);

        if (wide.empty())
            return false;

        if (! CreateDirectoryW (wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;

        auto const attributes = GetFileAttributesW (wide.c_str());

        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }

    int openForWriting (const std::string& path)
    {
        auto const wide = toWide (path);

        if (wide.empty())
            return -1;

        // The link itself is opened, never what it points to, so it can be
        // recognised and refused below.
        auto const file = CreateFileW (wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (file == INVALID_HANDLE_VALUE)
            return -1;

        BY_HANDLE_FILE_INFORMATION info{};
        auto const acceptable = GetFileType (file) == FILE_TYPE_DISK && GetFileInformationByHandle (file, &info)
                                && (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0
                                && info.nNumberOfLinks == 1 && SetEndOfFile (file);

        if (! acceptable)
        {
            CloseHandle (file);
            return -1;
        }

        auto const fd = _open_osfhandle (reinterpret_cast<intptr_t> (file), _O_WRONLY | _O_BINARY);

        if (fd < 0)
            CloseHandle (file);

        return fd;
    }

    bool prepareInPrivateFolder (const std::string& folder, const std::string& path)
    {
        if (! ensurePrivateFolder (folder))
            return false;

        auto const fd = openForWriting (path);

        if (fd < 0)
            return false;

        _close (fd);
        return true;
    }
} // namespace PrivateLogFile

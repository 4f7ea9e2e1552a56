// Windows: the per-user folders the driver logs into (under the user's local
// application data) are private through their inherited access rules, so a
// file here only has to be a plain file: never a link or junction someone
// planted, never a file with a second name.

#include "driver/PrivateLogFile.h"

#include "platform/FilePaths.h"
#include "platform/win/WindowsApi.h"

#include <cstdint>

#include <fcntl.h>
#include <io.h>

namespace PrivateLogFile
{
    bool ensurePrivateFolder (const std::string& folder)
    {
        auto const wide = FilePaths::toUtf16 (folder);

        if (wide.empty())
            return false;

        if (! CreateDirectoryW (wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;

        auto const attributes = GetFileAttributesW (wide.c_str());

        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }

    namespace
    {
        // Appends only, and shares writing and renaming, so every host that
        // loads the driver adds to the same file and a rotation never waits
        // for another host to close it.
        HANDLE openForAppending (const std::wstring& wide)
        {
            // The link itself is opened, never what it points to, so it can be
            // recognised and refused below.
            return CreateFileW (wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        }

        bool isPlainFile (HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
        {
            return GetFileType (file) == FILE_TYPE_DISK && GetFileInformationByHandle (file, &info)
                   && (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0
                   && info.nNumberOfLinks == 1;
        }
    } // namespace

    int openForWriting (const std::string& path, off_t maxBytes)
    {
        auto const wide = FilePaths::toUtf16 (path);

        if (wide.empty())
            return -1;

        auto file = openForAppending (wide);

        if (file == INVALID_HANDLE_VALUE)
            return -1;

        BY_HANDLE_FILE_INFORMATION info{};
        auto acceptable = isPlainFile (file, info);
        auto const size = (static_cast<std::uint64_t> (info.nFileSizeHigh) << 32) | info.nFileSizeLow;

        if (acceptable && size > static_cast<std::uint64_t> (maxBytes))
        {
            // Rotated once: what another host renamed a moment ago is kept too.
            CloseHandle (file);
            MoveFileExW (wide.c_str(), (wide + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
            file = openForAppending (wide);

            if (file == INVALID_HANDLE_VALUE)
                return -1;

            acceptable = isPlainFile (file, info);
        }

        if (! acceptable)
        {
            CloseHandle (file);
            return -1;
        }

        auto const fd = _open_osfhandle (reinterpret_cast<intptr_t> (file), _O_WRONLY | _O_APPEND | _O_BINARY);

        if (fd < 0)
            CloseHandle (file);

        return fd;
    }

    std::FILE* openStreamForWriting (const std::string& path)
    {
        auto const fd = openForWriting (path);
        auto* const stream = fd >= 0 ? _fdopen (fd, "a") : nullptr;

        if (stream == nullptr && fd >= 0)
            _close (fd);

        return stream;
    }

    bool prepareInPrivateFolder (const std::string& folder, const std::string& path, off_t maxBytes)
    {
        if (! ensurePrivateFolder (folder))
            return false;

        auto const fd = openForWriting (path, maxBytes);

        if (fd < 0)
            return false;

        _close (fd);
        return true;
    }
} // namespace PrivateLogFile

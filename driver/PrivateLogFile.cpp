#include "driver/PrivateLogFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateLogFile
{
    bool ensurePrivateFolder (const std::string& folder)
    {
        if (folder.empty())
            return false;

        if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;

        struct stat info
        {
        };

        if (::lstat (folder.c_str(), &info) != 0)
            return false;

        return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    int openForWriting (const std::string& path)
    {
        auto const fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

        if (fd < 0)
            return -1;

        struct stat info
        {
        };

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1
            || ::fchmod (fd, 0600) != 0 || ::ftruncate (fd, 0) != 0)
        {
            ::close (fd);
            return -1;
        }

        // Blocking writes from here on.
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }

    std::FILE* openStreamForWriting (const std::string& path)
    {
        auto const fd = openForWriting (path);
        auto* const stream = fd >= 0 ? ::fdopen (fd, "w") : nullptr;

        if (stream == nullptr && fd >= 0)
            ::close (fd);

        return stream;
    }

    bool prepareInPrivateFolder (const std::string& folder, const std::string& path)
    {
        if (! ensurePrivateFolder (folder))
            return false;

        auto const fd = openForWriting (path);

        if (fd < 0)
            return false;

        ::close (fd);
        return true;
    }
} // namespace PrivateLogFile

/*
 * Opens log files for appending and judges each one by its descriptor rather than its name, so a
 * name swapped after the open cannot change which file was checked. An oversized file is renamed
 * while a lock on the file itself is held, and the loop then opens the name again. The stream and
 * folder functions build on that descriptor: one wraps it, the other closes it once the checks
 * have passed.
 */
#include "driver/PrivateLogFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateLogFile
{
    bool ensurePrivateFolder (const std::string& folder)
    {
        if (folder.empty())
            return false;

        // Only the last level is created, so a missing parent fails here. EEXIST is no failure
        // yet, since whatever stands there is judged below.
        if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;

        struct stat info
        {
        };

        // lstat describes a link itself, so a link to a good folder fails S_ISDIR.
        if (::lstat (folder.c_str(), &info) != 0)
            return false;

        return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    namespace
    {
        int openOwnFile (const std::string& path)
        {
            // O_NONBLOCK keeps a FIFO under this name from holding up the open. The mode counts
            // only on creation, hence the fchmod below for older files.
            auto const fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

            if (fd < 0)
                return -1;

            struct stat info
            {
            };

            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1
                || ::fchmod (fd, 0600) != 0)
            {
                ::close (fd);
                return -1;
            }

            // Blocking writes from here on.
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }

        bool sameFile (int fd, const std::string& path)
        {
            struct stat opened
            {
            };
            struct stat named
            {
            };

            return ::fstat (fd, &opened) == 0 && ::lstat (path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
                   && opened.st_ino == named.st_ino;
        }
    } // namespace

    int openForWriting (const std::string& path, off_t maxBytes)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            auto const fd = openOwnFile (path);

            if (fd < 0)
                return -1;

            struct stat info
            {
            };

            if (::fstat (fd, &info) != 0 || info.st_size <= maxBytes)
                return fd;

            // Whoever holds the lock and still finds this file under the name
            // rotates it; the others then open the fresh one.
            if (::flock (fd, LOCK_EX) == 0)
            {
                // Another process may have rotated while this one waited for the lock. Renaming
                // then would push the fresh file over the one just saved.
                if (sameFile (fd, path))
                    ::rename (path.c_str(), (path + ".1").c_str());

                ::flock (fd, LOCK_UN);
            }

            ::close (fd);
        }

        // After four rounds the size is no longer looked at, so constant rotation elsewhere does
        // not cost the caller its log.
        return openOwnFile (path);
    }

    std::FILE* openStreamForWriting (const std::string& path)
    {
        auto const fd = openForWriting (path);
        auto* const stream = fd >= 0 ? ::fdopen (fd, "w") : nullptr;

        if (stream == nullptr && fd >= 0)
            ::close (fd);

        return stream;
    }

    bool prepareInPrivateFolder (const std::string& folder, const std::string& path, off_t maxBytes)
    {
        if (! ensurePrivateFolder (folder))
            return false;

        auto const fd = openForWriting (path, maxBytes);

        if (fd < 0)
            return false;

        ::close (fd);
        return true;
    }
} // namespace PrivateLogFile

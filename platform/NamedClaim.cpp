#include "platform/NamedClaim.h"

#include "platform/SharedMemory.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool sameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // A holder that releases removes the name: one that opened the object
    // just before may then lock a file nobody else can find, and tries again.
    constexpr int attempts = 8;
} // namespace

NamedClaim::Result NamedClaim::take (const char* name)
{
    release();

    if (name == nullptr || *name == '\0' || std::strpbrk (name, "/\\") != nullptr)
        return Result::failed;

    auto const objectPath = sharedMemoryObjectName (name);

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        auto const fd = ::shm_open (objectPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (fd < 0)
            return Result::failed;

        // Another user's object under our name could be held to keep us out.
        struct stat opened
        {
        };

        if (::fstat (fd, &opened) != 0 || opened.st_uid != ::geteuid())
        {
            ::close (fd);
            return Result::failed;
        }

        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            auto const busy = errno == EWOULDBLOCK;
            ::close (fd);
            return busy ? Result::heldElsewhere : Result::failed;
        }

        auto const current = ::shm_open (objectPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
        struct stat named
        {
        };
        auto const stillNamed = current >= 0 && ::fstat (current, &named) == 0 && sameFile (opened, named);

        if (current >= 0)
            ::close (current);

        if (stillNamed)
        {
            descriptor = fd;
            objectName = objectPath;
            return Result::taken;
        }

        ::close (fd);
    }

    return Result::failed;
}

void NamedClaim::release()
{
    if (descriptor < 0)
        return;

    // Removed while still locked: a later taker makes a new object.
    ::shm_unlink (objectName.c_str());
    ::close (descriptor);
    descriptor = -1;
    objectName.clear();
}

bool NamedClaim::isHeld() const noexcept
{
    return descriptor >= 0;
}

#include "platform/ExclusiveFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ExclusiveFileLock::Result ExclusiveFileLock::acquire (const std::string& path)
{
    release();

    if (path.empty())
        return Result::failed;

    // Close-on-exec: programs started later (the scanner) must not inherit
    // the lock and keep it after its holder has gone.
    auto const fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return Result::failed;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const bool busy = errno == EWOULDBLOCK;
        ::close (fd);
        return busy ? Result::heldElsewhere : Result::failed;
    }

    handle = fd;
    return Result::locked;
}

void ExclusiveFileLock::release()
{
    if (handle != invalidHandle)
        ::close (static_cast<int> (handle));

    handle = invalidHandle;
}

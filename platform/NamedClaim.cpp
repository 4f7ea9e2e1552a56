#include "platform/NamedClaim.h"

#include "platform/SharedMemory.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NamedClaim::Result NamedClaim::take (const char* name)
{
    release();

    if (name == nullptr || *name == '\0' || std::strpbrk (name, "/\\") != nullptr)
        return Result::failed;

    // An abstract socket name (it starts with a zero byte): the system frees
    // it with the socket, also when the process dies, and nothing of it is
    // left in any folder.
    auto const claimName = sharedMemoryObjectName (name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;

    if (claimName.size() + 1 > sizeof (address.sun_path))
        return Result::failed;

    std::memcpy (address.sun_path + 1, claimName.data(), claimName.size());
    auto const length = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + 1 + claimName.size());

    auto const fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return Result::failed;

    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0)
    {
        auto const busy = errno == EADDRINUSE;
        ::close (fd);
        return busy ? Result::heldElsewhere : Result::failed;
    }

    descriptor = fd;
    return Result::taken;
}

void NamedClaim::release()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
}

bool NamedClaim::isHeld() const noexcept
{
    return descriptor >= 0;
}

#include "platform/NamedClaim.h"

#include "platform/Errors.h"
#include "platform/SharedMemory.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    // Guards the list of held claims and every change of a claim's
    // descriptor, so no fork falls between a descriptor's making and its
    // listing. Constant-initialised and never destroyed: claims of static
    // objects may go after everything else.
    std::mutex heldLock;
    NamedClaim* firstHeld = nullptr;

    /** The lock request on the block object's first byte. */
    struct flock firstByte (short type)
    {
        struct flock request
        {
        };
        request.l_type = type;
        request.l_whence = SEEK_SET;
        request.l_start = 0;
        request.l_len = 1;
        return request;
    }
} // namespace

NamedClaim::Result NamedClaim::take (const char* blockName)
{
    release();
    failure = {};

    if (! isUsableName (blockName))
        return fail ("naming the block", ERROR_INVALID_NAME);

    // Once per process (and per library that links this file: the system
    // forgets a library's handlers when it unloads).
    static bool const handlersRegistered = ::pthread_atfork (beforeFork, afterForkInParent, afterForkInChild) == 0;

    if (! handlersRegistered)
        return fail ("registering the fork handlers", ERROR_NOT_ENOUGH_MEMORY);

    auto const objectName = sharedMemoryObjectName (blockName);
    std::lock_guard<std::mutex> const guard (heldLock);

    // A lock of the object itself reaches every process that can open the
    // block, whatever else it does not share with this one. Owned by this
    // open file description: another object, in this process or another,
    // is refused, and the system drops it when the last descriptor goes.
    auto const fd = ::shm_open (objectName.c_str(), O_RDWR | O_CLOEXEC, 0);

    if (fd < 0)
        return fail ("opening the block's shared-memory object", win32ErrorFromErrno (errno));

    auto lock = firstByte (F_WRLCK);
    int locked;

    while ((locked = ::fcntl (fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR)
    {
    }

    if (locked != 0)
    {
        auto const error = errno;
        ::close (fd);

        if (error == EAGAIN || error == EACCES)
            return Result::heldElsewhere;

        return fail ("locking the block's shared-memory object", win32ErrorFromErrno (error));
    }

    descriptor.store (fd);
    list();
    return Result::taken;
}

void NamedClaim::release()
{
    std::lock_guard<std::mutex> const guard (heldLock);
    auto const fd = descriptor.exchange (-1);

    if (fd < 0)
        return;

    unlist();

    // Unlocked before the close: a child forked a moment ago may not have
    // closed its copy of the descriptor yet, and the lock is the open file
    // description's, not this descriptor's.
    auto unlock = firstByte (F_UNLCK);
    ::fcntl (fd, F_OFD_SETLK, &unlock);
    ::close (fd);
}

bool NamedClaim::isHeld() const noexcept
{
    return descriptor.load() >= 0;
}

void NamedClaim::list() noexcept
{
    previousHeld = nullptr;
    nextHeld = firstHeld;

    if (firstHeld != nullptr)
        firstHeld->previousHeld = this;

    firstHeld = this;
}

void NamedClaim::unlist() noexcept
{
    (previousHeld != nullptr ? previousHeld->nextHeld : firstHeld) = nextHeld;

    if (nextHeld != nullptr)
        nextHeld->previousHeld = previousHeld;

    previousHeld = nextHeld = nullptr;
}

void NamedClaim::beforeFork() noexcept
{
    heldLock.lock();
}

void NamedClaim::afterForkInParent() noexcept
{
    heldLock.unlock();
}

void NamedClaim::afterForkInChild() noexcept
{
    // The child shares each lock's open file description: closing its copy
    // (never unlocking, which would unlock the parent's) leaves the lock
    // with the parent alone, and the child's objects hold nothing. Only
    // calls that are safe in a forked child.
    for (auto* claim = firstHeld; claim != nullptr;)
    {
        auto* const next = claim->nextHeld;
        ::close (claim->descriptor.exchange (-1));
        claim->previousHeld = claim->nextHeld = nullptr;
        claim = next;
    }

    firstHeld = nullptr;
    heldLock.unlock();
}

#include "platform/SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Views must start on the Windows allocation granularity.
    constexpr std::uint64_t allocationGranularity = 65536;

    constexpr off_t guardByte = 0;
    constexpr off_t holderByte = 1;

    std::string namePrefix()
    {
        if (auto const* prefix = std::getenv ("OKARI_SHM_PREFIX"); prefix != nullptr)
            return prefix;

        return "okari_" + std::to_string (::getuid()) + "_";
    }

    bool isValidName (LPCSTR name)
    {
        if (name == nullptr || *name == '\0')
            return false;

        for (auto* c = name; *c != '\0'; ++c)
            if (*c == '/' || *c == '\\')
                return false;

        return true;
    }

    bool lockByte (int fd, off_t byte, short type, bool wait)
    {
        struct flock request
        {
        };
        request.l_type = type;
        request.l_whence = SEEK_SET;
        request.l_start = byte;
        request.l_len = 1;

        for (;;)
        {
            if (::fcntl (fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) == 0)
                return true;

            if (errno != EINTR)
                return false;
        }
    }

    bool sameObject (int fdA, int fdB)
    {
        struct stat a
        {
        };
        struct stat b
        {
        };
        return ::fstat (fdA, &a) == 0 && ::fstat (fdB, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    /** The companion lock object of a block, held with its guard byte locked.
        Byte 0 is the guard that serialises creating, opening and releasing;
        byte 1 carries one shared lock per holder. */
    class Companion
    {
    public:
        explicit Companion (std::string blockName)
            : objectName (std::move (blockName))
            , lockName (objectName + ".lock")
        {
        }

        ~Companion()
        {
            if (fd >= 0)
                ::close (fd);
        }

        const std::string& blockName() const { return objectName; }

        DWORD acquireGuard()
        {
            for (;;)
            {
                fd = ::shm_open (lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

                if (fd < 0)
                    return win32ErrorFromErrno (errno);

                if (! lockByte (fd, guardByte, F_WRLCK, true))
                {
                    auto const error = errno;
                    ::close (fd);
                    fd = -1;
                    return win32ErrorFromErrno (error);
                }

                // A releaser may have removed the lock object while we waited;
                // then our lock guards nothing and we start over.
                int const current = ::shm_open (lockName.c_str(), O_RDWR | O_CLOEXEC, 0);
                bool const stillNamed = current >= 0 && sameObject (fd, current);

                if (current >= 0)
                    ::close (current);

                if (stillNamed)
                {
                    ::fchmod (fd, 0600);
                    return ERROR_SUCCESS;
                }

                ::close (fd);
                fd = -1;
            }
        }

        /** For a holder: the lock object cannot vanish while we hold our
            share, so the descriptor we have is the named one. */
        DWORD acquireGuardAsHolder()
        {
            return lockByte (fd, guardByte, F_WRLCK, true) ? ERROR_SUCCESS : win32ErrorFromErrno (errno);
        }

        void releaseGuard()
        {
            lockByte (fd, guardByte, F_UNLCK, false);
        }

        /** True when no other holder has a lock on the holder byte; we then
            hold it exclusively. */
        bool soleHolder()
        {
            return lockByte (fd, holderByte, F_WRLCK, false);
        }

        void becomeHolder()
        {
            lockByte (fd, holderByte, F_RDLCK, false);
        }

        /** Removes the block's name and the lock object (guard held). */
        void removeNames()
        {
            ::shm_unlink (objectName.c_str());
            ::shm_unlink (lockName.c_str());
        }

    private:
        std::string const objectName;
        std::string const lockName;
        int fd = -1;
    };

    /** One holding of a block: kept alive by its handle and its views. */
    class Section
    {
    public:
        Section (std::unique_ptr<Companion> lock, int fd)
            : companion (std::move (lock))
            , blockFd (fd)
        {
        }

        ~Section()
        {
            ::close (blockFd);

            if (companion->acquireGuardAsHolder() != ERROR_SUCCESS)
                return;

            // Our own holder lock is converted in place, so success means we
            // were the last holder.
            if (companion->soleHolder())
                companion->removeNames();

            companion->releaseGuard();
        }

        std::uint64_t currentSize() const
        {
            struct stat info
            {
            };
            return ::fstat (blockFd, &info) == 0 ? static_cast<std::uint64_t> (info.st_size) : 0;
        }

        int descriptor() const { return blockFd; }

    private:
        std::unique_ptr<Companion> companion;
        int const blockFd;
    };

    class FileMapping final : public KernelObject
    {
    public:
        FileMapping (std::shared_ptr<Section> s, bool canWrite)
            : section (std::move (s))
            , writable (canWrite)
        {
        }

        std::shared_ptr<Section> const section;
        bool const writable;
    };

    struct View
    {
        std::size_t length;
        std::shared_ptr<Section> section;
    };

    struct Views
    {
        std::mutex lock;
        std::map<const void*, View> byAddress;

        ~Views();
    };

    // Plain data outlives the table: views unmapped from static destructors
    // that run after it find no table instead of a destroyed one.
    std::atomic<bool> viewsGone{ false };

    Views::~Views()
    {
        viewsGone.store (true);
    }

    // Every library that links these stand-ins has a table of its own, freed
    // when that library unloads or the process ends: a table kept beyond its
    // library's unload would be lost memory. Null once it is gone.
    Views* views()
    {
        static Views all;
        return viewsGone.load() ? nullptr : &all;
    }

    HANDLE fail (DWORD error)
    {
        SetLastError (error);
        return nullptr;
    }
} // namespace

std::string sharedMemoryObjectName (const std::string& name)
{
    return "/" + namePrefix() + name;
}

HANDLE CreateFileMappingA (HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name)
{
    if (file != INVALID_HANDLE_VALUE || name == nullptr || (protect != PAGE_READWRITE && protect != PAGE_READONLY))
        return fail (ERROR_INVALID_PARAMETER);

    if (! isValidName (name))
        return fail (ERROR_INVALID_NAME);

    auto const size = (static_cast<std::uint64_t> (maximumSizeHigh) << 32) | maximumSizeLow;

    if (size == 0)
        return fail (ERROR_INVALID_PARAMETER);

    auto companion = std::make_unique<Companion> (sharedMemoryObjectName (name));

    if (auto const error = companion->acquireGuard(); error != ERROR_SUCCESS)
        return fail (error);

    auto const& objectName = companion->blockName();
    bool existed = false;
    int fd = -1;

    bool const nobodyHolds = companion->soleHolder();

    if (! nobodyHolds)
    {
        fd = ::shm_open (objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
        existed = fd >= 0;
    }

    if (nobodyHolds || (fd < 0 && errno == ENOENT))
    {
        // Nobody holds the name: whatever still carries it was left by a
        // holder that died.
        ::shm_unlink (objectName.c_str());
        fd = ::shm_open (objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd >= 0 && (::fchmod (fd, 0600) != 0 || ::ftruncate (fd, static_cast<off_t> (size)) != 0))
        {
            auto const error = errno;
            ::close (fd);
            ::shm_unlink (objectName.c_str());
            fd = -1;
            errno = error;
        }
    }

    if (fd < 0)
    {
        auto const error = win32ErrorFromErrno (errno);

        if (companion->soleHolder())
            companion->removeNames();

        companion->releaseGuard();
        return fail (error);
    }

    companion->becomeHolder();
    companion->releaseGuard();

    auto section = std::make_shared<Section> (std::move (companion), fd);
    HANDLE const handle = KernelObject::publish (new FileMapping (std::move (section), protect == PAGE_READWRITE));

    if (handle == nullptr)
        return nullptr;

    SetLastError (existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE OpenFileMappingA (DWORD desiredAccess, BOOL, LPCSTR name)
{
    if (name == nullptr)
        return fail (ERROR_INVALID_PARAMETER);

    if (! isValidName (name))
        return fail (ERROR_INVALID_NAME);

    auto companion = std::make_unique<Companion> (sharedMemoryObjectName (name));

    if (auto const error = companion->acquireGuard(); error != ERROR_SUCCESS)
        return fail (error);

    if (companion->soleHolder())
    {
        // No holder is alive: the name is absent, and a leftover is removed.
        companion->removeNames();
        companion->releaseGuard();
        return fail (ERROR_FILE_NOT_FOUND);
    }

    bool const writable = (desiredAccess & FILE_MAP_WRITE) != 0;
    int const fd = ::shm_open (companion->blockName().c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);

    if (fd < 0)
    {
        auto const error = win32ErrorFromErrno (errno);
        companion->releaseGuard();
        return fail (error);
    }

    companion->becomeHolder();
    companion->releaseGuard();

    auto section = std::make_shared<Section> (std::move (companion), fd);
    HANDLE const handle = KernelObject::publish (new FileMapping (std::move (section), writable));

    if (handle == nullptr)
        return nullptr;

    SetLastError (ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile (HANDLE handle, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow, SIZE_T bytesToMap)
{
    auto const mapping = KernelObject::lookupAs<FileMapping> (handle);

    if (mapping == nullptr)
        return fail (ERROR_INVALID_HANDLE);

    bool const wantsWrite = (desiredAccess & FILE_MAP_WRITE) != 0;

    if (wantsWrite && ! mapping->writable)
        return fail (ERROR_ACCESS_DENIED);

    auto const offset = (static_cast<std::uint64_t> (fileOffsetHigh) << 32) | fileOffsetLow;

    if (offset % allocationGranularity != 0)
        return fail (ERROR_MAPPED_ALIGNMENT);

    auto const size = mapping->section->currentSize();

    if (offset >= size)
        return fail (ERROR_ACCESS_DENIED);

    auto const length = bytesToMap == 0 ? size - offset : static_cast<std::uint64_t> (bytesToMap);

    // Touching a mapping past the end of the block raises SIGBUS, so a view
    // that does not fit is refused.
    if (length > size - offset)
        return fail (ERROR_ACCESS_DENIED);

    int const protection = wantsWrite ? (PROT_READ | PROT_WRITE) : PROT_READ;
    void* address = ::mmap (nullptr, static_cast<std::size_t> (length), protection, MAP_SHARED,
                            mapping->section->descriptor(), static_cast<off_t> (offset));

    if (address == MAP_FAILED)
        return fail (win32ErrorFromErrno (errno));

    auto* all = views();

    if (all == nullptr)
    {
        ::munmap (address, static_cast<std::size_t> (length));
        return fail (ERROR_INVALID_HANDLE);
    }

    std::lock_guard<std::mutex> lock (all->lock);
    all->byAddress[address] = View{ static_cast<std::size_t> (length), mapping->section };
    SetLastError (ERROR_SUCCESS);
    return address;
}

BOOL UnmapViewOfFile (LPCVOID baseAddress)
{
    std::shared_ptr<Section> section;

    {
        auto* all = views();

        // Without the table the view's length is unknown: it stays mapped
        // until the process ends.
        if (all == nullptr)
        {
            SetLastError (ERROR_INVALID_ADDRESS);
            return FALSE;
        }

        std::lock_guard<std::mutex> lock (all->lock);
        auto const it = all->byAddress.find (baseAddress);

        if (it == all->byAddress.end())
        {
            SetLastError (ERROR_INVALID_ADDRESS);
            return FALSE;
        }

        ::munmap (const_cast<void*> (baseAddress), it->second.length);
        section = std::move (it->second.section);
        all->byAddress.erase (it);
    }

    // The last reference releases the block outside the view table's lock.
    section.reset();
    return TRUE;
}

#pragma once

// An exclusive lock on a file, taken without waiting and held while this
// object lives (flock on POSIX, LockFileEx on Windows). The system drops it
// when the process ends, however it ends. The file is made when missing,
// readable and writable by its owner only; children never inherit it.

#include <cstdint>
#include <string>

class ExclusiveFileLock
{
public:
    enum class Result
    {
        locked,       // this object holds the lock
        heldElsewhere, // another holder has it
        failed        // the file could not be made or opened
    };

    ExclusiveFileLock() = default;
    ~ExclusiveFileLock() { release(); }

    /** Tries once to take the lock on the file at this UTF-8 path. */
    Result acquire (const std::string& path);

    void release();

    bool isHeld() const noexcept { return handle != invalidHandle; }

private:
    static constexpr std::intptr_t invalidHandle = -1;
    std::intptr_t handle = invalidHandle; // a descriptor, or a Windows handle's value

    ExclusiveFileLock (const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator= (const ExclusiveFileLock&) = delete;
};

#pragma once

// A claim known by name to every process of the user's session, which one
// holder has at a time: taken without waiting, held by this object (not by a
// thread, so any thread may release it) until it is released or the object
// goes, and dropped by the system when the holder's process ends, however it
// ends, so a crashed holder never keeps it.
//
// Windows: an exclusive lock on the file "<name>_<session>.lock" in the folder
// "Okari" of the user's local application data. Elsewhere: a local socket
// bound to an abstract name made as the blocks' names are (the prefix of
// OKARI_SHM_PREFIX), which leaves nothing behind.

#if defined(_WIN32)
# include "platform/ExclusiveFileLock.h"
#endif

class NamedClaim
{
public:
    enum class Result
    {
        taken,         // this object holds the claim
        heldElsewhere, // another holder has it, in this process or another
        failed         // the claim could not be made or looked at
    };

    NamedClaim() = default;
    ~NamedClaim() { release(); }

    /** Tries once to take the claim; a name holds no path separator. */
    Result take (const char* name);

    void release();

    bool isHeld() const noexcept;

private:
#if defined(_WIN32)
    ExclusiveFileLock file;
#else
    int descriptor = -1;
#endif

    NamedClaim (const NamedClaim&) = delete;
    NamedClaim& operator= (const NamedClaim&) = delete;
};

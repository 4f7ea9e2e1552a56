#pragma once

// A claim on a named shared-memory block (a mapping's name) that one holder
// has at a time: taken without waiting, held by this object (not by a
// thread: any thread may release it or look at it while another does) until
// it is released or the object goes, and dropped by the system when the
// holder's process ends, however it ends. It reaches exactly the processes
// that can open the block, and no child keeps it: children never inherit
// it, and a child forked without starting another program lets go of its
// copy at once.
//
// Windows: a named event "<block>_Claim" in the block's namespace (the logon
// session's); it exists while its holder keeps its handle, so a take that
// finds it, or is refused access to it, finds it held. A refused take holds
// it for a moment too: a take in that moment right after the holder let go
// is refused as well. Elsewhere: a write lock on the first byte of the
// block's own shared-memory object, owned by this object's open file
// description; the caller holds the block open, so the object stays the one
// the name leads to, and nothing else is made.

#include <atomic>
#include <cstdint>
#include <cstring>

class NamedClaim
{
public:
    enum class Result
    {
        taken,         // this object holds the claim
        heldElsewhere, // another holder has it, in this process or another
        failed         // the claim could not be made or looked at
    };

    /** Why the last take failed: the step, and the system's error. */
    struct Failure
    {
        const char* step = "";
        std::uint32_t systemError = 0;
    };

    NamedClaim() = default;
    ~NamedClaim() { release(); }

    /** Tries once to take the claim on the block `blockName`, which the
        caller holds open; a name holds no path separator. */
    Result take (const char* blockName);

    void release();

    bool isHeld() const noexcept;

    /** What the last take could not do, where it failed. */
    Failure lastFailure() const noexcept { return failure; }

private:
    /** A block's name as take accepts it: not empty, no path separator. */
    static bool isUsableName (const char* name) noexcept
    {
        return name != nullptr && *name != '\0' && std::strpbrk (name, "/\\") == nullptr;
    }

    Result fail (const char* step, std::uint32_t systemError) noexcept
    {
        failure = { step, systemError };
        return Result::failed;
    }

#if defined(_WIN32)
    std::atomic<void*> handle{ nullptr };
#else
    // The claims this process holds are listed, so that a forked child lets
    // go of its copies before it runs on (fork handlers).
    static void beforeFork() noexcept;
    static void afterForkInParent() noexcept;
    static void afterForkInChild() noexcept;
    void list() noexcept;
    void unlist() noexcept;

    std::atomic<int> descriptor{ -1 };
    NamedClaim* previousHeld = nullptr;
    NamedClaim* nextHeld = nullptr;
#endif
    Failure failure;

    NamedClaim (const NamedClaim&) = delete;
    NamedClaim& operator= (const NamedClaim&) = delete;
};

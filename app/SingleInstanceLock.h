#pragma once

#include "platform/ExclusiveFileLock.h"

#include <juce_core/juce_core.h>

/**
    Keeps one console per user: an exclusive advisory lock on a file in the
    user's own application-data folder, held while this object lives. The
    system drops the lock when the process ends, however it ends, so a
    crashed console never keeps the next one from starting, and a file left
    by another user concerns only that user.
*/
class SingleInstanceLock
{
public:
    /** Tries to take the lock on that file (made, with its folder, when missing). */
    explicit SingleInstanceLock (const juce::File& lockFile);
    ~SingleInstanceLock();

    /** True when this process holds the lock. */
    bool isHeld() const noexcept { return lock.isHeld(); }

    /** True only when another process holds it; a file that cannot be made
        or opened says nothing about other consoles. */
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

    /** "Okari_Console.lock" in the folder "Okari" of the user's application-data folder. */
    static juce::File getDefaultLockFile();

private:
    ExclusiveFileLock lock;
    bool heldElsewhere = false;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};

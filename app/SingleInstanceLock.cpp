/*
 * Makes one attempt at the lock, in the constructor, and remembers whether another process had it.
 */
#include "app/SingleInstanceLock.h"

#include "platform/ShellFolders.h"

SingleInstanceLock::SingleInstanceLock (const juce::File& lockFile)
{
    // An empty path, which getDefaultLockFile gives without a data folder, skips the attempt and
    // leaves heldElsewhere false.
    if (lockFile.getFullPathName().isEmpty() || ! lockFile.getParentDirectory().createDirectory().wasOk())
        return;

    heldElsewhere = lock.acquire (lockFile.getFullPathName().toStdString()) == ExclusiveFileLock::Result::heldElsewhere;
}

SingleInstanceLock::~SingleInstanceLock() = default;

juce::File SingleInstanceLock::getDefaultLockFile()
{
    auto const folder = getSpecialFolderPath (SpecialFolder::userApplicationData);

    if (folder.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (folder.c_str())).getChildFile ("Okari").getChildFile ("Okari_Console.lock");
}

#include "app/SingleInstanceLock.h"

#include "platform/ShellFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock (const juce::File& lockFile)
{
    if (lockFile.getFullPathName().isEmpty() || ! lockFile.getParentDirectory().createDirectory().wasOk())
        return;

    // Close-on-exec: programs the console starts (the scanner) must not
    // inherit the lock and keep it after the console has gone.
    auto const fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        heldElsewhere = errno == EWOULDBLOCK;
        ::close (fd);
        return;
    }

    descriptor = fd;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File SingleInstanceLock::getDefaultLockFile()
{
    auto const folder = getSpecialFolderPath (SpecialFolder::userApplicationData);

    if (folder.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (folder.c_str())).getChildFile ("Okari").getChildFile ("Okari_Console.lock");
}

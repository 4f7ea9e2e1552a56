#include "platform/NamedClaim.h"

#include "platform/FilePaths.h"
#include "platform/ShellFolders.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <windows.h>

NamedClaim::Result NamedClaim::take (const char* name)
{
    release();

    if (name == nullptr || *name == '\0' || std::strpbrk (name, "/\\") != nullptr)
        return Result::failed;

    auto const base = getSpecialFolderPath (SpecialFolder::userLocalApplicationData);

    if (base.empty())
        return Result::failed;

    // Named objects without a prefix live in the logon session's namespace:
    // the claim is the session's too.
    DWORD session = 0;

    if (! ::ProcessIdToSessionId (::GetCurrentProcessId(), &session))
        session = 0;

    auto const folder = base + "\\Okari";
    std::error_code error;
    std::filesystem::create_directories (FilePaths::native (folder), error);

    switch (file.acquire (folder + "\\" + name + "_" + std::to_string (session) + ".lock"))
    {
        case ExclusiveFileLock::Result::locked:
            return Result::taken;
        case ExclusiveFileLock::Result::heldElsewhere:
            return Result::heldElsewhere;
        case ExclusiveFileLock::Result::failed:
            break;
    }

    return Result::failed;
}

void NamedClaim::release()
{
    file.release();
}

bool NamedClaim::isHeld() const noexcept
{
    return file.isHeld();
}

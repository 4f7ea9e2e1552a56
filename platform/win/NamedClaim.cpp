#include "platform/NamedClaim.h"

#include <string>

#include <windows.h>

NamedClaim::Result NamedClaim::take (const char* blockName)
{
    release();
    failure = {};

    if (! isUsableName (blockName))
        return fail ("naming the block", ERROR_INVALID_NAME);

    // Beside the block's name and, like it, without a namespace prefix: the
    // logon session's namespace, so every program that can open the block
    // meets the claim, another user's among them. The object lives while a
    // handle to it is open: its holder's, which the system closes with the
    // holder's process. No security attributes: the handle is not inherited.
    auto const name = std::string (blockName) + "_Claim";
    HANDLE const object = ::CreateEventA (nullptr, TRUE, FALSE, name.c_str());
    auto const error = ::GetLastError();

    if (object == nullptr)
    {
        // It exists, made by a holder whose object this user may not open.
        if (error == ERROR_ACCESS_DENIED)
            return Result::heldElsewhere;

        return fail ("creating the claim's named event", error);
    }

    if (error == ERROR_ALREADY_EXISTS)
    {
        ::CloseHandle (object);
        return Result::heldElsewhere;
    }

    handle.store (object);
    return Result::taken;
}

void NamedClaim::release()
{
    if (auto* const object = handle.exchange (nullptr); object != nullptr)
        ::CloseHandle (object);
}

bool NamedClaim::isHeld() const noexcept
{
    return handle.load() != nullptr;
}

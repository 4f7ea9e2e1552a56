/*
 * Pairs each driver's subkey name in the ASIO registry key with its class id, then turns such a
 * class id into a live COM object. An object from create goes back through release, which drops
 * the reference before asking COM to free idle libraries. COM must already be initialised on the
 * calling thread, since nothing here does that.
 */
#include "tools/TestHost/HostDriverList.h"

#include "platform/Registry.h"

#include <algorithm>

namespace
{
    bool readClassId (HKEY driverKey, CLSID& classId)
    {
        char text[128]{};
        DWORD type = 0;
        // One byte is held back so a terminator fits even when the registry value was stored
        // without one: size is at most 127, the last index of text.
        DWORD size = sizeof (text) - 1;

        if (RegQueryValueExA (driverKey, "CLSID", nullptr, &type, reinterpret_cast<BYTE*> (text), &size) != ERROR_SUCCESS
            || type != REG_SZ)
            return false;

        text[std::min<DWORD> (size, sizeof (text) - 1)] = '\0';
        return guidFromString (text, classId);
    }
} // namespace

std::vector<HostDriverList::Entry> HostDriverList::enumerate()
{
    std::vector<Entry> entries;
    HKEY asioKey = nullptr;

    if (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &asioKey) != ERROR_SUCCESS)
        return entries;

    for (DWORD index = 0;; ++index)
    {
        char name[256]{};
        DWORD nameSize = sizeof (name);
        auto const result = RegEnumKeyExA (asioKey, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);

        if (result == ERROR_NO_MORE_ITEMS)
            break;

        HKEY driverKey = nullptr;

        // Only the end of the list stops the loop; a subkey that cannot be read or opened is
        // passed over.
        if (result != ERROR_SUCCESS || RegOpenKeyExA (asioKey, name, 0, KEY_READ, &driverKey) != ERROR_SUCCESS)
            continue;

        Entry entry;
        entry.name = name;

        if (readClassId (driverKey, entry.classId))
            entries.push_back (entry);

        RegCloseKey (driverKey);
    }

    RegCloseKey (asioKey);
    return entries;
}

HRESULT HostDriverList::create (const CLSID& classId, IASIO** driver)
{
    *driver = nullptr;
    void* object = nullptr;
    auto const result = CoCreateInstance (classId, nullptr, CLSCTX_INPROC_SERVER, classId, &object);

    if (FAILED (result) || object == nullptr)
    {
        CoFreeUnusedLibraries();
        // A success code without an object would pass a caller's FAILED test, so it is reported as
        // E_POINTER.
        return FAILED (result) ? result : E_POINTER;
    }

    *driver = static_cast<IASIO*> (object);
    return result;
}

void HostDriverList::release (IASIO*& driver)
{
    if (driver == nullptr)
        return;

    driver->Release();
    driver = nullptr;
    CoFreeUnusedLibraries();
}

std::string HostDriverList::errorName (ASIOError error)
{
    struct Name
    {
        ASIOError code;
        const char* text;
    };

    static constexpr Name names[] = {
        { ASE_OK, "ASE_OK" },
        { ASE_SUCCESS, "ASE_SUCCESS" },
        { ASE_NotPresent, "ASE_NotPresent" },
        { ASE_HWMalfunction, "ASE_HWMalfunction" },
        { ASE_InvalidParameter, "ASE_InvalidParameter" },
        { ASE_InvalidMode, "ASE_InvalidMode" },
        { ASE_SPNotAdvancing, "ASE_SPNotAdvancing" },
        { ASE_NoClock, "ASE_NoClock" },
        { ASE_NoMemory, "ASE_NoMemory" },
    };

    for (auto const& name : names)
        if (name.code == error)
            return name.text;

    // Other codes keep their number, so -1 gives "ASIO error -1".
    return "ASIO error " + std::to_string (error);
}

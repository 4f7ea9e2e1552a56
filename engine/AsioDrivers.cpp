/*
 * Finds ASIO drivers in the registry and manages the COM lifetime of a driver object. Listing
 * walks the subkeys and keeps the name and class id of each usable one; that class id later
 * creates the driver, and releasing it drops the reference before unused libraries are unloaded.
 * Error codes become text for messages.
 */
#include "engine/AsioDrivers.h"

#include "platform/Registry.h"

#include <cstring>

namespace
{
    bool readStringValue (HKEY key, const char* valueName, std::string& text)
    {
        char data[256]{};
        DWORD type = 0;
        // One byte is held back so the zeroed buffer stays terminated, as the registry may return
        // a string without its null. Data over 255 bytes makes the query fail, and the value
        // counts as unreadable.
        DWORD size = sizeof (data) - 1;

        if (RegQueryValueExA (key, valueName, nullptr, &type, reinterpret_cast<BYTE*> (data), &size) != ERROR_SUCCESS || type != REG_SZ)
            return false;

        text.assign (data, strnlen (data, size));
        return true;
    }
} // namespace

std::vector<AsioDriverInfo> listAsioDrivers()
{
    std::vector<AsioDriverInfo> drivers;
    HKEY root = nullptr;

    if (RegOpenKeyExA (HKEY_LOCAL_MACHINE, asioDriversKeyPath, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return drivers;

    for (DWORD index = 0;; ++index)
    {
        char name[256]{};
        // The call overwrites this with the name's length, so it is set to the full 256 again for
        // each subkey.
        DWORD nameSize = sizeof (name);
        const auto result = RegEnumKeyExA (root, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);

        if (result == ERROR_NO_MORE_ITEMS)
            break;

        if (result != ERROR_SUCCESS)
            continue;

        HKEY driverKey = nullptr;

        if (RegOpenKeyExA (root, name, 0, KEY_READ, &driverKey) != ERROR_SUCCESS)
            continue;

        AsioDriverInfo info;
        info.name = name;
        std::string idText;

        // A key without a class id names nothing that could be opened.
        if (readStringValue (driverKey, "CLSID", idText) && guidFromString (idText, info.classId))
            drivers.push_back (std::move (info));

        RegCloseKey (driverKey);
    }

    RegCloseKey (root);
    return drivers;
}

HRESULT createAsioDriver (const CLSID& classId, IASIO** driver)
{
    *driver = nullptr;

    // ASIO asks for the driver's own class id as the interface.
    const auto result = CoCreateInstance (classId, nullptr, CLSCTX_INPROC_SERVER, classId, reinterpret_cast<LPVOID*> (driver));

    if (FAILED (result))
    {
        *driver = nullptr;
        // The library may have been loaded before creation failed, so COM is asked to unload it
        // here.
        CoFreeUnusedLibraries();
    }

    return result;
}

void releaseAsioDriver (IASIO*& driver)
{
    if (driver == nullptr)
        return;

    driver->Release();
    // Clearing the caller's own pointer makes a second release do nothing.
    driver = nullptr;
    CoFreeUnusedLibraries();
}

std::string asioErrorName (ASIOError error)
{
    switch (error)
    {
        case ASE_OK: return "ASE_OK";
        case ASE_SUCCESS: return "ASE_SUCCESS";
        case ASE_NotPresent: return "ASE_NotPresent";
        case ASE_HWMalfunction: return "ASE_HWMalfunction";
        case ASE_InvalidParameter: return "ASE_InvalidParameter";
        case ASE_InvalidMode: return "ASE_InvalidMode";
        case ASE_SPNotAdvancing: return "ASE_SPNotAdvancing";
        case ASE_NoClock: return "ASE_NoClock";
        case ASE_NoMemory: return "ASE_NoMemory";
        default: break;
    }

    return "ASIO error " + std::to_string (error);
}

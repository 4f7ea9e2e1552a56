#pragma once

// The ASIO drivers installed on this computer: listed from the registry
// without loading any of them, and created through COM by class id.

#include "platform/Asio.h"

#include <string>
#include <vector>

struct AsioDriverInfo
{
    std::string name;
    CLSID classId{};
};

/** The key under HKEY_LOCAL_MACHINE that holds one subkey per driver, named
    as hosts show it, with the driver's class id in its "CLSID" value. */
constexpr const char* asioDriversKeyPath = "SOFTWARE\\ASIO";

/** Every registered driver with a readable class id, in registry order. */
std::vector<AsioDriverInfo> listAsioDrivers();

/** Loads the driver's library and makes a driver object; S_OK or the COM
    failure. The caller hands it back with releaseAsioDriver. */
HRESULT createAsioDriver (const CLSID& classId, IASIO** driver);

/** Drops the reference and lets COM unload libraries nobody uses any more. */
void releaseAsioDriver (IASIO*& driver);

/** "ASE_InvalidMode" and so on, for messages. */
std::string asioErrorName (ASIOError error);

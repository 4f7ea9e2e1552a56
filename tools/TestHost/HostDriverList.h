#pragma once

// The test host's own way to find and open ASIO drivers, as a DAW does it:
// the drivers listed under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO, each created by
// its class id through COM. Written apart from the console's own helpers so
// that a fault in those cannot hide in the program meant to catch it.

#include "platform/Asio.h"

#include <string>
#include <vector>

class HostDriverList
{
public:
    struct Entry
    {
        std::string name; // the subkey's name, as hosts show it
        CLSID classId{};
    };

    /** Every registered driver whose "CLSID" value parses, in registry order. */
    static std::vector<Entry> enumerate();

    /** A driver object (the driver's class id doubles as its interface id),
        or the COM failure with driver null. */
    static HRESULT create (const CLSID& classId, IASIO** driver);

    /** Drops the host's reference and lets COM unload unused libraries. */
    static void release (IASIO*& driver);

    /** "ASE_InvalidMode" and so on. */
    static std::string errorName (ASIOError error);
};

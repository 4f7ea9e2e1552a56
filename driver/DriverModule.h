#pragma once

// State of the driver library shared by the driver objects, the class
// factory and the exports.

#include "platform/Com.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace DriverModule
{
    /** The driver's class identifier, the same in QueryInterface, the class
        factory and the registry entries. */
    extern const CLSID classId;

    /** Every live driver object and class factory counts one. */
    extern std::atomic<int> objectCount;

    /** Stored when the library is attached to a process. */
    extern HMODULE moduleHandle;

    /** The class id as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; false when
        it does not fit the buffer. */
    bool formatClsidString (REFCLSID clsid, char* text, std::size_t size);

    /** The asynchronous log file: an absolute folder fixed at build time. */
    std::string asyncLogFilePath();

    /** Starts the asynchronous logger once per process. */
    void startAsyncLoggerOnce();
} // namespace DriverModule

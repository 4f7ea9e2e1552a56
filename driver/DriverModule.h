#pragma once

// State of the driver library shared by the driver objects, the class
// factory and the exports.

#include "platform/Com.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class AsyncLogger;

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

    /** The asynchronous log file's folder: the absolute folder fixed at
        build time, or when the build fixed none, "Okari" in the user's local
        application data. */
    std::string asyncLogFolder();
    std::string asyncLogFilePath();

    /** Starts the logger appending to the file in the folder, both checked
        as private, and keeps the file within maxBytes while it runs: a line
        that would take it past them goes to a fresh file, the full one
        becoming the one older file, as when a process opens it. */
    bool startBoundedLog (AsyncLogger& logger, const std::string& folder, const std::string& path, std::uint64_t maxBytes);

    /** Called first by every driver object: the first of them starts the
        asynchronous logger. */
    void driverObjectCreated();

    /** Called last by every driver object: when the last one goes, the
        logger it started is stopped and its writer joined here, on the
        releasing thread. Unloading the library must never do that: a thread
        cannot end while the loader holds its lock, so the join would never
        return. */
    void driverObjectDestroyed();

    /** Stops the logger when no driver object is left (the library is about
        to be unloadable). */
    void stopAsyncLoggerIfIdle();
} // namespace DriverModule

#include "driver/DriverModule.h"

#include "driver/PrivateLogFile.h"
#include "logging/AsyncLogger.h"
#include "platform/ShellFolders.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>

#ifndef OKARI_DRIVER_LOG_DIR
# error "OKARI_DRIVER_LOG_DIR must name the driver's log folder (absolute, fixed at build time)"
#endif

namespace DriverModule
{
    const CLSID classId = { 0x6A1F3C2E, 0x8B4D, 0x4E71, { 0x9C, 0x2A, 0x5D, 0x0E, 0x7B, 0x3F, 0x9A, 0x14 } };

    std::atomic<int> objectCount{ 0 };

    HMODULE moduleHandle = nullptr;

    bool formatClsidString (REFCLSID clsid, char* text, std::size_t size)
    {
        auto const written = std::snprintf (text, size, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                                            static_cast<unsigned long> (clsid.Data1), clsid.Data2, clsid.Data3,
                                            clsid.Data4[0], clsid.Data4[1], clsid.Data4[2], clsid.Data4[3],
                                            clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);

        return written > 0 && static_cast<std::size_t> (written) < size;
    }

    std::string asyncLogFolder()
    {
        std::string const fixed (OKARI_DRIVER_LOG_DIR);

        if (! fixed.empty())
            return fixed;

        auto const base = getSpecialFolderPath (SpecialFolder::userLocalApplicationData);
        return base.empty() ? std::string() : base + "/Okari";
    }

    std::string asyncLogFilePath()
    {
        return asyncLogFolder() + "/Okari_Driver_v1_Log.txt";
    }

    bool startBoundedLog (AsyncLogger& logger, const std::string& folder, const std::string& path, std::uint64_t maxBytes)
    {
        // The logger opens the file by name; inside a folder only we can
        // write to, nobody can swap a link in between.
        if (folder.empty() || ! PrivateLogFile::prepareInPrivateFolder (folder, path, static_cast<off_t> (maxBytes)))
        {
            std::cerr << "Okari_Driver: log file refused (not a private folder or not our own file): " << path << std::endl;
            return false;
        }

        // On the writer's thread. The file goes aside only while it is still
        // too full for the line, so when several hosts find it full at once
        // it goes aside once (under the file's lock).
        logger.keepWithin (maxBytes, [folder, path, maxBytes] (std::uint64_t room)
                           {
                               auto const keep = maxBytes > room ? maxBytes - room : 0;
                               PrivateLogFile::prepareInPrivateFolder (folder, path, static_cast<off_t> (keep)); });
        logger.initialise (path, AsyncLogger::ExistingFile::append);
        return logger.isRunning();
    }

    namespace
    {
        std::mutex loggerMutex;
        int liveDriverObjects = 0; // guarded by loggerMutex
        bool loggerStartedHere = false;

        void startLogger()
        {
            auto& logger = AsyncLogger::getInstance();

            // A logger the host process started (tests linking the driver's
            // objects) is theirs to stop.
            if (logger.isRunning())
                return;

            loggerStartedHere = startBoundedLog (logger, asyncLogFolder(), asyncLogFilePath(), PrivateLogFile::maxLogBytes);
        }

        void stopLogger()
        {
            if (loggerStartedHere)
                AsyncLogger::getInstance().shutdown();

            loggerStartedHere = false;
        }
    } // namespace

    void driverObjectCreated()
    {
        std::lock_guard<std::mutex> lock (loggerMutex);

        if (liveDriverObjects++ == 0)
            startLogger();
    }

    void driverObjectDestroyed()
    {
        std::lock_guard<std::mutex> lock (loggerMutex);

        if (--liveDriverObjects == 0)
            stopLogger();
    }

    void stopAsyncLoggerIfIdle()
    {
        std::lock_guard<std::mutex> lock (loggerMutex);

        if (liveDriverObjects == 0)
            stopLogger();
    }
} // namespace DriverModule

#include "driver/OkariDriverLogger.h"

#include "driver/PrivateLogFile.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"

#include <ctime>
#include <iostream>

#include <unistd.h>

OkariDriverLogger& OkariDriverLogger::getInstance()
{
    static OkariDriverLogger instance;
    return instance;
}

OkariDriverLogger::OkariDriverLogger()
{
    char folder[MAX_PATH];
    auto const length = GetCurrentDirectoryA (sizeof (folder), folder);

    if (length == 0 || length >= sizeof (folder))
    {
        std::cerr << "OkariDriverLogger: Could not get current working directory." << std::endl;
        return;
    }

    auto const path = std::string (folder) + "/" + fileName;

    // The working directory may be a shared folder: never write through a
    // link someone planted there, nor into another user's file.
    auto const fd = PrivateLogFile::openForWriting (path);
    file = fd >= 0 ? ::fdopen (fd, "w") : nullptr;

    if (file == nullptr)
    {
        if (fd >= 0)
            ::close (fd);

        std::cerr << "OkariDriverLogger: Could not open log file: " << path << std::endl;
        return;
    }

    enabled = true;
    log ("OkariDriverLogger initialized. Logging to: " + path);
}

OkariDriverLogger::~OkariDriverLogger()
{
    // Runs while the library unloads, where no lock may be taken; nobody
    // registers any more by then.
    if (file != nullptr)
    {
        writeLine ("OkariDriverLogger shutting down.");
        std::fclose (file);
        file = nullptr;
    }
}

void OkariDriverLogger::log (const std::string& text)
{
    if (! enabled)
        return;

    std::lock_guard<std::mutex> lock (mutex);
    writeLine (text);
}

void OkariDriverLogger::writeLine (const std::string& text)
{
    auto const now = std::time (nullptr);
    std::tm local{};
    localTimeOf (now, local);

    char stamp[64];
    std::strftime (stamp, sizeof (stamp), "%Y-%m-%d %X", &local);
    std::fprintf (file, "%s - %s\n", stamp, text.c_str());
    std::fflush (file);
}

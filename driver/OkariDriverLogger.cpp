#include "driver/OkariDriverLogger.h"

#include "driver/PrivateLogFile.h"
#include "platform/LocalTime.h"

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
    char folder[260];

    if (::getcwd (folder, sizeof (folder)) == nullptr)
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
    if (file != nullptr)
    {
        log ("OkariDriverLogger shutting down.");
        std::fclose (file);
        file = nullptr;
    }
}

void OkariDriverLogger::log (const std::string& text)
{
    if (! enabled)
        return;

    std::lock_guard<std::mutex> lock (mutex);

    auto const now = std::time (nullptr);
    std::tm local{};
    localTimeOf (now, local);

    char stamp[64];
    std::strftime (stamp, sizeof (stamp), "%Y-%m-%d %X", &local);
    std::fprintf (file, "%s - %s\n", stamp, text.c_str());
    std::fflush (file);
}

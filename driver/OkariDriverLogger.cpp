#include "driver/OkariDriverLogger.h"

#include "driver/PrivateLogFile.h"
#include "platform/FilePaths.h"
#include "platform/LocalTime.h"

#include <ctime>
#include <iostream>

OkariDriverLogger& OkariDriverLogger::getInstance()
{
    static OkariDriverLogger instance;
    return instance;
}

OkariDriverLogger::OkariDriverLogger()
{
    auto const folder = FilePaths::currentFolder();

    if (folder.empty())
    {
        std::cerr << "OkariDriverLogger: Could not get current working directory." << std::endl;
        return;
    }

    auto const path = folder + "/" + fileName;

    // The working directory may be a shared folder: never write through a
    // link someone planted there, nor into another user's file.
    file = PrivateLogFile::openStreamForWriting (path);

    if (file == nullptr)
    {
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

#pragma once

#include <cstdio>
#include <mutex>
#include <string>

/**
    The small synchronous log that only registration and unregistration use:
    "Okari_Driver_Log.txt" in the working directory of the registering
    process, created on first use.
*/
class OkariDriverLogger
{
public:
    static OkariDriverLogger& getInstance();

    void log (const std::string& text);

    static constexpr const char* fileName = "Okari_Driver_Log.txt";

private:
    OkariDriverLogger();
    ~OkariDriverLogger();

    void writeLine (const std::string& text);

    std::FILE* file = nullptr;
    std::mutex mutex;
    bool enabled = false;

    OkariDriverLogger (const OkariDriverLogger&) = delete;
    OkariDriverLogger& operator= (const OkariDriverLogger&) = delete;
};

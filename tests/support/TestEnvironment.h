#pragma once

// The few process services the tests need that the C libraries spell
// differently: environment variables, the process id, the threads alive.

#include <string>

#if defined(_WIN32)
# include "platform/win/WindowsApi.h"
#else
# include <cstdlib>
# include <filesystem>

# include <unistd.h>
#endif

namespace OkariTest
{
    inline void setEnvironment (const char* name, const std::string& value)
    {
#if defined(_WIN32)
        SetEnvironmentVariableA (name, value.c_str());
        _putenv_s (name, value.c_str());
#else
        ::setenv (name, value.c_str(), 1);
#endif
    }

    inline void unsetEnvironment (const char* name)
    {
#if defined(_WIN32)
        SetEnvironmentVariableA (name, nullptr);
        _putenv_s (name, "");
#else
        ::unsetenv (name);
#endif
    }

    inline unsigned long currentProcessId()
    {
#if defined(_WIN32)
        return GetCurrentProcessId();
#else
        return static_cast<unsigned long> (::getpid());
#endif
    }

    /** Threads this process started itself that are alive now, -1 where
        that cannot be told: Windows runs pool threads of its own in every
        process (COM, timers) that come and go as they please. */
    inline int countThreads()
    {
#if defined(_WIN32)
        return -1;
#else
        std::error_code error;
        int count = 0;

        for (std::filesystem::directory_iterator it ("/proc/self/task", error), end; ! error && it != end; it.increment (error))
            ++count;

        return error ? -1 : count;
#endif
    }
} // namespace OkariTest

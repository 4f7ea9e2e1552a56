#pragma once

// The few process services the tests need that the C libraries spell
// differently: environment variables, the process id, the threads alive.

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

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

    /** JUCE asks gsettings for the desktop's theme and scale when its window
        system comes up, also without a display; the dconf store then writes a
        cache into $HOME, the user's own until a test sets one. The memory
        store answers the same defaults and writes nothing. Children inherit
        it, so the programs a test starts write nothing either. */
    inline void keepDesktopSettingsInMemory()
    {
#if ! defined(_WIN32)
        ::setenv ("GSETTINGS_BACKEND", "memory", 1);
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

    /** Ids of the threads alive in this process now, none where that cannot
        be told: Windows runs pool threads of its own in every process (COM,
        timers) that come and go as they please. */
    inline std::optional<std::set<long>> threadIds()
    {
#if defined(_WIN32)
        return std::nullopt;
#else
        std::error_code error;
        std::set<long> ids;

        for (std::filesystem::directory_iterator it ("/proc/self/task", error), end; ! error && it != end; it.increment (error))
            ids.insert (std::strtol (it->path().filename().c_str(), nullptr, 10));

        if (error)
            return std::nullopt;

        return ids;
#endif
    }

    /** Whether condition holds, looking again every millisecond for up to
        `milliseconds`: for a step of another thread, which a loaded machine
        may delay. Returns as soon as it holds. */
    template <typename Condition>
    bool pollUntil (Condition&& condition, int milliseconds)
    {
        for (int i = 0; i < milliseconds && ! condition(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return condition();
    }

    /** Whether every thread alive is one of `known`, waiting up to ten seconds
        for it: a joined thread stays listed for a moment after its join
        returns, longer when the machine is loaded. A thread that truly
        outlived what started it never leaves, so the answer stays false. */
    inline bool threadsSettleAmong (const std::set<long>& known)
    {
        return pollUntil ([&known]
                          {
                              auto const now = threadIds();
                              return now && std::includes (known.begin(), known.end(), now->begin(), now->end());
                          },
                          10000);
    }
} // namespace OkariTest

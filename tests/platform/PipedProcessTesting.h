#pragma once

// What the piped-process tests share: the child program, and reading its
// output with a bound, so that a child or a pipe that never ends fails the
// test that started it instead of stalling the whole run until its time-out,
// which says nothing about where.

#include "platform/PipedProcess.h"

#if defined(_WIN32)
# include "platform/FilePaths.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace OkariTest
{
    /** Far beyond what a loaded two-core machine under Wine needs to start,
        feed and end a child; a hang fails its test well within a minute. */
    constexpr std::chrono::seconds pipedProcessLimit{ 30 };

#if defined(_WIN32)
    /** A program built into the test program's own folder. */
    inline std::string besideThisProgram (const std::string& fileName)
    {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW (nullptr, path, MAX_PATH);
        auto const folder = FilePaths::toUtf8 (path);
        return folder.substr (0, folder.find_last_of ("\\/") + 1) + fileName;
    }
#endif

    /** The fixture child (tests/platform/fixtures/PipedChild.cpp). */
    inline std::string pipedChild()
    {
#if defined(_WIN32)
        return besideThisProgram ("okari_piped_child.exe");
#else
        return OKARI_PIPED_CHILD;
#endif
    }

    /** Reads until the child has ended and its output with it, or, when
        `until` is given, until the output holds that text. */
    inline std::string drain (PipedProcess& process, const std::string& until = {})
    {
        auto const deadline = std::chrono::steady_clock::now() + pipedProcessLimit;
        std::string output;

        while ((process.isRunning() || ! process.isOutputFinished()) && (until.empty() || output.find (until) == std::string::npos))
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << "no end of the child's output after " << pipedProcessLimit.count() << " s (the child "
                              << (process.isRunning() ? "still runs" : "has ended") << "); read so far: \"" << output << "\"";
                break;
            }

            if (process.readAvailable (output, 1 << 20) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return output;
    }

    /** One readAvailable, watched from here: false if it waited. The child is
        then killed, which ends such a wait, so the test fails rather than hangs. */
    inline bool readReturnsAtOnce (PipedProcess& process, std::string& output)
    {
        std::promise<void> done;
        auto returned = done.get_future();
        std::thread reader ([&]
                            {
                                process.readAvailable (output, 1 << 20);
                                done.set_value(); });

        auto const inTime = returned.wait_for (pipedProcessLimit) == std::future_status::ready;

        if (! inTime)
            process.kill();

        reader.join();
        return inTime;
    }
} // namespace OkariTest

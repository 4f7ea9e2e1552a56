#pragma once

// What the piped-process tests share: the child program, and reading its
// output with a bound, so that a child or a pipe that never ends fails the
// test that started it instead of stalling the whole run until its time-out,
// which says nothing about where.

#include "platform/PipedProcess.h"

#include "platform/Events.h"
#include "platform/Handles.h"

#if defined(_WIN32)
# include "platform/FilePaths.h"
#else
# include "support/TempFolder.h"
# include "support/TestEnvironment.h"

# include <cerrno>
# include <cstdlib>
# include <optional>
# include <poll.h>
# include <sys/syscall.h>
# include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

    /** Waits until the child has ended without collecting it, so that the
        PipedProcess finds it ended the next time it asks. False if it had not
        ended within the bound. */
    inline bool waitForTheEndOf (PipedProcess::ChildId child, std::chrono::milliseconds bound)
    {
        auto const ms = static_cast<int> (std::max<std::chrono::milliseconds::rep> (0, bound.count()));
#if defined(_WIN32)
        return WaitForSingleObject (child, static_cast<DWORD> (ms)) == WAIT_OBJECT_0;
#else
        // A pidfd turns readable when the child has ended and stays so until
        // it is collected; waitpid would collect it here instead.
        auto const fd = static_cast<int> (::syscall (SYS_pidfd_open, child, 0));

        if (fd < 0)
            return false;

        pollfd ended{ fd, POLLIN, 0 };
        int result;

        do
            result = ::poll (&ended, 1, ms);
        while (result < 0 && errno == EINTR);

        ::close (fd);
        return result == 1;
#endif
    }

    /** A named event that a "say-when-set" child waits on before it writes
        and ends; the name is unique to this process and gate. */
    class ChildGate
    {
    public:
        ChildGate()
            : name (uniqueName())
            , event (CreateEventA (nullptr, TRUE, FALSE, name.c_str()))
        {
        }

        ~ChildGate()
        {
            if (event != nullptr)
                CloseHandle (event);
        }

        bool isMade() const noexcept { return event != nullptr; }
        void open() { SetEvent (event); }

        const std::string name;

    private:
        static std::string uniqueName()
        {
            static std::atomic<int> made{ 0 };
#if defined(_WIN32)
            auto const process = static_cast<unsigned long> (GetCurrentProcessId());
#else
            auto const process = static_cast<unsigned long> (::getpid());
#endif
            return "okari_piped_gate_" + std::to_string (process) + "_" + std::to_string (++made);
        }

        HANDLE const event;

        ChildGate (const ChildGate&) = delete;
        ChildGate& operator= (const ChildGate&) = delete;
    };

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

#if ! defined(_WIN32)
    /** For as long as it lives, this process and the children it starts use
        a temporary folder of their own, removed with what they leave there.
        An instrumented program's runtime makes a file in the temporary folder
        as it starts and removes it a moment later: a child killed in between
        leaves it behind. */
    class ChildrenTemporaryFolder
    {
    public:
        ChildrenTemporaryFolder()
        {
            if (auto const* current = std::getenv ("TMPDIR"))
                previous = current;

            setEnvironment ("TMPDIR", folder.get().string());
        }

        ~ChildrenTemporaryFolder()
        {
            if (previous)
                setEnvironment ("TMPDIR", *previous);
            else
                unsetEnvironment ("TMPDIR");
        }

    private:
        TempFolder folder; // made in the folder before, removed after it is back
        std::optional<std::string> previous;
    };
#endif
} // namespace OkariTest

#pragma once

// The processes a test started from a moment on, and a wait for them to end:
// a temporary folder has to outlive whatever may still write into it. A
// program a test starts can leave children of its own behind (JUCE asks
// gsettings for the desktop theme, gives up after 200 ms, and the helper
// then writes its cache into $HOME), so this process takes over the orphans
// of its descendants, and waits for them too. Only Linux tells; elsewhere
// nothing is known and nothing is waited for.

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#if defined(__linux__)
# include <cerrno>
# include <cstdlib>
# include <cstring>
# include <thread>

# include <dirent.h>
# include <fcntl.h>
# include <poll.h>
# include <sys/prctl.h>
# include <sys/syscall.h>
# include <sys/wait.h>
# include <unistd.h>
#endif

namespace OkariTest
{
    class ChildrenSince
    {
    public:
        /** Notes the children alive now; from here on orphans of this
            process's descendants become its children. */
        ChildrenSince()
        {
#if defined(__linux__)
            ::prctl (PR_SET_CHILD_SUBREAPER, 1);

            for (auto const& child : children (::getpid()))
                before.insert (child.identity);
#endif
        }

        /** Waits until every child started or taken over since construction,
            and every descendant of such a child, has ended, for at most
            `milliseconds`, and returns those still running. Ended children
            are left unreaped: whoever started one still reads its exit code. */
        std::vector<int> waitUntilEnded (int milliseconds) const
        {
#if defined(__linux__)
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

            for (;;)
            {
                auto const running = runningSince();
                auto const left = deadline - std::chrono::steady_clock::now();

                if (running.empty() || left <= std::chrono::steady_clock::duration::zero())
                    return running;

                // One at a time: a process that ends may leave orphans, so
                // the list is read again after each.
                waitForEnd (running.front(), (int)std::chrono::ceil<std::chrono::milliseconds> (left).count());
            }
#else
            (void)milliseconds;
            return {};
#endif
        }

    private:
#if defined(__linux__)
        struct Process
        {
            std::pair<int, unsigned long long> identity; // pid and start time, so a reused pid is another process
            bool ended = false;
        };

        /** The processes started since construction that are still running:
            children started since, and their descendants. The kernel lists a
            process's children itself, and hands an ended child's orphans
            over to this process before that child's end is seen, so each
            shows under one parent or the other whenever the list is read (a
            look through all of /proc can miss a process while it changes
            parents). */
        std::vector<int> runningSince() const
        {
            std::vector<int> running;
            std::vector<Process> parents;

            for (auto const& child : children (::getpid()))
                if (before.count (child.identity) == 0)
                    parents.push_back (child);

            while (! parents.empty())
            {
                auto const process = parents.back();
                parents.pop_back();

                if (! process.ended)
                    running.push_back (process.identity.first);

                for (auto const& child : children (process.identity.first))
                    parents.push_back (child);
            }

            return running;
        }

        /** The children of a process, ended ones included, from the lists
            the kernel keeps per thread (an orphan goes to any thread of the
            process that takes it over). None when this process has no child
            at all, the usual case, which needs no look through /proc. */
        static std::vector<Process> children (int parent)
        {
            std::vector<Process> found;
            siginfo_t info{};

            if (parent == ::getpid() && ::waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD)
                return found;

            char path[64];
            std::snprintf (path, sizeof (path), "/proc/%d/task", parent);
            auto* tasks = ::opendir (path);

            if (tasks == nullptr)
                return found;

            while (auto const* task = ::readdir (tasks))
            {
                if (task->d_name[0] == '.')
                    continue;

                std::snprintf (path, sizeof (path), "/proc/%d/task/%.20s/children", parent, task->d_name);
                auto* list = std::fopen (path, "re");

                if (list == nullptr)
                    continue;

                int pid = 0;

                while (std::fscanf (list, "%d", &pid) == 1)
                    if (auto const process = describe (pid))
                        found.push_back (*process);

                std::fclose (list);
            }

            ::closedir (tasks);
            return found;
        }

        /** A process's start time and whether it has ended; nothing once it
            is gone. The process has ended once all its threads have: its main
            thread shows as a zombie as soon as it ends itself, while the
            others may still run (and write). */
        static std::optional<Process> describe (int pid)
        {
            char path[64];
            std::snprintf (path, sizeof (path), "/proc/%d/stat", pid);
            char state = 0;
            unsigned long long started = 0;

            if (! readStat (path, state, started))
                return std::nullopt;

            auto ended = state == 'Z' || state == 'X';

            if (ended)
            {
                std::snprintf (path, sizeof (path), "/proc/%d/task", pid);

                if (auto* tasks = ::opendir (path))
                {
                    while (auto const* task = ::readdir (tasks))
                    {
                        char taskState = 0;
                        unsigned long long ignored = 0;
                        std::snprintf (path, sizeof (path), "/proc/%d/task/%.20s/stat", pid, task->d_name);

                        // A thread that is gone by now has ended too.
                        if (task->d_name[0] != '.' && readStat (path, taskState, ignored) && taskState != 'Z' && taskState != 'X')
                            ended = false;
                    }

                    ::closedir (tasks);
                }
            }

            return Process{ { pid, started }, ended };
        }

        /** The state and the start time from a process's or thread's stat file. */
        static bool readStat (const char* path, char& state, unsigned long long& started)
        {
            auto const fd = ::open (path, O_RDONLY | O_CLOEXEC);

            if (fd < 0)
                return false;

            char text[1024];
            auto const length = ::read (fd, text, sizeof (text) - 1);
            ::close (fd);

            if (length <= 0)
                return false;

            text[length] = '\0';
            // The name in parentheses may hold spaces; the fields follow its last ')':
            // the state, and the start time nineteen fields after it.
            auto const* fields = std::strrchr (text, ')');

            return fields != nullptr
                   && std::sscanf (fields + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &state, &started) == 2;
        }

        static void waitForEnd (int pid, int milliseconds)
        {
# if defined(SYS_pidfd_open)
            auto const handle = (int)::syscall (SYS_pidfd_open, pid, 0);

            if (handle >= 0)
            {
                // Readable once the process has ended, reaped or not.
                pollfd request{ handle, POLLIN, 0 };

                while (::poll (&request, 1, milliseconds) < 0 && errno == EINTR)
                {
                }

                ::close (handle);
                return;
            }

            if (errno == ESRCH)
                return;
# endif
            // A kernel without process handles: look again shortly.
            (void)pid;
            (void)milliseconds;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        std::set<std::pair<int, unsigned long long>> before;
#endif
    };
} // namespace OkariTest

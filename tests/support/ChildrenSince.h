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

            for (auto const& child : children())
                before.insert (child.identity);
#endif
        }

        /** Waits until every child started or taken over since construction
            has ended, for at most `milliseconds`, and returns those still
            running. Ended children are left unreaped: whoever started one
            still reads its exit code. */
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

                // One at a time: an adopted orphan shows up only once its
                // parent has ended, so the list is read again after each.
                waitForEnd (running.front(), (int)std::chrono::ceil<std::chrono::milliseconds> (left).count());
            }
#else
            (void)milliseconds;
            return {};
#endif
        }

    private:
#if defined(__linux__)
        struct Child
        {
            std::pair<int, unsigned long long> identity; // pid and start time, so a reused pid is another child
            bool ended = false;
        };

        std::vector<int> runningSince() const
        {
            std::vector<int> running;

            for (auto const& child : children())
                if (! child.ended && before.count (child.identity) == 0)
                    running.push_back (child.identity.first);

            return running;
        }

        /** This process's children, ended ones included. */
        static std::vector<Child> children()
        {
            std::vector<Child> found;
            siginfo_t info{};

            // No child at all, the usual case, needs no look through /proc.
            if (::waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD)
                return found;

            auto const self = ::getpid();
            auto* proc = ::opendir ("/proc");

            if (proc == nullptr)
                return found;

            while (auto const* entry = ::readdir (proc))
            {
                char* end = nullptr;
                auto const pid = std::strtol (entry->d_name, &end, 10);

                if (end == entry->d_name || *end != '\0')
                    continue;

                char path[64];
                std::snprintf (path, sizeof (path), "/proc/%ld/stat", pid);
                auto const fd = ::open (path, O_RDONLY | O_CLOEXEC);

                if (fd < 0)
                    continue;

                char text[1024];
                auto const length = ::read (fd, text, sizeof (text) - 1);
                ::close (fd);

                if (length <= 0)
                    continue;

                text[length] = '\0';
                // The name in parentheses may hold spaces; the fields follow its last ')':
                // state, parent, ... and the start time nineteen fields after the state.
                auto const* fields = std::strrchr (text, ')');

                if (fields == nullptr)
                    continue;

                char state = 0;
                long parent = 0;
                unsigned long long started = 0;

                if (std::sscanf (fields + 1, " %c %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                                 &state, &parent, &started)
                        == 3
                    && parent == self)
                    found.push_back ({ { (int)pid, started }, state == 'Z' || state == 'X' });
            }

            ::closedir (proc);
            return found;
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

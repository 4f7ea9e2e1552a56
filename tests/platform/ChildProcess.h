#pragma once

// A child process for the platform tests, talked to over its stdin and
// stdout, optionally run as the unprivileged user "nobody" (so file
// permissions bind even when the tests run as root); and a forked copy of
// the test process that only waits.

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OkariTest
{
    class ChildProcess
    {
    public:
        static constexpr uid_t nobody = 65534;

        /** An empty environment keeps this process's. */
        ChildProcess (const std::vector<std::string>& arguments, bool runAsNobody = false,
                      const std::vector<std::string>& environment = {})
        {
            int toChild[2];
            int fromChild[2];

            if (::pipe2 (toChild, O_CLOEXEC) != 0 || ::pipe2 (fromChild, O_CLOEXEC) != 0)
                return;

            std::vector<char*> argv;

            for (auto& argument : arguments)
                argv.push_back (const_cast<char*> (argument.c_str()));

            argv.push_back (nullptr);
            std::vector<char*> envp;

            for (auto& variable : environment)
                envp.push_back (const_cast<char*> (variable.c_str()));

            envp.push_back (nullptr);
            pid = ::fork();

            if (pid == 0)
            {
                // Only calls that are safe between fork and exec.
                ::dup2 (toChild[0], STDIN_FILENO);
                ::dup2 (fromChild[1], STDOUT_FILENO);

                if (runAsNobody && (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0))
                    ::_exit (126);

                ::execve (argv[0], argv.data(), environment.empty() ? ::environ : envp.data());
                ::_exit (127);
            }

            ::close (toChild[0]);
            ::close (fromChild[1]);
            input = toChild[1];
            output = fromChild[0];
        }

        ~ChildProcess()
        {
            if (pid > 0 && ! reaped)
            {
                ::kill (pid, SIGKILL);
                waitForExit();
            }

            if (input >= 0)
                ::close (input);

            if (output >= 0)
                ::close (output);
        }

        bool started() const { return pid > 0; }
        pid_t processId() const { return pid; }

        /** Sends one command line and returns the child's one-line answer
            (empty when the child ends first). A loaded machine can keep a
            child silent for long, so there is no time limit: a child that
            hangs is ended by the test run's own timeout. */
        std::string command (const std::string& line)
        {
            auto const text = line + "\n";

            if (::write (input, text.data(), text.size()) != static_cast<ssize_t> (text.size()))
                return {};

            return readLine();
        }

        /** Everything the child writes until it closes its output. */
        std::string readAll()
        {
            std::string all;

            for (auto line = readLine(); ! line.empty() || ! ended; line = readLine())
                all += line + "\n";

            return all;
        }

        void closeInput()
        {
            ::close (input);
            input = -1;
        }

        void kill (int signal) { ::kill (pid, signal); }

        /** The exit code, or 128 + the signal that ended it. */
        int waitForExit()
        {
            int status = 0;

            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }

            reaped = true;
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }

    private:
        std::string readLine()
        {
            std::string line;

            for (;;)
            {
                pollfd request{ output, POLLIN, 0 };
                auto const ready = ::poll (&request, 1, -1);

                if (ready < 0 && errno == EINTR)
                    continue;

                if (ready <= 0)
                    return line;

                char c = 0;

                if (::read (output, &c, 1) != 1)
                {
                    ended = true;
                    return line;
                }

                if (c == '\n')
                    return line;

                line += c;
            }
        }

        pid_t pid = -1;
        int input = -1;
        int output = -1;
        bool reaped = false;
        bool ended = false;
    };

    /** A copy of this process forked without starting another program (as a
        program forks a helper); it only waits until the test lets it go. */
    class ForkedChild
    {
    public:
        ForkedChild()
        {
            int letGo[2];

            if (::pipe2 (letGo, O_CLOEXEC) != 0)
                return;

            pid = ::fork();

            if (pid == 0)
            {
                // Only calls that are safe in the child of a threaded process.
                ::close (letGo[1]);
                char byte = 0;
                ::_exit (::read (letGo[0], &byte, 1) == 0 ? 0 : 1);
            }

            ::close (letGo[0]);
            letGoEnd = letGo[1];
        }

        ~ForkedChild() { letGoAndWait(); }

        bool started() const { return pid > 0; }

        /** Lets the child end and waits for it: true when it lived until then. */
        bool letGoAndWait()
        {
            if (letGoEnd >= 0)
                ::close (letGoEnd);

            letGoEnd = -1;

            if (pid <= 0)
                return false;

            int status = 0;

            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }

            pid = -1;
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

    private:
        pid_t pid = -1;
        int letGoEnd = -1;

        ForkedChild (const ForkedChild&) = delete;
        ForkedChild& operator= (const ForkedChild&) = delete;
    };
} // namespace OkariTest

/*
 * Starts a child program with its standard input and output on two pipes, so that a test can read
 * its lines and stop it. The constructor spawns it, the reads take its output line by line, and
 * closing the input followed by a wait ends it. If a pipe or the spawn fails, the pid stays -1,
 * which started() reports.
 */
#pragma once

// Runs the block peer program as a separate process and reads its output.

#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace OkariTest
{
    class PeerProcess
    {
    public:
        explicit PeerProcess (std::vector<std::string> arguments)
        {
            int pipeFds[2];
            int inputFds[2];

            if (::pipe (pipeFds) != 0)
                return;

            if (::pipe (inputFds) != 0)
            {
                ::close (pipeFds[0]);
                ::close (pipeFds[1]);
                return;
            }

            // The child also closes the parent's ends: if it kept the write end of its own input,
            // it would never see that input end.
            posix_spawn_file_actions_t actions;
            ::posix_spawn_file_actions_init (&actions);
            ::posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
            ::posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
            ::posix_spawn_file_actions_adddup2 (&actions, inputFds[0], STDIN_FILENO);
            ::posix_spawn_file_actions_addclose (&actions, inputFds[1]);

            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back (argument.data());
            argv.push_back (nullptr);

            // The first argument is used as the program's path, with no search through PATH.
            if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            ::posix_spawn_file_actions_destroy (&actions);
            ::close (pipeFds[1]);
            ::close (inputFds[0]);
            output = pipeFds[0];
            input = inputFds[1];
        }

        ~PeerProcess()
        {
            // The input closes before the wait, or a peer that runs until its input ends would
            // block the destructor forever.
            closeInput();
            wait();
            if (output >= 0)
                ::close (output);
        }

        bool started() const { return pid > 0; }

        /** One line of output without its newline; empty after 10 s of silence or at the end. */
        std::string readLine()
        {
            std::string line;
            char c = 0;

            while (true)
            {
                pollfd fd{ output, POLLIN, 0 };

                // Reading single bytes leaves whatever follows the newline in the pipe for the
                // next call.
                if (::poll (&fd, 1, 10000) <= 0 || ::read (output, &c, 1) != 1 || c == '\n')
                    return line;

                line += c;
            }
        }

        /** Every "name=value" line until the program ends. */
        std::map<std::string, std::string> readValues()
        {
            std::map<std::string, std::string> values;

            // A blank line also stops the loop. The first '=' splits, so "a=b=c" stores "b=c"
            // under "a", and a repeated name keeps its last value.
            for (auto line = readLine(); ! line.empty(); line = readLine())
                if (auto const equals = line.find ('='); equals != std::string::npos)
                    values[line.substr (0, equals)] = line.substr (equals + 1);

            return values;
        }

        /** Ends the program's standard input, which a peer that runs until
            told to stop takes as its cue. */
        void closeInput()
        {
            if (input >= 0)
                ::close (input);
            input = -1;
        }

        int wait()
        {
            // The child is reaped once and its code kept for later calls; a peer ended by a signal
            // gives 128.
            if (pid > 0 && exitCode < 0)
            {
                int status = 0;
                ::waitpid (pid, &status, 0);
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128;
            }

            return exitCode;
        }

    private:
        pid_t pid = -1;
        int output = -1;
        int input = -1;
        int exitCode = -1;
    };
} // namespace OkariTest

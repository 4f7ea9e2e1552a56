#include "platform/PipedProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PipedProcess::~PipedProcess()
{
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        reap (true);
    }

    if (readFd >= 0)
        ::close (readFd);
}

bool PipedProcess::start (const std::vector<std::string>& arguments)
{
    if (pid > 0 || arguments.empty())
        return false;

    // Close-on-exec, so children started at the same time by other threads
    // never inherit this pipe and keep it open past this child's end.
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;

    for (auto const& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    pid_t child = -1;
    const int result = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (result != 0)
    {
        ::close (fds[0]);
        return false;
    }

    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) | O_NONBLOCK);
    pid = child;
    readFd = fds[0];
    return true;
}

void PipedProcess::reap (bool wait)
{
    if (pid <= 0 || exited)
        return;

    int status = 0;
    pid_t result;

    do
        result = ::waitpid (pid, &status, wait ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);

    if (result == pid)
    {
        exited = true;

        if (WIFEXITED (status))
            exitCode = static_cast<std::uint32_t> (WEXITSTATUS (status));
        else if (WIFSIGNALED (status))
            exitCode = 128u + static_cast<std::uint32_t> (WTERMSIG (status));
    }
    else if (result < 0)
    {
        exited = true; // not our child any more
    }
}

bool PipedProcess::isRunning()
{
    reap (false);
    return pid > 0 && ! exited;
}

std::size_t PipedProcess::readAvailable (std::string& destination, std::size_t maxBytes)
{
    std::size_t total = 0;
    char chunk[65536];

    while (readFd >= 0 && total < maxBytes)
    {
        const auto wanted = std::min (sizeof (chunk), maxBytes - total);
        const auto n = ::read (readFd, chunk, wanted);

        if (n > 0)
        {
            destination.append (chunk, static_cast<std::size_t> (n));
            total += static_cast<std::size_t> (n);
        }
        else if (n == 0)
        {
            outputFinished = true;
            break;
        }
        else if (errno != EINTR)
        {
            break; // EAGAIN: nothing more for now
        }
    }

    return total;
}

bool PipedProcess::kill()
{
    if (pid <= 0 || exited)
        return false;

    const bool sent = ::kill (pid, SIGKILL) == 0;
    reap (true);
    exitCode = 0;
    return sent;
}

std::uint32_t PipedProcess::getExitCode()
{
    reap (false);
    return exitCode;
}

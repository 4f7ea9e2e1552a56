#include "platform/PipedProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
    // A killed child stuck in the kernel (a dead network mount) must not hang
    // its owner: kill() and the destructor wait this long at most.
    constexpr std::chrono::milliseconds endWait{ 10000 };
} // namespace

PipedProcess::~PipedProcess()
{
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        reap (endWait);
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

void PipedProcess::reap (std::chrono::milliseconds wait)
{
    if (pid <= 0 || exited)
        return;

    if (stepHook)
        stepHook (Step::askingTheChild, pid);

    auto const deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    pid_t result;

    for (;;)
    {
        result = ::waitpid (pid, &status, WNOHANG);

        if (result < 0 && errno == EINTR)
            continue;

        if (result != 0 || std::chrono::steady_clock::now() >= deadline)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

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
    reap (std::chrono::milliseconds (0));
    return pid > 0 && ! exited;
}

std::size_t PipedProcess::readAvailable (std::string& destination, std::size_t maxBytes)
{
    if (outputFinished)
        return 0;

    // Everything the child wrote is in the pipe once it has ended. Asked
    // before the pipe, so an empty pipe then is the end of its output, even
    // while something it started still holds the write end open.
    reap (std::chrono::milliseconds (0));
    const bool childEnded = exited;
    std::size_t total = 0;
    char chunk[65536];

    while (readFd >= 0 && total < maxBytes)
    {
        if (stepHook)
            stepHook (Step::readingThePipe, pid);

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
            outputFinished = childEnded;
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
    reap (endWait);
    exitCode = 0;
    return sent;
}

std::uint32_t PipedProcess::getExitCode()
{
    reap (std::chrono::milliseconds (0));
    return exitCode;
}

#pragma once

#if defined(_WIN32)
# include "platform/win/PipedProcess.h"
#else

// A child process whose standard output and standard error arrive joined in
// one pipe that the parent can drain without blocking while the child runs
// (CreateProcess with an anonymous pipe and PeekNamedPipe on Windows).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

class PipedProcess
{
public:
    PipedProcess() = default;
    ~PipedProcess();

    /** Starts arguments[0] (a full path) with the given argument array; no
        shell and no splitting, so each argument reaches the child whole. */
    bool start (const std::vector<std::string>& arguments);

    /** False once the child has ended (its exit code is then known). */
    bool isRunning();

    /** Appends what the pipe holds now, at most maxBytes, without waiting.
        Returns the number of bytes appended. */
    std::size_t readAvailable (std::string& destination, std::size_t maxBytes);

    /** True once the child has closed its end or ended, and everything it
        wrote was read; something it started may still hold the pipe open. */
    bool isOutputFinished() const noexcept { return outputFinished; }

    /** Ends the child and waits a bounded time for it to go; false if it had
        already ended. */
    bool kill();

    /** The exit code; a child ended by a signal reports 128 + the signal. */
    std::uint32_t getExitCode();

private:
    void reap (std::chrono::milliseconds wait);

    pid_t pid = -1;
    int readFd = -1;
    bool exited = false;
    bool outputFinished = false;
    std::uint32_t exitCode = 0;

    PipedProcess (const PipedProcess&) = delete;
    PipedProcess& operator= (const PipedProcess&) = delete;
};
#endif

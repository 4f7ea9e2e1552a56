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
#include <functional>
#include <string>
#include <utility>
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

    /** Test seam: the steps at which a test can make the child end, so that
        an ending between two of them is made to happen rather than hoped for. */
    enum class Step
    {
        askingTheChild, // just before each time the child is asked whether it ended
        readingThePipe  // just before each read of the pipe in readAvailable
    };

    using ChildId = pid_t;
    using StepHook = std::function<void (Step, ChildId)>;

    /** Test seam: the hook is called before each step while it is set. The
        program never sets one; unset, it costs a test of an empty function. */
    void setStepHookForTesting (StepHook hook) { stepHook = std::move (hook); }

private:
    void reap (std::chrono::milliseconds wait);

    pid_t pid = -1;
    int readFd = -1;
    bool exited = false;
    bool outputFinished = false;
    std::uint32_t exitCode = 0;
    StepHook stepHook;

    PipedProcess (const PipedProcess&) = delete;
    PipedProcess& operator= (const PipedProcess&) = delete;
};
#endif

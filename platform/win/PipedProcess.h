#pragma once

// A child process whose standard output and standard error arrive joined in
// one anonymous pipe that the parent drains without blocking while the child
// runs (CreateProcess and PeekNamedPipe). The child and whatever it starts
// share a job object: kill() ends them all, and so does the destructor.

#include "platform/win/WindowsApi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class PipedProcess
{
public:
    PipedProcess() = default;
    ~PipedProcess();

    /** Starts arguments[0] (a full path) with the given arguments, each
        quoted so that the child's command-line parser gets it back whole. */
    bool start (const std::vector<std::string>& arguments);

    /** False once the child has ended (its exit code is then known). */
    bool isRunning();

    /** Appends what the pipe holds now, at most maxBytes, without waiting.
        Returns the number of bytes appended. */
    std::size_t readAvailable (std::string& destination, std::size_t maxBytes);

    /** True once the child has closed its end or ended, and everything it
        wrote was read; something it started may still hold the pipe open. */
    bool isOutputFinished() const noexcept { return outputFinished; }

    /** Ends the child and what it started, and waits a bounded time for the
        child to go; false if it had already ended. */
    bool kill();

    std::uint32_t getExitCode();

    /** Test seam: the steps at which a test can make the child end, so that
        an ending between two of them is made to happen rather than hoped for. */
    enum class Step
    {
        askingTheChild, // just before each time the child is asked whether it ended
        readingThePipe  // just before each look into the pipe in readAvailable
    };

    using ChildId = HANDLE; // the process handle; a hook may wait on it, never close it
    using StepHook = std::function<void (Step, ChildId)>;

    /** Test seam: the hook is called before each step while it is set. The
        program never sets one; unset, it costs a test of an empty function. */
    void setStepHookForTesting (StepHook hook) { stepHook = std::move (hook); }

    /** The command line CreateProcess gets for these arguments. */
    static std::wstring commandLineFor (const std::vector<std::string>& arguments);

private:
    bool terminate();
    void reap (DWORD waitMs);

    HANDLE process = nullptr;
    HANDLE job = nullptr;
    HANDLE readPipe = nullptr;
    bool exited = false;
    bool outputFinished = false;
    std::uint32_t exitCode = 0;
    StepHook stepHook;

    PipedProcess (const PipedProcess&) = delete;
    PipedProcess& operator= (const PipedProcess&) = delete;
};

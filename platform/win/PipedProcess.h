#pragma once

// A child process whose standard output and standard error arrive joined in
// one anonymous pipe that the parent drains without blocking while the child
// runs (CreateProcess and PeekNamedPipe).

#include "platform/win/WindowsApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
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

    /** True when the child has closed its end and everything was read. */
    bool isOutputFinished() const noexcept { return outputFinished; }

    bool kill();

    std::uint32_t getExitCode();

    /** The command line CreateProcess gets for these arguments. */
    static std::wstring commandLineFor (const std::vector<std::string>& arguments);

private:
    void reap (bool wait);

    HANDLE process = nullptr;
    HANDLE readPipe = nullptr;
    bool exited = false;
    bool outputFinished = false;
    std::uint32_t exitCode = 0;

    PipedProcess (const PipedProcess&) = delete;
    PipedProcess& operator= (const PipedProcess&) = delete;
};

#pragma once

// A child process whose standard output and standard error arrive joined in
// one anonymous pipe that the parent drains without blocking while the child
// runs (CreateProcessW, PeekNamedPipe).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PipedProcess
{
public:
    PipedProcess() = default;
    ~PipedProcess();

    /** Starts arguments[0] (a full path) with the given argument array; each
        argument is quoted so the child's parser gets it back whole. */
    bool start (const std::vector<std::string>& arguments);

    /** False once the child has ended (its exit code is then known). */
    bool isRunning();

    /** Appends what the pipe holds now, at most maxBytes, without waiting.
        Returns the number of bytes appended. */
    std::size_t readAvailable (std::string& destination, std::size_t maxBytes);

    /** True when the child has closed its end and everything was read. */
    bool isOutputFinished() const noexcept { return outputFinished; }

    bool kill();

    /** The exit code the child ended with (a crash reports its exception code). */
    std::uint32_t getExitCode();

    /** The command line that hands these arguments to a child unchanged. */
    static std::wstring buildCommandLine (const std::vector<std::wstring>& arguments);

private:
    void reap (bool wait);

    void* process = nullptr;
    void* readPipe = nullptr;
    bool exited = false;
    bool outputFinished = false;
    std::uint32_t exitCode = 0;

    PipedProcess (const PipedProcess&) = delete;
    PipedProcess& operator= (const PipedProcess&) = delete;
};

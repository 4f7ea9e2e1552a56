#include "platform/PipedProcess.h"

#include "platform/FilePaths.h"

#include <algorithm>
#include <mutex>

namespace
{
    // The child's parser undoes this: backslashes count only before a quote,
    // where each is doubled and the quote escaped.
    void appendQuoted (std::wstring& line, const std::wstring& argument)
    {
        if (! argument.empty() && argument.find_first_of (L" \t\n\v\"") == std::wstring::npos)
        {
            line += argument;
            return;
        }

        line += L'"';

        for (auto it = argument.begin();; ++it)
        {
            std::size_t backslashes = 0;

            while (it != argument.end() && *it == L'\\')
            {
                ++it;
                ++backslashes;
            }

            if (it == argument.end())
            {
                line.append (backslashes * 2, L'\\');
                break;
            }

            if (*it == L'"')
                line.append (backslashes * 2 + 1, L'\\');
            else
                line.append (backslashes, L'\\');

            line += *it;
        }

        line += L'"';
    }

    // Inheritable handles exist only while one child is being made, so two
    // children started at once never hold each other's pipe open.
    std::mutex startMutex;

    // Ending a process is asynchronous; a child the system cannot end must
    // not hang its owner, so kill() and the destructor wait this long at most.
    constexpr DWORD endWaitMs = 10000;

    // Kills whatever is still in it when its last handle closes, so nothing the
    // child started outlives its owner.
    HANDLE createJob()
    {
        auto job = CreateJobObjectW (nullptr, nullptr);

        if (job == nullptr)
            return nullptr;

        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

        if (! SetInformationJobObject (job, JobObjectExtendedLimitInformation, &limits, sizeof (limits)))
        {
            CloseHandle (job);
            return nullptr;
        }

        return job;
    }
} // namespace

std::wstring PipedProcess::commandLineFor (const std::vector<std::string>& arguments)
{
    std::wstring line;

    for (auto const& argument : arguments)
    {
        if (! line.empty())
            line += L' ';

        appendQuoted (line, FilePaths::toUtf16 (argument));
    }

    return line;
}

PipedProcess::~PipedProcess()
{
    if (process != nullptr && ! exited)
    {
        terminate();
        reap (endWaitMs);
    }

    if (job != nullptr)
        CloseHandle (job);

    if (process != nullptr)
        CloseHandle (process);

    if (readPipe != nullptr)
        CloseHandle (readPipe);
}

bool PipedProcess::start (const std::vector<std::string>& arguments)
{
    if (process != nullptr || arguments.empty())
        return false;

    std::lock_guard<std::mutex> lock (startMutex);

    SECURITY_ATTRIBUTES inheritable{ sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE readEnd = nullptr, writeEnd = nullptr;

    if (! CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
        return false;

    SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);

    auto const input = CreateFileW (L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;

    auto const program = FilePaths::toUtf16 (arguments.front());
    auto line = commandLineFor (arguments);
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that everything it starts is too:
    // a helper of its own, or the console host Wine makes for a console
    // program, either of which holds the pipe open while it lives.
    auto const started = CreateProcessW (program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                         nullptr, nullptr, &startup, &info);

    CloseHandle (writeEnd);

    if (input != INVALID_HANDLE_VALUE)
        CloseHandle (input);

    if (! started)
    {
        CloseHandle (readEnd);
        return false;
    }

    // Without a job (a parent whose own job forbids it) the child still runs;
    // only what it starts is then not ended with it.
    job = createJob();

    if (job != nullptr && ! AssignProcessToJobObject (job, info.hProcess))
    {
        CloseHandle (job);
        job = nullptr;
    }

    ResumeThread (info.hThread);
    CloseHandle (info.hThread);
    process = info.hProcess;
    readPipe = readEnd;
    return true;
}

bool PipedProcess::terminate()
{
    return (job != nullptr ? TerminateJobObject (job, 1) : TerminateProcess (process, 1)) != FALSE;
}

void PipedProcess::reap (DWORD waitMs)
{
    if (process == nullptr || exited)
        return;

    if (stepHook)
        stepHook (Step::askingTheChild, process);

    if (WaitForSingleObject (process, waitMs) != WAIT_OBJECT_0)
        return;

    DWORD code = 0;
    GetExitCodeProcess (process, &code);
    exitCode = code;
    exited = true;
}

bool PipedProcess::isRunning()
{
    reap (0);
    return process != nullptr && ! exited;
}

std::size_t PipedProcess::readAvailable (std::string& destination, std::size_t maxBytes)
{
    if (outputFinished)
        return 0;

    // Everything the child wrote is in the pipe once it has ended. Asked
    // before the pipe, so an empty pipe then is the end of its output, even
    // while something it started still holds the write end open.
    reap (0);
    auto const childEnded = exited;
    std::size_t total = 0;
    char chunk[65536];

    while (readPipe != nullptr && total < maxBytes)
    {
        if (stepHook)
            stepHook (Step::readingThePipe, process);

        DWORD available = 0;

        if (! PeekNamedPipe (readPipe, nullptr, 0, nullptr, &available, nullptr))
        {
            // The child closed its end and the pipe is empty.
            outputFinished = true;
            break;
        }

        if (available == 0)
        {
            outputFinished = childEnded;
            break;
        }

        // Never more than the pipe holds: a larger read would wait for a
        // writer that may never write again.
        auto const wanted = static_cast<DWORD> (std::min<std::size_t> ({ sizeof (chunk), maxBytes - total, available }));
        DWORD read = 0;

        if (! ReadFile (readPipe, chunk, wanted, &read, nullptr) || read == 0)
            break;

        destination.append (chunk, read);
        total += read;
    }

    return total;
}

bool PipedProcess::kill()
{
    if (process == nullptr || exited)
        return false;

    auto const sent = terminate();
    reap (endWaitMs);
    exitCode = 0;
    return sent;
}

std::uint32_t PipedProcess::getExitCode()
{
    reap (0);
    return exitCode;
}

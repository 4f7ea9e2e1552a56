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
        TerminateProcess (process, 1);
        reap (true);
    }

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
    auto const started = CreateProcessW (program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                         nullptr, &startup, &info);

    CloseHandle (writeEnd);

    if (input != INVALID_HANDLE_VALUE)
        CloseHandle (input);

    if (! started)
    {
        CloseHandle (readEnd);
        return false;
    }

    CloseHandle (info.hThread);
    process = info.hProcess;
    readPipe = readEnd;
    return true;
}

void PipedProcess::reap (bool wait)
{
    if (process == nullptr || exited)
        return;

    if (WaitForSingleObject (process, wait ? INFINITE : 0) != WAIT_OBJECT_0)
        return;

    DWORD code = 0;
    GetExitCodeProcess (process, &code);
    exitCode = code;
    exited = true;
}

bool PipedProcess::isRunning()
{
    reap (false);
    return process != nullptr && ! exited;
}

std::size_t PipedProcess::readAvailable (std::string& destination, std::size_t maxBytes)
{
    std::size_t total = 0;
    char chunk[65536];

    while (readPipe != nullptr && total < maxBytes)
    {
        DWORD available = 0;

        if (! PeekNamedPipe (readPipe, nullptr, 0, nullptr, &available, nullptr))
        {
            // The child closed its end and the pipe is empty.
            outputFinished = true;
            break;
        }

        if (available == 0)
            break;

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

    auto const sent = TerminateProcess (process, 1) != FALSE;
    reap (true);
    exitCode = 0;
    return sent;
}

std::uint32_t PipedProcess::getExitCode()
{
    reap (false);
    return exitCode;
}

#include "platform/PipedProcess.h"

#include <windows.h>

#include <algorithm>

namespace
{
    std::wstring widen (const std::string& text)
    {
        if (text.empty())
            return {};

        const int length = ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
        std::wstring result ((std::size_t) std::max (length, 0), L'\0');

        if (length > 0)
            ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), length);

        return result;
    }

    // The C runtime's parsing rules: backslashes are literal unless they
    // precede a quote, where each pair becomes one backslash.
    void appendQuoted (std::wstring& line, const std::wstring& argument)
    {
        if (! argument.empty() && argument.find_first_of (L" \t\n\v\"") == std::wstring::npos)
        {
            line += argument;
            return;
        }

        line += L'"';

        for (std::size_t i = 0;; ++i)
        {
            std::size_t backslashes = 0;

            while (i < argument.size() && argument[i] == L'\\')
            {
                ++backslashes;
                ++i;
            }

            if (i == argument.size())
            {
                line.append (backslashes * 2, L'\\');
                break;
            }

            if (argument[i] == L'"')
            {
                line.append (backslashes * 2 + 1, L'\\');
                line += L'"';
            }
            else
            {
                line.append (backslashes, L'\\');
                line += argument[i];
            }
        }

        line += L'"';
    }
} // namespace

std::wstring PipedProcess::buildCommandLine (const std::vector<std::wstring>& arguments)
{
    std::wstring line;

    for (auto const& argument : arguments)
    {
        if (! line.empty())
            line += L' ';

        appendQuoted (line, argument);
    }

    return line;
}

PipedProcess::~PipedProcess()
{
    if (process != nullptr && ! exited)
    {
        ::TerminateProcess (process, 1);
        reap (true);
    }

    if (process != nullptr)
        ::CloseHandle (process);

    if (readPipe != nullptr)
        ::CloseHandle (readPipe);
}

bool PipedProcess::start (const std::vector<std::string>& arguments)
{
    if (process != nullptr || arguments.empty())
        return false;

    SECURITY_ATTRIBUTES inheritable {};
    inheritable.nLength = sizeof (inheritable);
    inheritable.bInheritHandle = TRUE;

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;

    if (! ::CreatePipe (&readEnd, &writeEnd, &inheritable, 1 << 16))
        return false;

    // Only the write end goes to the child; our end stays private.
    ::SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);

    HANDLE nul = ::CreateFileW (L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    // The child inherits exactly these handles, not every inheritable one that
    // another thread of this process happens to hold at the moment.
    HANDLE inherited[2] = { writeEnd, nul };
    const DWORD inheritedCount = nul != INVALID_HANDLE_VALUE ? 2 : 1;

    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList (nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeStorage (attributeSize);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST> (attributeStorage.data());
    const bool haveList = ::InitializeProcThreadAttributeList (attributes, 1, 0, &attributeSize)
                          && ::UpdateProcThreadAttribute (attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                          inherited, inheritedCount * sizeof (HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof (startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    startup.StartupInfo.hStdInput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
    startup.lpAttributeList = haveList ? attributes : nullptr;

    std::vector<std::wstring> wide;

    for (auto const& argument : arguments)
        wide.push_back (widen (argument));

    auto commandLine = buildCommandLine (wide);
    const auto program = wide.front();

    PROCESS_INFORMATION info {};
    const BOOL started = ::CreateProcessW (program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                           CREATE_NO_WINDOW | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                           nullptr, nullptr, &startup.StartupInfo, &info);

    if (haveList)
        ::DeleteProcThreadAttributeList (attributes);

    ::CloseHandle (writeEnd);

    if (nul != INVALID_HANDLE_VALUE)
        ::CloseHandle (nul);

    if (! started)
    {
        ::CloseHandle (readEnd);
        return false;
    }

    ::CloseHandle (info.hThread);
    process = info.hProcess;
    readPipe = readEnd;
    return true;
}

void PipedProcess::reap (bool wait)
{
    if (process == nullptr || exited)
        return;

    if (::WaitForSingleObject (process, wait ? INFINITE : 0) != WAIT_OBJECT_0)
        return;

    DWORD code = 0;

    if (::GetExitCodeProcess (process, &code))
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

    while (readPipe != nullptr && ! outputFinished && total < maxBytes)
    {
        DWORD available = 0;

        if (! ::PeekNamedPipe (readPipe, nullptr, 0, nullptr, &available, nullptr))
        {
            // The child's end is closed and nothing is left in the pipe.
            outputFinished = ::GetLastError() == ERROR_BROKEN_PIPE;
            break;
        }

        if (available == 0)
            break;

        const auto wanted = (DWORD) std::min<std::size_t> ({ sizeof (chunk), maxBytes - total, (std::size_t) available });
        DWORD n = 0;

        if (! ::ReadFile (readPipe, chunk, wanted, &n, nullptr) || n == 0)
            break;

        destination.append (chunk, n);
        total += n;
    }

    return total;
}

bool PipedProcess::kill()
{
    if (process == nullptr || exited)
        return false;

    const bool ended = ::TerminateProcess (process, 1) != 0;
    reap (true);
    exitCode = 0;
    return ended;
}

std::uint32_t PipedProcess::getExitCode()
{
    reap (false);
    return exitCode;
}

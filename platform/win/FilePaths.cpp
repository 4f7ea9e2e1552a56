/*
 * Converts between UTF-8 and UTF-16 so that the program can keep paths in UTF-8 while calling the
 * wide Windows functions. The conversions signal failure with an empty string, which openFile and
 * replaceFile check before touching the file system.
 */
#include "platform/FilePaths.h"

#include "platform/win/WindowsApi.h"

namespace FilePaths
{
    std::wstring toUtf16 (const std::string& utf8)
    {
        if (utf8.empty())
            return {};

        // The flag makes malformed UTF-8 fail with size 0 instead of being altered into a
        // different path.
        auto const size = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int> (utf8.size()), nullptr, 0);

        if (size <= 0)
            return {};

        std::wstring result (static_cast<std::size_t> (size), L'\0');
        MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int> (utf8.size()), result.data(), size);
        return result;
    }

    std::string toUtf8 (const wchar_t* utf16)
    {
        // Length -1 includes the terminating zero: "abc" gives 4, later trimmed to 3, and an empty
        // string gives 1.
        auto const size = WideCharToMultiByte (CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);

        if (size <= 1)
            return {};

        std::string result (static_cast<std::size_t> (size), '\0');
        WideCharToMultiByte (CP_UTF8, 0, utf16, -1, result.data(), size, nullptr, nullptr);
        result.resize (static_cast<std::size_t> (size - 1));
        return result;
    }

    std::filesystem::path native (const std::string& utf8Path)
    {
        return std::filesystem::path (toUtf16 (utf8Path));
    }

    std::string toUtf8 (const std::filesystem::path& path)
    {
        return toUtf8 (path.c_str());
    }

    std::FILE* openFile (const std::string& utf8Path, const char* mode)
    {
        auto const path = toUtf16 (utf8Path);
        auto const wideMode = toUtf16 (mode);

        if (path.empty() || wideMode.empty())
            return nullptr;

        return _wfopen (path.c_str(), wideMode.c_str());
    }

    bool replaceFile (const std::string& utf8From, const std::string& utf8To)
    {
        auto const from = toUtf16 (utf8From);
        auto const to = toUtf16 (utf8To);

        // Without the copy flag, a move to another volume fails.
        return ! from.empty() && ! to.empty() && MoveFileExW (from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

    std::string currentFolder()
    {
        wchar_t folder[MAX_PATH];
        auto const length = GetCurrentDirectoryW (MAX_PATH, folder);

        // When the buffer is too small, the call returns the size needed, so a large length means
        // folder was not filled.
        if (length == 0 || length >= MAX_PATH)
            return {};

        return toUtf8 (folder);
    }
} // namespace FilePaths

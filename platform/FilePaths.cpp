/*
 * Hands UTF-8 path text to the C library and std::filesystem without conversion, since here the
 * bytes of the text already are the path.
 */
#include "platform/FilePaths.h"

#include <climits>
#include <unistd.h>

namespace FilePaths
{
    std::filesystem::path native (const std::string& utf8Path)
    {
        return std::filesystem::path (utf8Path);
    }

    std::string toUtf8 (const std::filesystem::path& path)
    {
        return path.string();
    }

    std::FILE* openFile (const std::string& utf8Path, const char* mode)
    {
        return std::fopen (utf8Path.c_str(), mode);
    }

    bool replaceFile (const std::string& utf8From, const std::string& utf8To)
    {
        return std::rename (utf8From.c_str(), utf8To.c_str()) == 0;
    }

    std::string currentFolder()
    {
        char folder[PATH_MAX];

        // getcwd also fails when the path and its terminator need more than PATH_MAX bytes.
        if (::getcwd (folder, sizeof (folder)) == nullptr)
            return {};

        return folder;
    }
} // namespace FilePaths

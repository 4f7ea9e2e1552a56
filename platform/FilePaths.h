#pragma once

// Paths are UTF-8 text everywhere in the system's own code; this is where
// such a path meets the file system. On Windows it becomes UTF-16 for the
// wide API: a narrow path is read in the code page there, so a folder named
// with letters outside it (a user called José, a Japanese name) would name
// another file or none. Elsewhere the UTF-8 bytes are the path.

#include <cstdio>
#include <filesystem>
#include <string>

namespace FilePaths
{
    /** The path as the standard file streams and std::filesystem take it.
        Empty for text that is not UTF-8 (on Windows). */
    std::filesystem::path native (const std::string& utf8Path);

    /** A path from std::filesystem as UTF-8 text. */
    std::string toUtf8 (const std::filesystem::path& path);

    /** std::fopen of a UTF-8 path; nullptr when it cannot be opened. */
    std::FILE* openFile (const std::string& utf8Path, const char* mode);

    /** Renames a file, replacing one of the new name in a single step. */
    bool replaceFile (const std::string& utf8From, const std::string& utf8To);

    /** The working folder as UTF-8 without a trailing separator; empty when
        it cannot be read or is longer than the system's path limit. */
    std::string currentFolder();

#if defined(_WIN32)
    /** UTF-8 text as the wide API takes it; empty for text that is not UTF-8. */
    std::wstring toUtf16 (const std::string& utf8);

    /** Text the wide API gave, as UTF-8. */
    std::string toUtf8 (const wchar_t* utf16);
#endif
} // namespace FilePaths

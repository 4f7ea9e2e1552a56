/*
 * Resolves per-user folders from the environment, the password database and the XDG user-dirs
 * file. Each lookup starts from a home folder, and without one the result is empty.
 * SHGetSpecialFolderPathA maps two CSIDL values onto getSpecialFolderPath and copies the answer
 * into the caller's buffer, creating the folder first on request.
 */
#include "platform/ShellFolders.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace
{
    std::string homeFolder()
    {
        if (auto const* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
            return home;

        if (auto const* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return entry->pw_dir;

        return {};
    }

    std::string withoutTrailingSeparator (std::string path)
    {
        // Stopping at one character keeps the root "/" from becoming empty.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();

        return path;
    }

    std::string configFolder (const std::string& home)
    {
        // A relative value is ignored, as if the variable were unset.
        if (auto const* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
            return withoutTrailingSeparator (config);

        return home + "/.config";
    }

    // XDG_DOCUMENTS_DIR="$HOME/Documents" in the user's user-dirs.dirs.
    std::string documentsFolder (const std::string& home)
    {
        std::ifstream dirs (configFolder (home) + "/user-dirs.dirs");
        std::string const key = "XDG_DOCUMENTS_DIR=";

        // The first entry yielding an absolute path wins; a missing file simply skips the loop.
        for (std::string line; std::getline (dirs, line);)
        {
            if (line.compare (0, key.size(), key) != 0)
                continue;

            auto value = line.substr (key.size());

            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr (1, value.size() - 2);

            // With home /home/u, "$HOME/Docs/" in quotes loses the quotes, becomes /home/u/Docs/
            // and is returned as /home/u/Docs.
            if (value.compare (0, 5, "$HOME") == 0)
                value = home + value.substr (5);

            if (! value.empty() && value.front() == '/')
                return withoutTrailingSeparator (value);
        }

        return home + "/Documents";
    }
} // namespace

std::string getSpecialFolderPath (SpecialFolder folder)
{
    auto const home = homeFolder();

    if (home.empty())
        return {};

    switch (folder)
    {
        case SpecialFolder::userApplicationData: return configFolder (home);
        case SpecialFolder::userLocalApplicationData: return configFolder (home); // no roaming here
        case SpecialFolder::userDocuments: return documentsFolder (home);
    }

    return {};
}

BOOL SHGetSpecialFolderPathA (HWND, LPSTR path, int csidl, BOOL create)
{
    std::string folder;

    if (csidl == CSIDL_APPDATA)
        folder = getSpecialFolderPath (SpecialFolder::userApplicationData);
    else if (csidl == CSIDL_PERSONAL)
        folder = getSpecialFolderPath (SpecialFolder::userDocuments);

    // Other CSIDL values arrive here with folder empty. The longest accepted path is 259 bytes,
    // leaving one for the terminating zero.
    if (path == nullptr || folder.empty() || folder.size() >= MAX_PATH)
        return FALSE;

    if (create)
    {
        // The error_code overload reports failure without throwing; a folder that already exists
        // is no error.
        std::error_code error;
        std::filesystem::create_directories (folder, error);

        if (error)
            return FALSE;
    }

    std::memcpy (path, folder.c_str(), folder.size() + 1);
    return TRUE;
}

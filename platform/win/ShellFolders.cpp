/*
 * Looks up a per-user folder through the shell and converts the wide path to UTF-8.
 */
#include "platform/ShellFolders.h"

#include "platform/FilePaths.h"

std::string getSpecialFolderPath (SpecialFolder folder)
{
    auto const csidl = folder == SpecialFolder::userDocuments              ? CSIDL_PERSONAL
                       : folder == SpecialFolder::userLocalApplicationData ? CSIDL_LOCAL_APPDATA
                                                                           : CSIDL_APPDATA;
    wchar_t path[MAX_PATH] = {};

    if (FAILED (SHGetFolderPathW (nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};

    auto result = FilePaths::toUtf8 (path);

    // Stops at three characters so a drive root keeps its separator: "D:\" stays whole, since "D:"
    // means that drive's current directory.
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();

    return result;
}

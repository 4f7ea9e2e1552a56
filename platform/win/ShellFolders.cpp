#include "platform/ShellFolders.h"

namespace
{
    std::string toUtf8 (const wchar_t* text)
    {
        auto const size = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);

        if (size <= 1)
            return {};

        std::string result (static_cast<std::size_t> (size), '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
        result.resize (static_cast<std::size_t> (size - 1));
        return result;
    }
} // namespace

std::string getSpecialFolderPath (SpecialFolder folder)
{
    auto const csidl = folder == SpecialFolder::userDocuments              ? CSIDL_PERSONAL
                       : folder == SpecialFolder::userLocalApplicationData ? CSIDL_LOCAL_APPDATA
                                                                           : CSIDL_APPDATA;
    wchar_t path[MAX_PATH] = {};

    if (FAILED (SHGetFolderPathW (nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};

    auto result = toUtf8 (path);

    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();

    return result;
}

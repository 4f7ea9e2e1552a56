#pragma once

// A program or library of the build, copied where another user can run it.
// Tests that run a build program as the unprivileged user "nobody" cannot
// count on the build folder being open to others: a checkout in /root is not.

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace OkariTest
{
    /** Copies file into folder, which is opened to every user, and returns the
        copy's path (empty when the copy failed). */
    inline std::string copyReachableByAnyone (const std::string& file, const std::filesystem::path& folder)
    {
        auto const target = folder / std::filesystem::path (file).filename();
        std::error_code error;

        if (::chmod (folder.c_str(), 0755) != 0
            || ! std::filesystem::copy_file (file, target, std::filesystem::copy_options::overwrite_existing, error)
            || ::chmod (target.c_str(), 0755) != 0)
            return {};

        return target.string();
    }
} // namespace OkariTest

#pragma once

// A program or library of the build, copied where another user can run it.
// Tests that run a build program as the unprivileged user "nobody" cannot
// count on the build folder being open to others: a checkout in /root is not.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

    /** This process's environment for a program run as another user: a file
        that a sanitizer's options name ("suppressions=<file>", perhaps
        quoted) is copied into folder, and the option names the copy. A
        sanitizer that cannot read its file stops the program at start. */
    inline std::vector<std::string> environmentReachableByAnyone (const std::filesystem::path& folder)
    {
        std::vector<std::string> variables;
        std::string const option = "suppressions=";

        for (char** entry = ::environ; *entry != nullptr; ++entry)
        {
            std::string variable (*entry);
            auto const equals = variable.find ('=');
            auto const at = variable.find (option, equals);

            if (equals != std::string::npos && equals > 8 && variable.compare (equals - 8, 8, "_OPTIONS") == 0
                && at != std::string::npos)
            {
                auto start = at + option.size();
                auto const quote = start < variable.size() && (variable[start] == '\'' || variable[start] == '"') ? variable[start] : '\0';

                if (quote != '\0')
                    ++start;

                auto end = quote != '\0' ? variable.find (quote, start) : variable.find_first_of (" :", start);

                if (end == std::string::npos)
                    end = variable.size();

                auto const copy = copyReachableByAnyone (variable.substr (start, end - start), folder);

                if (! copy.empty())
                    variable.replace (start, end - start, copy);
            }

            variables.push_back (variable);
        }

        return variables;
    }
} // namespace OkariTest

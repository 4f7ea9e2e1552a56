#pragma once

#include "support/ChildrenSince.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
# include <random>
#else
# include <unistd.h>
#endif

namespace OkariTest
{
    /** A fresh temporary folder, removed with everything in it at scope end,
        once every process started since it was made has ended: a program, or
        a helper a program left behind, may still be writing into it. */
    class TempFolder
    {
    public:
        TempFolder()
        {
#if defined(_WIN32)
            // A new name is created or refused atomically; another one is tried.
            std::random_device seed;
            std::mt19937_64 random (seed());

            for (int attempt = 0; attempt < 100 && path.empty(); ++attempt)
            {
                auto const candidate = std::filesystem::temp_directory_path() / ("okari_test_" + std::to_string (random()));
                std::error_code error;

                if (std::filesystem::create_directory (candidate, error))
                    path = candidate;
            }
#else
            std::string pattern = (std::filesystem::temp_directory_path() / "okari_test_XXXXXX").string();
            path = ::mkdtemp (pattern.data()) != nullptr ? std::filesystem::path (pattern) : std::filesystem::path();
#endif
        }

        ~TempFolder()
        {
            // Generous: a killed instrumented program can take seconds to
            // unmap its memory on a loaded machine.
            for (auto const pid : startedSince.waitUntilEnded (120000))
                std::cerr << "TempFolder: process " << pid << " still runs; removing " << path << " anyway\n";

            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }

        const std::filesystem::path& get() const { return path; }
        std::filesystem::path operator/ (const std::string& name) const { return path / name; }

    private:
        ChildrenSince startedSince;
        std::filesystem::path path;
    };

    inline std::vector<std::string> readLines (const std::filesystem::path& file)
    {
        std::ifstream in (file);
        std::vector<std::string> lines;

        for (std::string line; std::getline (in, line);)
            lines.push_back (line);

        return lines;
    }
}

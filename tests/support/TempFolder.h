#pragma once

#include <filesystem>
#include <fstream>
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
    /** A fresh temporary folder, removed with everything in it at scope end. */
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
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }

        const std::filesystem::path& get() const { return path; }
        std::filesystem::path operator/ (const std::string& name) const { return path / name; }

    private:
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

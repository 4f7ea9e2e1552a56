#pragma once

#include "logging/ConsoleLogger.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace OkariTest
{
    /** Sends the level logger to a fresh file for the scope and hands back the
        lines written so far, without their time stamps ("<tag> <text>"). */
    class LogCapture
    {
    public:
        LogCapture() { ConsoleLogger::getInstance().initialise (path().string()); }
        ~LogCapture() { ConsoleLogger::getInstance().shutdown(); }

        std::vector<std::string> lines() const
        {
            ConsoleLogger::getInstance().flush();
            std::vector<std::string> result;

            for (auto const& line : readLines (path()))
                result.push_back (line.size() >= timestampLength ? line.substr (timestampLength) : line);

            return result;
        }

        /** Lines logged since construction, banners left out. */
        std::vector<std::string> messages() const
        {
            auto all = lines();
            auto const start = std::min<std::size_t> (all.size(), bannerLines);
            return { all.begin() + (std::ptrdiff_t)start, all.end() };
        }

        bool contains (const std::string& line) const
        {
            auto const all = lines();
            return std::find (all.begin(), all.end(), line) != all.end();
        }

    private:
        static constexpr std::size_t timestampLength = 26; // "<date> <time>.<ms> - "
        static constexpr std::size_t bannerLines = 5;      // the async logger's line and the four banner lines

        std::filesystem::path path() const { return folder / "log.txt"; }

        TempFolder folder;
    };

    /** Sets an environment variable for the scope (unsets it for nullptr). */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* name, const char* value)
            : variable (name)
        {
            if (const char* old = std::getenv (name))
                previous = old, hadPrevious = true;

            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (hadPrevious)
                ::setenv (variable.c_str(), previous.c_str(), 1);
            else
                ::unsetenv (variable.c_str());
        }

    private:
        std::string variable, previous;
        bool hadPrevious = false;
    };
} // namespace OkariTest

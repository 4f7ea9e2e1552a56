#pragma once

#include "logging/AsyncLogger.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace OkariTest
{
    /** The asynchronous logger's lines written since construction, without
        their time stamps. Points the process's logger at a temporary file the
        first time and leaves it running, so every capture in a test process
        reads the same file from where it started. */
    class AsyncLogCapture
    {
    public:
        AsyncLogCapture()
        {
            auto& logger = AsyncLogger::getInstance();

            if (! logger.isRunning())
                logger.initialise ((folder() / "async.log").string());

            start = readAll().size();
        }

        std::vector<std::string> lines() const
        {
            auto all = readAll();
            all.erase (all.begin(), all.begin() + static_cast<std::ptrdiff_t> (std::min (start, all.size())));
            return all;
        }

        bool contains (const std::string& line) const
        {
            auto const all = lines();
            return std::find (all.begin(), all.end(), line) != all.end();
        }

        std::size_t count (const std::string& line) const
        {
            auto const all = lines();
            return static_cast<std::size_t> (std::count (all.begin(), all.end(), line));
        }

    private:
        static TempFolder& folder()
        {
            static TempFolder instance;
            return instance;
        }

        static std::vector<std::string> readAll()
        {
            AsyncLogger::getInstance().flush();
            std::vector<std::string> messages;

            // "2026-01-01 12:00:00.000 - message"
            for (auto const& raw : readLines (folder() / "async.log"))
                messages.push_back (raw.size() >= 26 ? raw.substr (26) : raw);

            return messages;
        }

        std::size_t start = 0;
    };
} // namespace OkariTest

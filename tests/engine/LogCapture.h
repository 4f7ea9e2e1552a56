/*
 * Lets a test read the log lines written since it made a LogCapture. The constructor starts the
 * process-wide logger if it is not running and notes how many lines the file holds; lines() reads
 * the file again and drops that many from the front. The searches match whole lines.
 */
#pragma once

#include "logging/AsyncLogger.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace EngineTest
{
    /** The engine's log lines written since construction, without their time
        stamps. Points the process's logger at a temporary file once. */
    class LogCapture
    {
    public:
        LogCapture()
        {
            auto& logger = AsyncLogger::getInstance();

            if (! logger.isRunning())
                logger.initialise ((folder() / "engine.log").string());

            start = readAll().size();
        }

        std::vector<std::string> lines() const
        {
            auto all = readAll();
            // The min keeps the erase in range should the file have become shorter.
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
        static OkariTest::TempFolder& folder()
        {
            // One folder serves all captures and outlives each of them.
            static OkariTest::TempFolder instance;
            return instance;
        }

        static std::vector<std::string> readAll()
        {
            // Without the flush, recent messages might not be in the file yet.
            AsyncLogger::getInstance().flush();
            // The stamp's 23 characters and the separator's 3 make the 26 cut below; shorter lines
            // are kept whole.
            std::vector<std::string> messages;

            // "2026-01-01 12:00:00.000 - message"
            for (auto const& raw : OkariTest::readLines (folder() / "engine.log"))
                messages.push_back (raw.size() >= 26 ? raw.substr (26) : raw);

            return messages;
        }

        std::size_t start = 0;
    };
} // namespace EngineTest

/*
 * Checks the tags, banners and file switching that ConsoleLogger adds on top of AsyncLogger. The
 * tests use the process-wide instances of both, so state such as the drop count can carry over
 * from one test to the next, and each test must end with shutdown. The files are read back through
 * messages, which removes the stamps so that lines can be compared as plain text.
 */
#include "logging/ConsoleLogger.h"
#include "logging/AsyncLogger.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Strips "<date> <time>.<ms> - ".
    std::vector<std::string> messages (const std::filesystem::path& file)
    {
        std::vector<std::string> result;

        // A stamp has 23 characters and " - " adds 3, hence 26. A shorter line is kept whole, so
        // it shows up in a failed comparison instead of making substr throw.
        for (auto const& line : OkariTest::readLines (file))
            result.push_back (line.size() >= 26 ? line.substr (26) : line);

        return result;
    }

    const std::string rule (49, '=');
}

TEST (ConsoleLogger, TagsAreNineCharacters)
{
    // Tags are padded to nine characters so that messages line up; levels outside 0 to 3 share one
    // tag.
    struct Case { int level; const char* tag; };
    for (auto const& c : { Case { 0, "[DEBUG]  " }, Case { 1, "[INFO]   " }, Case { 2, "[WARNING]" },
                           Case { 3, "[ERROR]  " }, Case { 4, "[UNKNOWN]" }, Case { 17, "[UNKNOWN]" } })
    {
        EXPECT_EQ (ConsoleLogger::levelTag (c.level), c.tag);
        EXPECT_EQ (ConsoleLogger::levelTag (c.level).size(), 9u);
    }
}

TEST (ConsoleLogger, FileStartsAndEndsWithBannersAndTagsEveryLine)
{
    OkariTest::TempFolder folder;
    auto const path = (folder / "Okari_Console_Log.txt").string();
    auto& logger = ConsoleLogger::getInstance();

    logger.log (Info, "before initialise");
    logger.initialise (path);
    logger.log (Info, "Creating AudioEngine...");
    logger.log (Warning, "careful");
    logger.log (Error, "broken");
    logger.log (Debug, "detail");
    logger.log (17, "odd level");
    logger.log (-1, "below threshold");
    // The tag and a space take 10 characters: 501 more make 511, the longest line accepted, while
    // 502 make 512 and are dropped.
    logger.log (Info, std::string (501, 'k'));
    logger.log (Info, std::string (502, 'd'));
    logger.shutdown();
    // A second shutdown must add nothing: the expected lines hold one closing banner.
    logger.shutdown();
    logger.log (Info, "after shutdown");

    // Read from the shared instance rather than fixed at 1, because drops from earlier tests in
    // the same process are still counted.
    auto const expectedDropped = AsyncLogger::getInstance().getDroppedCount();
    ASSERT_GE (expectedDropped, 1u);

    std::vector<std::string> const expected {
        "AsyncLogger initialized. Logging to: " + path,
        "[INFO]    " + rule,
        "[INFO]    Okari Console Logger Initialized",
        "[INFO]    Log file: " + path,
        "[INFO]    " + rule,
        "[INFO]    Creating AudioEngine...",
        "[WARNING] careful",
        "[ERROR]   broken",
        "[DEBUG]   detail",
        "[UNKNOWN] odd level",
        "[INFO]    " + std::string (501, 'k'),
        "[INFO]    " + rule,
        "[INFO]    Okari Console Logger Shutting Down",
        "[INFO]    " + rule,
        "WARNING: " + std::to_string (expectedDropped) + " log message(s) were dropped due to buffer overflow.",
        "AsyncLogger shutting down.",
    };

    EXPECT_EQ (messages (path), expected);
    EXPECT_FALSE (logger.isInitialised());
}

TEST (ConsoleLogger, SecondInitialiseClosesTheFirstFile)
{
    OkariTest::TempFolder folder;
    auto const first = folder / "first.txt";
    auto const second = folder / "second.txt";
    auto& logger = ConsoleLogger::getInstance();

    logger.initialise (first.string());
    logger.log (Info, "one");
    logger.initialise (second.string());
    logger.log (Info, "two");
    logger.shutdown();

    auto const firstLines = messages (first);
    ASSERT_GE (firstLines.size(), 4u);
    // Index 5 follows AsyncLogger's opening line and the four banner lines.
    EXPECT_EQ (firstLines[5], "[INFO]    one");
    EXPECT_EQ (firstLines[7], "[INFO]    Okari Console Logger Shutting Down");
    // Looked up from the back, as a drop warning from an earlier test may stand before it.
    EXPECT_EQ (firstLines.back(), "AsyncLogger shutting down.");

    auto const secondLines = messages (second);
    ASSERT_GE (secondLines.size(), 6u);
    EXPECT_EQ (secondLines[0], "AsyncLogger initialized. Logging to: " + second.string());
    EXPECT_EQ (secondLines[5], "[INFO]    two");
}

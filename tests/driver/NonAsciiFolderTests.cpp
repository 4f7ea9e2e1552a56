// The driver's log files in folders named with letters outside the Windows
// code page (a user called José, a Japanese user name): the files must be
// written there and found again by the same name, with their lines.

#include "driver/PrivateLogFile.h"
#include "logging/AsyncLogger.h"
#include "platform/FilePaths.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
    // UTF-8, as every path of the system's own code is.
    const char* const userNames[] = { "Jos\xC3\xA9", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E" };

    /** base/<name>, made through the wide API where there is one. */
    std::string makeUserFolder (const OkariTest::TempFolder& base, const char* name)
    {
        auto const folder = FilePaths::toUtf8 (base.get()) + "/" + name;
        std::filesystem::create_directory (FilePaths::native (folder));
        return folder;
    }

    std::vector<std::string> linesIn (const std::string& file)
    {
        std::ifstream in (FilePaths::native (file));
        std::vector<std::string> lines;

        for (std::string line; std::getline (in, line);)
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            lines.push_back (line);
        }

        return lines;
    }

    bool hasLineEndingWith (const std::vector<std::string>& lines, const std::string& end)
    {
        return std::any_of (lines.begin(), lines.end(), [&] (const std::string& line)
                            { return line.size() >= end.size() && line.compare (line.size() - end.size(), end.size(), end) == 0; });
    }
} // namespace

// The driver's asynchronous log, prepared and opened as the driver does it.
TEST (NonAsciiFolders, TheAsynchronousLogHoldsItsLines)
{
    for (auto const* name : userNames)
    {
        SCOPED_TRACE (name);
        OkariTest::TempFolder base;
        auto const folder = makeUserFolder (base, name) + "/Okari";
        auto const path = folder + "/Okari_Driver_v1_Log.txt";
        ASSERT_TRUE (PrivateLogFile::prepareInPrivateFolder (folder, path));

        auto logger = std::make_unique<AsyncLogger>();
        logger->initialise (path, AsyncLogger::ExistingFile::append);
        ASSERT_TRUE (logger->isRunning());
        logger->log ("first line");
        logger->log (std::string ("second line from ") + name);
        logger->shutdown();

        auto const lines = linesIn (path);
        EXPECT_EQ (lines.size(), 4u);
        EXPECT_TRUE (hasLineEndingWith (lines, " - AsyncLogger initialized. Logging to: " + path));
        EXPECT_TRUE (hasLineEndingWith (lines, " - first line"));
        EXPECT_TRUE (hasLineEndingWith (lines, std::string (" - second line from ") + name));
        EXPECT_TRUE (hasLineEndingWith (lines, " - AsyncLogger shutting down."));
    }
}

TEST (NonAsciiFolders, ThePrivateLogFileIsWrittenThere)
{
    for (auto const* name : userNames)
    {
        SCOPED_TRACE (name);
        OkariTest::TempFolder base;
        auto const path = makeUserFolder (base, name) + "/Okari_Driver_Log.txt";

        auto* const stream = PrivateLogFile::openStreamForWriting (path);
        ASSERT_NE (stream, nullptr);
        std::fputs ("registration line\n", stream);
        std::fclose (stream);

        EXPECT_EQ (linesIn (path), std::vector<std::string> { "registration line" });
    }
}

// The registration logger's file goes into the working folder.
TEST (NonAsciiFolders, TheWorkingFolderIsReadAsItIsNamed)
{
    auto const before = std::filesystem::current_path();

    for (auto const* name : userNames)
    {
        SCOPED_TRACE (name);
        OkariTest::TempFolder base;
        auto const folder = makeUserFolder (base, name);
        std::filesystem::current_path (FilePaths::native (folder));

        auto const read = FilePaths::currentFolder();
        std::filesystem::current_path (before);

        ASSERT_FALSE (read.empty());
        EXPECT_TRUE (std::filesystem::equivalent (FilePaths::native (read), FilePaths::native (folder))) << read;
    }
}

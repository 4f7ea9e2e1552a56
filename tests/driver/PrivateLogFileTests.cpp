#include "driver/PrivateLogFile.h"

#include "driver/DriverModule.h"
#include "logging/AsyncLogger.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string contentOf (const std::filesystem::path& file)
    {
        std::ifstream in (file);
        return std::string (std::istreambuf_iterator<char> (in), {});
    }

    void writeFile (const std::filesystem::path& file, const std::string& text)
    {
        std::ofstream (file) << text;
    }

    mode_t modeOf (const std::filesystem::path& path)
    {
        struct stat info
        {
        };
        ::lstat (path.c_str(), &info);
        return info.st_mode & 0777;
    }
} // namespace

TEST (PrivateLogFile, NewFileIsOwnerOnlyAndAnOldOneIsKeptAndTightened)
{
    OkariTest::TempFolder folder;
    auto const path = folder / "Okari_Driver_v1_Log.txt";

    auto fd = PrivateLogFile::openForWriting (path.string());
    ASSERT_GE (fd, 0);
    ::close (fd);
    EXPECT_EQ (modeOf (path), 0600u);

    writeFile (path, "old lines\n");
    ::chmod (path.c_str(), 0666);
    fd = PrivateLogFile::openForWriting (path.string());
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "new\n", 4), 4);
    ::close (fd);
    EXPECT_EQ (modeOf (path), 0600u);
    EXPECT_EQ (contentOf (path), "old lines\nnew\n");
}

// Two hosts load the driver: the second one's start must not cut the file
// the first one is writing into (which left its later lines past the end of
// an emptied file, behind a run of NUL bytes).
TEST (PrivateLogFile, AStartWhileAnotherProcessWritesLosesNothing)
{
    OkariTest::TempFolder folder;
    auto const path = (folder / "Okari_Driver_v1_Log.txt").string();

    auto const first = PrivateLogFile::openForWriting (path);
    ASSERT_GE (first, 0);
    ASSERT_EQ (::write (first, "first 1\n", 8), 8);

    auto const second = PrivateLogFile::openForWriting (path);
    ASSERT_GE (second, 0);
    ASSERT_EQ (::write (second, "second 1\n", 9), 9);
    ASSERT_EQ (::write (first, "first 2\n", 8), 8);
    ::close (first);
    ::close (second);

    EXPECT_EQ (contentOf (path), "first 1\nsecond 1\nfirst 2\n");
}

TEST (PrivateLogFile, AFilePastTheBoundIsRotatedOnceOnOpen)
{
    OkariTest::TempFolder folder;
    auto const path = (folder / "Okari_Driver_v1_Log.txt").string();
    auto const rotated = path + ".1";
    writeFile (rotated, "oldest");

    writeFile (path, std::string (100, 'a'));
    auto fd = PrivateLogFile::openForWriting (path, 100); // at the bound: kept
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "b", 1), 1);
    ::close (fd);
    EXPECT_EQ (contentOf (rotated), "oldest");

    fd = PrivateLogFile::openForWriting (path, 100); // past it: rotated, the older rotation replaced
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "c", 1), 1);
    ::close (fd);
    EXPECT_EQ (contentOf (rotated), std::string (100, 'a') + "b");
    EXPECT_EQ (contentOf (path), "c");
    EXPECT_EQ (modeOf (path), 0600u);
}

TEST (PrivateLogFile, NeverWritesThroughALinkOrIntoAFileWithAnotherName)
{
    OkariTest::TempFolder folder;
    auto const victim = folder / "victim.txt";
    writeFile (victim, "precious");

    auto const symbolic = folder / "planted_symlink.txt";
    ASSERT_EQ (::symlink (victim.c_str(), symbolic.c_str()), 0);
    EXPECT_EQ (PrivateLogFile::openForWriting (symbolic.string()), -1);

    auto const hard = folder / "planted_hardlink.txt";
    ASSERT_EQ (::link (victim.c_str(), hard.c_str()), 0);
    EXPECT_EQ (PrivateLogFile::openForWriting (hard.string()), -1);

    auto const dangling = folder / "dangling.txt";
    ASSERT_EQ (::symlink ((folder / "created_elsewhere.txt").c_str(), dangling.c_str()), 0);
    EXPECT_EQ (PrivateLogFile::openForWriting (dangling.string()), -1);
    EXPECT_FALSE (std::filesystem::exists (folder / "created_elsewhere.txt"));

    ASSERT_EQ (::mkfifo ((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ (PrivateLogFile::openForWriting ((folder / "fifo").string()), -1);

    EXPECT_EQ (contentOf (victim), "precious");
}

TEST (PrivateLogFile, OnlyAFolderNobodyElseCanWriteIntoIsUsed)
{
    OkariTest::TempFolder base;

    auto const fresh = base / "logs";
    EXPECT_TRUE (PrivateLogFile::ensurePrivateFolder (fresh.string()));
    EXPECT_EQ (modeOf (fresh), 0700u);
    EXPECT_TRUE (PrivateLogFile::prepareInPrivateFolder (fresh.string(), (fresh / "Okari_Driver_v1_Log.txt").string()));

    auto const shared = base / "shared";
    ASSERT_EQ (::mkdir (shared.c_str(), 0700), 0);
    ::chmod (shared.c_str(), 01777);
    EXPECT_FALSE (PrivateLogFile::ensurePrivateFolder (shared.string()));
    EXPECT_FALSE (PrivateLogFile::prepareInPrivateFolder (shared.string(), (shared / "Okari_Driver_v1_Log.txt").string()));
    EXPECT_FALSE (std::filesystem::exists (shared / "Okari_Driver_v1_Log.txt"));

    auto const linked = base / "linked";
    ASSERT_EQ (::symlink (fresh.c_str(), linked.c_str()), 0);
    EXPECT_FALSE (PrivateLogFile::ensurePrivateFolder (linked.string()));

    if (::geteuid() == 0)
    {
        auto const foreign = base / "foreign";
        ASSERT_EQ (::mkdir (foreign.c_str(), 0700), 0);
        ASSERT_EQ (::chown (foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE (PrivateLogFile::ensurePrivateFolder (foreign.string()));
    }
}

namespace
{
    /** The driver's log in a private folder of its own. */
    class BoundedLogTest : public ::testing::Test
    {
    protected:
        std::vector<std::string> namesInFolder() const
        {
            std::vector<std::string> names;
            for (auto const& entry : std::filesystem::directory_iterator (logs))
                names.push_back (entry.path().filename().string());
            std::sort (names.begin(), names.end());
            return names;
        }

        OkariTest::TempFolder folder;
        std::filesystem::path const logs = folder / "logs";
        std::string const path = (logs / "Okari_Driver_v1_Log.txt").string();
        std::vector<std::string> const currentAndOlder{ "Okari_Driver_v1_Log.txt", "Okari_Driver_v1_Log.txt.1" };
    };
} // namespace

// A host that keeps streaming writes past the bound while it runs: the file
// is moved aside before a line would take it past, so the current and the
// one older file stay within it and the lines run on across the two.
TEST_F (BoundedLogTest, AHostWritingPastTheBoundFindsOneCurrentAndOneOlderLogWithinIt)
{
    constexpr std::uint64_t bound = 4096;
    AsyncLogger logger;
    ASSERT_TRUE (DriverModule::startBoundedLog (logger, logs.string(), path, bound));

    for (int i = 0; i < 2000; ++i)
    {
        logger.log ("WorkerThread: block " + std::to_string (i) + std::string ((std::size_t) (i % 7) * 9, '.'));

        if (i % 500 == 0)
            logger.flush();
    }

    logger.shutdown();

    EXPECT_EQ (namesInFolder(), currentAndOlder);
    EXPECT_LE (std::filesystem::file_size (path), bound);
    EXPECT_LE (std::filesystem::file_size (path + ".1"), bound);
    EXPECT_EQ (modeOf (path), 0600u);

    // The older file's last block and the current file's first follow on.
    std::regex const block (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} - WorkerThread: block (\d+)\.*$)");
    std::vector<int> blocks;

    for (auto const& file : { path + ".1", path })
        for (auto const& line : OkariTest::readLines (file))
            if (std::smatch match; std::regex_match (line, match, block))
                blocks.push_back (std::stoi (match[1]));

    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (blocks.back(), 1999);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ (blocks[i], blocks[i - 1] + 1);

    EXPECT_EQ (OkariTest::readLines (path).back().substr (26), "AsyncLogger shutting down.");
}

// Two hosts append to one file: when both find it full, it goes aside once,
// so the older file is a full one and not the other host's fresh file. Each
// checks before its own line, so the other's line written between its check
// and its write may take a file one line past the bound.
TEST_F (BoundedLogTest, TwoHostsPastTheBoundKeepBothFilesWithinIt)
{
    constexpr std::uint64_t bound = 8192;
    AsyncLogger first;
    AsyncLogger second;
    ASSERT_TRUE (DriverModule::startBoundedLog (first, logs.string(), path, bound));
    ASSERT_TRUE (DriverModule::startBoundedLog (second, logs.string(), path, bound));

    std::thread other ([&second]
                       {
                           for (int i = 0; i < 1500; ++i)
                               second.log ("second host line " + std::to_string (i)); });

    for (int i = 0; i < 1500; ++i)
        first.log ("first host line " + std::to_string (i));

    other.join();
    first.shutdown();
    second.shutdown();

    auto const oneLine = AsyncLogger::slotTextSize + 32;
    EXPECT_EQ (namesInFolder(), currentAndOlder);
    EXPECT_LE (std::filesystem::file_size (path), bound + oneLine);
    EXPECT_LE (std::filesystem::file_size (path + ".1"), bound + oneLine);
    EXPECT_GT (std::filesystem::file_size (path + ".1"), bound - oneLine);

    std::regex const stamped (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} - .*$)");
    for (auto const& file : { path + ".1", path })
        for (auto const& line : OkariTest::readLines (file))
            EXPECT_TRUE (std::regex_match (line, stamped)) << line;
}

#include "driver/PrivateLogFile.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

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

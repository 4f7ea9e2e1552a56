/*
 * Saves and loads sessions through a real SessionManager on real files, and compares lastError,
 * log lines and file bytes with exact expectations. The failure tests mostly follow one path: save
 * a known session, keep its bytes, make the next save fail, then check that the error text is
 * right and the old bytes are still there. Failures come from damaged input, resource limits,
 * folder permissions, a forked child and overrides of replaceTarget. Limits and permissions act on
 * the whole process or on the disk, so they are tied to inner scopes that must end before the
 * checks read files again.
 */
#include "SessionFixtures.h"
#include "persistence/SessionManager.h"
#include "persistence/SessionSerializer.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Okari;

namespace
{
    using OkariTest::readFailure;

    // Only builds the path and creates nothing on disk. An empty relative part names the folder
    // itself, which the load failure test uses to pass a folder where a file is expected.
    juce::File fileIn (const OkariTest::TempFolder& folder, const std::string& relative)
    {
        return juce::File ((folder / relative).string());
    }

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    // The result of the read is ignored: a missing file gives an empty block. Comparing with a
    // non-empty earlier copy therefore also fails when the file was lost.
    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Plain writes: the framework's own replace syncs to disk each time,
    // and rewriting a file in place makes some file systems flush it on
    // close, which makes thousands of test files slow. Loops write each
    // damaged file under a name of its own instead.
    void writeBytes (const juce::File& file, const void* data, size_t size)
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (static_cast<const char*> (data), (std::streamsize)size);
        // A fatal assertion needs a function that returns void. It leaves only this helper, so the
        // calling test runs on with the failure recorded.
        ASSERT_TRUE (out.good());
    }

    void writeTree (const juce::File& file, const juce::ValueTree& tree)
    {
        auto const bytes = OkariTest::streamBytes (tree);
        writeBytes (file, bytes.getData(), bytes.getSize());
    }

    /** Sets a soft resource limit for the scope. */
    struct ScopedLimit
    {
        // Reads the present limits first, because the destructor puts exactly these back.
        ScopedLimit (int resource, rlim_t value)
            : which (resource)
        {
            ::getrlimit (which, &saved);
            auto limited = saved;
            // Only the soft value changes. The hard limit stays as it was, so an unprivileged
            // process may raise the soft one again at the end of the scope.
            limited.rlim_cur = value;
            ok = ::setrlimit (which, &limited) == 0;
        }

        ~ScopedLimit() { ::setrlimit (which, &saved); }

        int which;
        rlimit saved{};
        // Tests assert this before they rely on the limit; with a limit that did not take, the
        // expected failure would not be provoked at all.
        bool ok = false;
    };

    /** No file can be opened or created in the scope, for root as well: the
        limit on open files is set to the lowest free descriptor. */
    struct NoFreeFileHandles
    {
        // dup returns the lowest unused descriptor, which is closed again at once so that only its
        // number is kept. The limit is one above the highest number allowed: if 7 is the lowest
        // free one, a limit of 7 permits 0 to 6, and these are all taken.
        static rlim_t lowestFreeDescriptor()
        {
            auto const fd = ::dup (0);
            ::close (fd);
            return (rlim_t)fd;
        }

        // The probe runs while this member is built, directly before the limit is set. Descriptors
        // already open keep working, but closing one inside the scope would free a number below
        // the limit and let an open succeed.
        ScopedLimit limit{ RLIMIT_NOFILE, lowestFreeDescriptor() };
    };

    /** A folder the process cannot create files in: write permission
        removed, and for root (whom permissions do not bind) no free file
        handle either. */
    struct UnwritableFolder
    {
        // Mode 0555 keeps reading and searching allowed, so existing files in the folder can still
        // be found while entries can be neither added nor removed.
        explicit UnwritableFolder (const juce::File& f)
            : folder (f)
        {
            ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

            if (::geteuid() == 0)
                handles = std::make_unique<NoFreeFileHandles>();
        }

        // Write permission has to be back before the temporary folder is cleaned up, since
        // removing an entry needs write permission on the folder that holds it.
        ~UnwritableFolder()
        {
            handles.reset();
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        }

        juce::File folder;
        // Stays null unless the process runs as root.
        std::unique_ptr<NoFreeFileHandles> handles;
    };

    // Each test gets a new fixture, so lastError never carries over between tests. Within one test
    // the manager is shared, and several tests use that to see whether a later call replaces or
    // clears an earlier error.
    class SessionManagerTest : public ::testing::Test
    {
    protected:
        SessionManager manager;
        OkariTest::TempFolder folder;
        OkariTest::DebugOutputCapture quietDebugOutput;
    };

TEST_F (SessionManagerTest, SaveThenLoadGivesTheSessionBackAsTheDocumentedBytes)
{
    // Neither of the two folders exists yet, so the save has to create both.
    auto const file = fileIn (folder, "two/levels/show.okr");
    auto const original = OkariTest::makeRichSession();

    OkariTest::LogFileCapture log;
    ASSERT_TRUE (manager.saveSession (original, file)) << manager.lastError;
    EXPECT_EQ (manager.lastError, "");

    // The file is the value-tree stream of the file tree and nothing else.
    auto const bytes = contentOf (file);
    auto const stored = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (stored.isValid());
    // The timestamp is read back from the stored tree and passed in again, so the comparison does
    // not depend on the moment of the save.
    EXPECT_EQ (bytes, OkariTest::streamBytes (SessionSerializer::toValueTree (original, (juce::int64)stored["timestamp"])));

    // No temporary file is left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above skips hidden files, and the temporary names start with a dot, so they need
    // this second look.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);

    auto const loaded = manager.loadSession (file);
    ASSERT_TRUE (loaded.has_value()) << manager.lastError;
    EXPECT_EQ (manager.lastError, "");
    EXPECT_EQ (loaded->filePath, pathOf (file));
    EXPECT_EQ (loaded->sessionName, original.sessionName);
    EXPECT_EQ (loaded->mixers.size(), 2u);
    EXPECT_EQ (loaded->mixers[0]->mainBusPostChain->getNumSlots(), 1u);
    // The path is set on the loaded session only; saving leaves the caller's session as it was.
    EXPECT_TRUE (original.filePath.empty());

    auto const text = log.text();
    EXPECT_NE (text.find ("[INFO]    Session saved successfully: " + pathOf (file)), std::string::npos);
    EXPECT_NE (text.find ("[INFO]    Session loaded successfully: " + pathOf (file)), std::string::npos);
}

TEST_F (SessionManagerTest, LoadFailuresReportTheirTexts)
{
    auto const missing = fileIn (folder, "missing.okr");
    auto const empty = fileIn (folder, "empty.okr");
    auto const project = fileIn (folder, "project.okr");
    auto const version0 = fileIn (folder, "v0.okr");
    ASSERT_TRUE (empty.create());
    writeTree (project, juce::ValueTree ("Project"));
    // The serializer writes version 0 as given, so the file reads well and is turned down only by
    // the validation that follows.
    writeTree (version0, SessionSerializer::toValueTree ([]
                                                         { SessionConfig s; s.sessionName = "Old"; s.version = 0; return s; }()));

    struct Case
    {
        juce::File file;
        std::string error;
    };
    // The cases reach further into the load one after the other: no such file, unreadable content,
    // a readable tree of the wrong type, and a session that fails validation. With an empty path
    // the text simply ends after the colon and the space.
    for (auto const& c : { Case{ juce::File(), "Session file does not exist: " },
                           Case{ missing, "Session file does not exist: " + pathOf (missing) },
                           Case{ fileIn (folder, ""), "Session file does not exist: " + folder.get().string() },
                           Case{ empty, readFailure + pathOf (empty) },
                           Case{ project, "Failed to deserialize session from ValueTree" },
                           Case{ version0, "Session failed validation:\nInvalid session version: 0" } })
    {
        OkariTest::LogFileCapture log;
        EXPECT_FALSE (manager.loadSession (c.file).has_value());
        EXPECT_EQ (manager.lastError, c.error);
        // Searching with the line break included makes sure that the log entry ends where the
        // error text ends.
        EXPECT_NE (log.text().find ("[ERROR]   " + c.error + "\n"), std::string::npos) << c.error;
    }

    {
        // The project file exists, so the load gets past the existence check and fails on opening
        // it. No damaged content is involved.
        NoFreeFileHandles noHandles;
        ASSERT_TRUE (noHandles.limit.ok);
        EXPECT_FALSE (manager.loadSession (project).has_value());
    }
    EXPECT_EQ (manager.lastError, "Failed to open file for reading: " + pathOf (project));
}

TEST_F (SessionManagerTest, WarningsAreLoggedAndTheSessionAccepted)
{
    auto session = OkariTest::makeRichSession();
    session.sessionName = "";
    auto const file = fileIn (folder, "warn.okr");
    ASSERT_TRUE (manager.saveSession (session, file));

    // The save above already left the error empty. Without this stale text the later check would
    // pass even if a load never cleared it.
    manager.setError ("stale");
    OkariTest::LogFileCapture log;
    auto const loaded = manager.loadSession (file);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (manager.lastError, "");
    EXPECT_NE (log.text().find ("[WARNING] Session loaded with validation warnings:\nSession has empty name\n"), std::string::npos) << log.text();
}

TEST_F (SessionManagerTest, CutOrPaddedFilesAreRefused)
{
    auto const file = fileIn (folder, "cut.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), file));
    auto const whole = contentOf (file);

    // A stream that ends early still yields a valid partial tree from the
    // framework's reader: every cut must be refused, not loaded as less.
    for (size_t length = 1; length < whole.getSize(); ++length)
    {
        // Lengths run from 1 to one byte short of the whole, so cuts fall inside names, counts and
        // values alike. Length 0 is the empty file of the load failure test.
        auto const cut = fileIn (folder, "cut" + std::to_string (length) + ".okr");
        writeBytes (cut, whole.getData(), length);
        ASSERT_FALSE (manager.loadSession (cut).has_value()) << "cut at " << length;
        ASSERT_EQ (manager.lastError, readFailure + pathOf (cut)) << "cut at " << length;
        // Removed at once, so that the folder does not fill up with one file for each length.
        cut.deleteFile();
    }

    // A complete tree followed by anything else is refused as well, even by a single zero byte or
    // a second valid copy. The sizes of the tails differ, which gives each padded file its own
    // name.
    for (auto const& tail : { juce::MemoryBlock ("\0", 1), juce::MemoryBlock ("garbage", 7), whole })
    {
        auto padded = whole;
        padded.append (tail.getData(), tail.getSize());
        auto const file2 = fileIn (folder, "padded" + std::to_string (tail.getSize()) + ".okr");
        writeBytes (file2, padded.getData(), padded.getSize());
        EXPECT_FALSE (manager.loadSession (file2).has_value());
        EXPECT_EQ (manager.lastError, readFailure + pathOf (file2));
    }
}

TEST_F (SessionManagerTest, DeeplyNestedFileIsRefusedWithoutACrash)
{
    // Builds the stream by hand in the framework's layout: type name, number of properties, number
    // of children, then the children. No tree of this depth has to exist in memory for that.
    juce::MemoryOutputStream out;
    out.writeString ("Session");
    out.writeCompressedInt (0);
    out.writeCompressedInt (1);

    for (int i = 0; i < 200000; ++i)
    {
        out.writeString ("Mixers");
        out.writeCompressedInt (0);
        // Each level announces one child except the last: at i = 199999 the sum is 200000, so 0 is
        // written. The stream is thus complete and well formed, and the refusal can only come from
        // its depth.
        out.writeCompressedInt (i + 1 < 200000 ? 1 : 0);
    }

    auto const file = fileIn (folder, "deep.okr");
    writeBytes (file, out.getData(), out.getDataSize());

    EXPECT_FALSE (manager.loadSession (file).has_value());
    EXPECT_EQ (manager.lastError, readFailure + pathOf (file));
}

TEST_F (SessionManagerTest, SaveCreatesFoldersOrSaysWhyNot)
{
    auto const blocker = fileIn (folder, "blocker");
    writeBytes (blocker, "x", 1);
    // A plain file stands where a folder would be needed, so "sub" cannot be created. The error
    // names that folder and not the session file.
    auto const underFile = blocker.getChildFile ("sub").getChildFile ("s.okr");

    EXPECT_FALSE (manager.saveSession (SessionConfig(), underFile));
    EXPECT_EQ (manager.lastError, "Failed to create parent directory: " + pathOf (underFile.getParentDirectory()));

    // Here the parent folder exists, so the save gets past that step and fails later, because the
    // target name belongs to a folder.
    auto const folderInTheWay = fileIn (folder, "taken.okr");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    EXPECT_FALSE (manager.saveSession (SessionConfig(), folderInTheWay));
    EXPECT_EQ (manager.lastError, "Failed to open file for writing: " + pathOf (folderInTheWay));

    // A later success clears the error.
    EXPECT_TRUE (manager.saveSession (SessionConfig(), fileIn (folder, "a/b/ok.okr")));
    EXPECT_EQ (manager.lastError, "");
}

TEST_F (SessionManagerTest, UnwritableFolderKeepsThePreviousFile)
{
    // The extra folder level lets the permissions change on "locked" alone, while the temporary
    // folder around it stays writable.
    auto const target = fileIn (folder, "locked/show.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target));
    auto const before = contentOf (target);
    auto const fresh = target.getSiblingFile ("new.okr");

    {
        UnwritableFolder locked (target.getParentDirectory());
        EXPECT_FALSE (manager.saveSession (SessionConfig(), target));
        // The text depends on whether the target exists: an existing file reports the failed
        // overwrite, a new name reports the failed open. In both cases nothing on disk may change.
        EXPECT_EQ (manager.lastError, "Failed to delete existing file for overwrite: " + pathOf (target));
        EXPECT_FALSE (manager.saveSession (SessionConfig(), fresh));
        EXPECT_EQ (manager.lastError, "Failed to open file for writing: " + pathOf (fresh));
    }

    // Read only after the scope has ended, because for root no file can be opened while the folder
    // is locked.
    EXPECT_EQ (contentOf (target), before);
    EXPECT_FALSE (fresh.exists());
}

TEST_F (SessionManagerTest, FailedWriteKeepsThePreviousFile)
{
    auto const target = fileIn (folder, "show.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target));
    auto const before = contentOf (target);

    // A session larger than the file-size limit fails part-way, like a full disk.
    auto big = OkariTest::makeRichSession();
    // 262144 characters against a limit of 65536 bytes, so the write is sure to hit the limit
    // part-way.
    big.sessionName = std::string (256 * 1024, 'x');

    {
        // Writing past the file-size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write returns an error that the save can report.
        auto const previous = std::signal (SIGXFSZ, SIG_IGN);
        ScopedLimit limit (RLIMIT_FSIZE, 64 * 1024);
        ASSERT_TRUE (limit.ok);
        EXPECT_FALSE (manager.saveSession (big, target));
        std::signal (SIGXFSZ, previous);
    }

    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The rest is the system's reason, whose wording is not fixed here; the next check only wants
    // it not to be empty.
    EXPECT_EQ (manager.lastError.rfind ("Failed to write session data: ", 0), 0u) << manager.lastError;
    EXPECT_GT (manager.lastError.size(), std::string ("Failed to write session data: ").size());
    EXPECT_EQ (contentOf (target), before);
    // Hidden files count here, as no flag leaves them out. A leftover temporary file would make it
    // 2.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// The framework's stream reports the last buffered piece as written even
// when the disk took only part of it; a cut there must fail like any other.
TEST_F (SessionManagerTest, AWriteCutAnywhereFailsAndKeepsThePreviousFile)
{
    auto const target = fileIn (folder, "show.okr");
    auto big = OkariTest::makeRichSession();
    big.sessionName = std::string (40000, 'x');
    ASSERT_TRUE (manager.saveSession (big, target));
    // Saved once without a limit to learn the full size, from which the cuts near the end are
    // derived. The smaller session then takes its place as the file to be kept.
    auto const size = (rlim_t)target.getSize();
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target));
    auto const before = contentOf (target);

    // The cuts go from nothing written at all to a single byte missing. The long name puts the
    // full size above 40000 bytes, so the last two lie well beyond the first three.
    for (rlim_t const cut : { (rlim_t)0, (rlim_t)100, (rlim_t)16384, size - 1000, size - 1 })
    {
        // Declared outside the limited scope so that the result is checked after the limit is
        // gone. The limit covers every file the process writes, including a test report sent to a
        // file.
        bool saved = true;
        {
            OkariTest::FileSizeLimit limit (cut);
            ASSERT_TRUE (limit.ok);
            saved = manager.saveSession (big, target);
        }

        EXPECT_FALSE (saved) << "cut at " << cut << " of " << size;
        EXPECT_EQ (manager.lastError.rfind ("Failed to write session data: ", 0), 0u) << manager.lastError;
        EXPECT_EQ (contentOf (target), before) << "cut at " << cut;
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

// A save killed part-way leaves its hidden temporary file; the next save or
// open of that session removes it, and only files of the program's own names.
TEST_F (SessionManagerTest, LeftoverTemporaryFilesOfTheSessionAreRemovedOnSaveAndOpen)
{
    auto const target = fileIn (folder, "show.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target));

    std::vector<std::string> const stale = {
        ".show.okr.0123abcd.okari-tmp",
        ".show_autosave_20261213_071500.okr.deadbeef.okari-tmp",
        ".show_temp1a2b3c4d.okr", // earlier versions
        ".show_autosave_20261213_071500_temp7f.okr",
    };
    // Each name misses the pattern in some way: another session, no leading dot, letters that are
    // not hexadecimal, something after the ending, an autosave without date and time, or no
    // temporary ending at all.
    std::vector<std::string> const foreign = {
        ".other.okr.0123abcd.okari-tmp",
        "show_temp1a2b3c4d.okr",
        ".show_tempnothex.okr",
        ".show.okr.0123abcd.okari-tmp.bak",
        ".show_autosave_latest.okr.deadbeef.okari-tmp",
        ".show.okr",
    };

    // 0 stands for a save and 1 for a load.
    for (auto const operation : { 0, 1 })
    {
        // Written again for each operation, since the first pass has removed the stale names.
        for (auto const& names : { stale, foreign })
            for (auto const& name : names)
                ASSERT_TRUE (fileIn (folder, name).replaceWithText ("x"));

        if (operation == 0)
            ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target)) << manager.lastError;
        else
            ASSERT_TRUE (manager.loadSession (target).has_value()) << manager.lastError;

        for (auto const& name : stale)
            EXPECT_FALSE (fileIn (folder, name).exists()) << name << (operation == 0 ? " on save" : " on open");

        for (auto const& name : foreign)
            EXPECT_TRUE (fileIn (folder, name).exists()) << name << (operation == 0 ? " on save" : " on open");
    }
}

// What a load refuses, a save does not write: a session built beyond the
// file's bounds (a huge plug-in state, a mixer of too many channels) would
// otherwise replace the file the user can still open with one nobody can.
TEST_F (SessionManagerTest, ASessionTheLoaderWouldRefuseIsNotWrittenOverTheFileItCanRead)
{
    auto const target = fileIn (folder, "show.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target));
    auto const before = contentOf (target);
    auto const refusal = "Failed to write session data: the session holds more than a session file may (at most 1024 channels "
                         "per mixer, 262144 sends, 64 MiB of state per plug-in, 256 MiB in all)";

    // The count is the total for the first mixer: channels already there are included, and only
    // the difference is added. Each added id carries its index, so the new ones differ from each
    // other.
    auto withChannels = [] (std::size_t count)
    {
        auto session = OkariTest::makeRichSession();
        auto& mixer = *session.mixers[0];
        std::vector<std::shared_ptr<ChannelConfig>> added;

        for (auto i = mixer.channels.size(); i < count; ++i)
            added.push_back (std::make_shared<ChannelConfig> ("extra_" + std::to_string (i), "x", ChannelConfig::Mono, ChannelConfig::Regular));

        mixer.addNewChannels (added);
        return session;
    };

    // The grown part of the state is filled with zeros. Only its size matters for the check.
    auto withState = [] (std::size_t bytes)
    {
        auto session = OkariTest::makeRichSession();
        auto const slot = session.mixers[0]->channels[0]->preFaderInserts->getSlot (0);
        slot->pluginState.setSize (bytes, true);
        return session;
    };

    struct Case
    {
        const char* what;
        // A function and not a finished session, so the very large plug-in state is built only
        // when its case runs.
        std::function<SessionConfig()> make;
        bool saves;
    };

    for (auto const& c : { Case{ "a mixer at the channel limit", [&]
                                 { return withChannels (1024); },
                                 true },
                           Case{ "one channel more", [&]
                                 { return withChannels (1025); },
                                 false },
                           Case{ "a plug-in state one byte over its bound", [&]
                                 { return withState (PluginSlot::maxStoredStateBytes + 1); },
                                 false } })
    {
        SCOPED_TRACE (c.what);
        auto const session = c.make();
        // The accepted case goes to a file of its own, so the target still holds its first content
        // when the refusals are checked.
        auto const other = target.getSiblingFile ("other.okr");

        if (c.saves)
        {
            // Within the bounds the session is saved, and loads back.
            ASSERT_TRUE (manager.saveSession (session, other)) << manager.lastError;
            EXPECT_TRUE (manager.loadSession (other).has_value()) << manager.lastError;
            // It has to go, because the later cases expect the target to be the only file in the
            // folder.
            ASSERT_TRUE (other.deleteFile());
            continue;
        }

        EXPECT_FALSE (manager.saveSession (session, target));
        EXPECT_EQ (manager.lastError, refusal);
        EXPECT_EQ (contentOf (target), before);
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST_F (SessionManagerTest, ProcessKilledBeforeTheReplaceKeepsThePreviousFile)
{
    struct DiesBeforeReplacing : SessionManager
    {
        // _exit ends the process without running destructors or cleanup, much like a kill. Code 42
        // means that the temporary file had content, 1 that it was empty.
        bool replaceTarget (const juce::File& temporary, const juce::File&) override
        {
            // The new content is complete on disk at this point.
            ::_exit (temporary.getSize() > 0 ? 42 : 1);
        }
    };

    auto const target = fileIn (folder, "show.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), target));
    auto const before = contentOf (target);

    auto const child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        DiesBeforeReplacing dying;
        // Never expected to return. If the save ended without reaching the replace, the next line
        // reports 2, and it also keeps the child from running on into the test framework.
        dying.saveSession (SessionConfig(), target);
        ::_exit (2);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 42);
    EXPECT_EQ (contentOf (target), before);

    auto const reloaded = manager.loadSession (target);
    ASSERT_TRUE (reloaded.has_value()) << manager.lastError;
    EXPECT_EQ (reloaded->mixers.size(), 2u);
}

TEST_F (SessionManagerTest, ExceptionsBecomeErrors)
{
    struct Throws : SessionManager
    {
        // Thrown after the new content was written, at the last step. The save has to turn it into
        // an error and also remove its temporary file, which is why the folder must be empty at
        // the end.
        bool replaceTarget (const juce::File&, const juce::File&) override { throw std::runtime_error ("disk on fire"); }
    } throwing;

    auto const target = fileIn (folder, "show.okr");
    EXPECT_FALSE (throwing.saveSession (SessionConfig(), target));
    EXPECT_EQ (throwing.lastError, "Exception while saving session: disk on fire");
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
# define OKARI_SANITIZED_BUILD 1
#endif

TEST_F (SessionManagerTest, AllocationFailureWhileLoadingIsReported)
{
#ifdef OKARI_SANITIZED_BUILD
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#else
    // A large (sparse) file within the size cap, read while the address
    // space has too little room left for it.
    auto const file = fileIn (folder, "large.okr");
    ASSERT_TRUE (file.create());
    // Extends the file to 200 MiB without storing any data blocks.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 200 * 1024 * 1024), 0);

    long pages = 0;
    // The first number in statm is the size of the process's address space in pages. If the file
    // cannot be read the value stays 0, and the assertion below stops the test.
    std::ifstream ("/proc/self/statm") >> pages;
    ASSERT_GT (pages, 0);

    {
        // The present size plus 64 MiB: enough for the ordinary work of a load, too little for a
        // 200 MiB buffer.
        ScopedLimit limit (RLIMIT_AS, (rlim_t)pages * (rlim_t)::sysconf (_SC_PAGESIZE) + 64 * 1024 * 1024);
        ASSERT_TRUE (limit.ok);
        EXPECT_FALSE (manager.loadSession (file).has_value());
    }

    EXPECT_EQ (manager.lastError.rfind ("Exception while loading session: ", 0), 0u) << manager.lastError;
#endif
}

TEST_F (SessionManagerTest, RandomlyDamagedFilesNeverCrashOrLoadUnchecked)
{
    auto const file = fileIn (folder, "fuzz.okr");
    ASSERT_TRUE (manager.saveSession (OkariTest::makeRichSession(), file));
    auto const valid = contentOf (file);

    // The fixed seed gives the same damage in each run, so a failing iteration can be repeated.
    juce::Random random (20261212);
    int loaded = 0;

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        juce::MemoryBlock damaged (valid);
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());

        // Makes one to four edits. With a start value of 1 the condition sees 0 and runs once,
        // then sees -1 and stops.
        for (int edits = 1 + random.nextInt (4); --edits >= 0;)
        {
            auto const at = (size_t)random.nextInt ((int)damaged.getSize());

            switch (random.nextInt (6))
            {
                case 0: bytes[at] = (juce::uint8)random.nextInt (256); break;
                case 1: bytes[at] ^= (juce::uint8) (1 << random.nextInt (8)); break;
                case 2: bytes[at] = (juce::uint8) (random.nextBool() ? 0x7f : 0xff); break; // huge counts and sizes
                case 3: damaged.removeSection (at, (size_t)random.nextInt (8) + 1); break;
                case 4:
                {
                    // A copy of a nearby stretch, taken before the block grows.
                    auto const from = at / 2;
                    auto const length = std::min ((size_t)random.nextInt (16) + 1, damaged.getSize() - from);
                    juce::MemoryBlock const stretch (bytes + from, length);
                    damaged.insert (stretch.getData(), stretch.getSize(), at);
                    break;
                }
                default: bytes[at] = (juce::uint8)random.nextInt (10); break; // value kind markers
            }

            // Removing or inserting may move the block's storage, so the pointer is fetched again
            // before the next edit.
            bytes = static_cast<juce::uint8*> (damaged.getData());

            // A removal can empty the block, and the next edit would then have no position to
            // choose from.
            if (damaged.getSize() == 0)
                break;
        }

        auto const attempt = fileIn (folder, "fuzz" + std::to_string (iteration) + ".okr");
        writeBytes (attempt, damaged.getData(), damaged.getSize());
        auto const session = manager.loadSession (attempt);
        attempt.deleteFile();

        // Whatever happens, it is one of the documented outcomes.
        EXPECT_EQ (manager.lastError.find ("Exception while"), std::string::npos) << manager.lastError;

        if (session.has_value())
            ++loaded;
        else
            EXPECT_FALSE (manager.lastError.empty());
    }

    // Some damage (inside texts, for instance) leaves a readable session.
    EXPECT_GT (loaded, 0);
}

} // namespace

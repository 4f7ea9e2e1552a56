/*
 * Runs the auto-save manager against an engine, session tree and session manager in a temporary
 * folder, with the clock and the last step of a write under the tests' control. Two callbacks
 * supply the session and bring it up to date from the tree; the session manager then writes it to
 * a stamped file beside the session, and older auto-saves are pruned by file time. Tests call the
 * save or the timer callback directly instead of waiting for a tick. The preferences are a shared
 * instance, so the fixture restores their defaults before and after each test.
 */
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/AutoSaveManager.h"
#include "persistence/PreferencesManager.h"
#include "persistence/SessionManager.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using Okari::AutoSaveManager;

    /** Writes like the real manager, but the final step fails while asked to. */
    class FlakySessionManager : public SessionManager
    {
    public:
        bool failing = false;

    protected:
        // Stands in for the move of the finished temporary file onto its target. The failing
        // branch deletes the temporary file itself, so a refused save leaves nothing behind in the
        // folder the tests list.
        bool replaceTarget (const juce::File& temporary, const juce::File& target) override
        {
            if (failing)
            {
                temporary.deleteFile();
                return false;
            }

            return SessionManager::replaceTarget (temporary, target);
        }
    };

    /** An engine without a device, its tree, the preferences
        "Session" category at its defaults and a session folder of its own. */
    class AutoSaveTest : public ::testing::Test
    {
    protected:
        AutoSaveTest()
        {
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            ::setenv ("HOME", folder.get().c_str(), 1);
            // Comes after the two environment variables, so a path derived from them here leads
            // into the temporary folder. The defaults also undo what an earlier test left in the
            // shared preferences.
            PreferencesManager::getInstance().createDefaults();

            EXPECT_TRUE (engine.initialize (Okari::createDefaultSession()));
            // The tree needs the session that initialize has just given the engine, so this cannot
            // move above it.
            tree.buildTreeFromSession (*engine.getSession());
            AutoSaveManager::Source source;
            // Both callbacks capture the fixture and reach into the engine and the tree, so the
            // saver must not outlive either of them.
            source.getSession = [this]
            { return engine.getSession(); };
            source.bringUpToDate = [this] (Okari::SessionConfig& session)
            {
                // Counted so that a test can show one tick brings the session up to date exactly
                // once.
                ++bringUps;
                tree.rebuildSessionFromTree (session);
            };
            saver = std::make_unique<AutoSaveManager> (&sessionManager, source);
            // A fixed local time makes file names predictable. Months count from 0, so this is 31
            // January 2025, 14:25:09, which gives the stamp 20250131_142509.
            saver->clock = []
            { return juce::Time (2025, 0, 31, 14, 25, 9, 0, true); };
        }

        ~AutoSaveTest() override
        {
            // The saver goes first because its callbacks use the engine, which is shut down on the
            // next line. Leaving it to the member destructors would be too late for that.
            saver.reset();
            engine.shutdown();
            PreferencesManager::getInstance().createDefaults();
        }

        // A ValueTree is a handle to a shared node, so setting a property on the returned tree
        // changes the preferences themselves. If the category has been removed, the result is an
        // invalid tree.
        static juce::ValueTree sessionPrefs()
        {
            return PreferencesManager::getInstance().getPreferences().getChildWithName ("Session");
        }

        juce::File dir() const { return juce::File ((folder / "shows").string()); }

        /** Saves the engine's session as the given file and records the path. */
        juce::File saveSessionAs (const juce::String& name)
        {
            dir().createDirectory();
            auto file = dir().getChildFile (name);
            EXPECT_TRUE (sessionManager.saveSession (*engine.getSession(), file));
            // The saver goes by this path: while it is not set, or names no existing file, no
            // auto-save is written.
            engine.getSession()->filePath = file.getFullPathName().toStdString();
            return file;
        }

        // Makes a one-character file whose modification time lies the given number of seconds in
        // the past. Pruning goes by that time, so tests can set an order of age that differs from
        // the stamps in the names.
        juce::File touch (const juce::String& name, juce::int64 secondsAgo)
        {
            auto file = dir().getChildFile (name);
            file.replaceWithText ("x");
            file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds ((double)secondsAgo));
            return file;
        }

        juce::StringArray namesInFolder() const
        {
            juce::StringArray names;

            for (auto const& file : dir().findChildFiles (juce::File::findFiles, false))
                names.add (file.getFileName());

            // The order of a folder scan is not fixed, so the names are sorted, with case, to
            // compare equal to a list sorted the same way.
            names.sort (false);
            return names;
        }

        static int countLinesStartingWith (const OkariTest::LogCapture& log, const std::string& start)
        {
            auto const lines = log.messages();
            // rfind with position 0 can only match at the very start of the line, which makes it a
            // prefix test.
            return (int)std::count_if (lines.begin(), lines.end(), [&] (auto const& line)
                                       { return line.rfind (start, 0) == 0; });
        }

        // Members are destroyed in reverse order: the folder outlives everything that may write
        // into it, and the undo manager outlives the tree that holds its address.
        OkariTest::TempFolder folder;
        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        SessionTree tree{ &undoManager };
        FlakySessionManager sessionManager;
        std::unique_ptr<AutoSaveManager> saver;
        int bringUps = 0;
    };

    TEST_F (AutoSaveTest, StartReadsTheIntervalWithItsFallbacksAndClamps)
    {
        struct Case
        {
            juce::var stored; // void: key absent
            int seconds;
        };

        // A missing key falls back to 300 s, values below 1 rise to 1, and values above a day drop
        // to 86400. Without the upper clamp, 3000000 s would be 3000000000 ms, more than the
        // timer's int interval can hold.
        const Case cases[] = { { 120, 120 }, { juce::var(), 300 }, { 0, 1 }, { -5, 1 }, { 3000000, 86400 }, { 86400, 86400 } };

        for (auto const& c : cases)
        {
            OkariTest::LogCapture log;

            if (c.stored.isVoid())
                sessionPrefs().removeProperty ("autoSaveInterval", nullptr);
            else
                sessionPrefs().setProperty ("autoSaveInterval", c.stored, nullptr);

            saver->start();
            EXPECT_TRUE (saver->isTimerRunning());
            EXPECT_EQ (saver->getTimerInterval(), c.seconds * 1000) << c.stored.toString();
            EXPECT_TRUE (log.contains ("[INFO]    Auto-save started with interval: " + std::to_string (c.seconds) + " seconds"));
            // Stops the timer so that the next case starts it afresh with its own interval.
            saver->stop();
        }

        // Without the whole "Session" category the period is 300 s.
        PreferencesManager::getInstance().getPreferences().removeChild (sessionPrefs(), nullptr);
        saver->start();
        EXPECT_EQ (saver->getTimerInterval(), 300000);
    }

    TEST_F (AutoSaveTest, DisabledStartLeavesTheTimerAndStopIsQuietWhenStopped)
    {
        OkariTest::LogCapture log;
        sessionPrefs().setProperty ("autoSaveEnabled", false, nullptr);
        saver->start();
        saver->stop();
        EXPECT_FALSE (saver->isTimerRunning());

        std::vector<std::string> expected{ "[INFO]    Auto-save is disabled in preferences" };
        // Compares the whole log, so a line from stop on a timer that never ran would fail here as
        // well.
        EXPECT_EQ (log.messages(), expected);

        // A running timer restarts even when disabled since, as the dialog's Apply expects.
        sessionPrefs().setProperty ("autoSaveEnabled", true, nullptr);
        saver->start();
        sessionPrefs().setProperty ("autoSaveEnabled", false, nullptr);
        saver->restart();
        EXPECT_FALSE (saver->isTimerRunning());
        EXPECT_TRUE (log.contains ("[INFO]    Auto-save stopped"));

        sessionPrefs().setProperty ("autoSaveEnabled", true, nullptr);
        sessionPrefs().setProperty ("autoSaveInterval", 60, nullptr);
        // The timer is stopped at this point, so restart must also be able to start it, and with
        // the interval stored just before.
        saver->restart();
        EXPECT_TRUE (saver->isTimerRunning());
        EXPECT_EQ (saver->getTimerInterval(), 60000);
    }

    TEST_F (AutoSaveTest, WritesBesideTheSessionWithTheLocalTimeStampAndLeavesTheSessionAlone)
    {
        OkariTest::LogCapture log;
        auto const show = saveSessionAs ("Show.okr");
        auto const before = show.loadFileAsString();
        // The edit goes into the tree alone. It can reach the file only if the saver has the
        // session rebuilt from the tree before it writes.
        tree.getChannelTree (0, 0).setProperty (Okari::IDs::gainDb, -7.5, nullptr);

        saver->timerCallback();

        auto const autoSave = dir().getChildFile ("Show_autosave_20250131_142509.okr");
        ASSERT_TRUE (autoSave.existsAsFile());
        EXPECT_TRUE (log.contains ("[INFO]    Auto-saved to: " + autoSave.getFullPathName().toStdString()));
        // The session's own file keeps its content and its recorded path stays: an auto-save is a
        // copy, and a later normal save must still go to the original.
        EXPECT_EQ (show.loadFileAsString(), before);
        EXPECT_EQ (engine.getSession()->filePath, show.getFullPathName().toStdString());
        EXPECT_EQ (bringUps, 1);

        // It holds the edits made in the tree so far.
        auto const loaded = sessionManager.loadSession (autoSave);
        ASSERT_TRUE (loaded.has_value());
        EXPECT_FLOAT_EQ (loaded->mixers[0]->channels[0]->gainDb.load(), -7.5f);
    }

    TEST_F (AutoSaveTest, SkipsWhatCannotOrMustNotBeSaved)
    {
        dir().createDirectory();

        // Never saved.
        saver->performAutoSave();
        EXPECT_TRUE (namesInFolder().isEmpty());

        // A recorded path whose file is gone, or a folder.
        engine.getSession()->filePath = dir().getChildFile ("Gone.okr").getFullPathName().toStdString();
        saver->performAutoSave();
        engine.getSession()->filePath = dir().getFullPathName().toStdString();
        saver->performAutoSave();
        EXPECT_TRUE (namesInFolder().isEmpty());

        // Suspended while the session is replaced.
        saveSessionAs ("Show.okr");
        saver->setSuspended (true);
        saver->performAutoSave();
        EXPECT_EQ (namesInFolder(), juce::StringArray ({ "Show.okr" }));

        saver->setSuspended (false);
        saver->performAutoSave();
        // The session file plus the one auto-save written after the suspension ended. The
        // suspended call is not made up for later.
        EXPECT_EQ (namesInFolder().size(), 2);
    }

    TEST_F (AutoSaveTest, KeepsTheNewestAndOnlyDeletesItsOwnFiles)
    {
        auto const show = saveSessionAs ("Show.okr");
        // Makes the session file older than its auto-saves, so it would be among the first to go
        // if pruning took it for one of them.
        show.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (10));

        // Stamps and ages run in opposite directions: the file dated 1 January is 1000 s old, the
        // one dated 5 January 5000 s. Pruning by name would therefore leave different files than
        // pruning by file time.
        for (int i = 1; i <= 5; ++i)
            touch ("Show_autosave_2024010" + juce::String (i) + "_120000.okr", 1000 * i);

        // Look-alikes that are not auto-saves of this session, all older than any auto-save.
        juce::StringArray const strangers{ "Show_autosave_final.okr", "Show_autosave_20240101_12000.okr",
                                           "Show_autosave_2024010x_120000.okr", "Show_autosave_20240101_120000.okr.bak",
                                           "Other_autosave_20240101_120000.okr", "Show_autosave_20240101-120000.okr" };

        // Each name misses the form at one point, such as a time of five digits, a letter in the
        // date, a further extension or another session's name. Their great age would make them go
        // first if the match were loose.
        for (auto const& name : strangers)
            touch (name, 100000);

        OkariTest::LogCapture log;
        sessionPrefs().setProperty ("keepAutoSaves", 3, nullptr);
        saver->performAutoSave();

        // Five old files and the new one make six; keeping three deletes the three oldest by file
        // time, those dated 3, 4 and 5 January.
        EXPECT_EQ (countLinesStartingWith (log, "[INFO]    Deleted old auto-save: "), 3);
        EXPECT_TRUE (log.contains ("[INFO]    Deleted old auto-save: Show_autosave_20240105_120000.okr"));

        auto expected = strangers;
        expected.addArray ({ "Show.okr", "Show_autosave_20250131_142509.okr", "Show_autosave_20240101_120000.okr",
                             "Show_autosave_20240102_120000.okr" });
        expected.sort (false);
        EXPECT_EQ (namesInFolder(), expected);

        // A keep count of 0 still keeps the newest one (file times have one-second steps).
        dir().getChildFile ("Show_autosave_20250131_142509.okr").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        sessionPrefs().setProperty ("keepAutoSaves", 0, nullptr);
        // Month 1 is February, so the next file is stamped 20250201_090000 and does not overwrite
        // the earlier one.
        saver->clock = []
        { return juce::Time (2025, 1, 1, 9, 0, 0, 0, true); };
        saver->performAutoSave();

        auto const left = AutoSaveManager::findAutoSaveFiles (show);
        // Three auto-saves were left and a fourth has just been written. A count of 0 taken
        // literally would delete that one too.
        ASSERT_EQ (left.size(), 1);
        EXPECT_EQ (left[0].getFileName(), "Show_autosave_20250201_090000.okr");
        EXPECT_TRUE (show.existsAsFile());
    }

    TEST_F (AutoSaveTest, SessionNamedLikeAnAutoSaveIsNeverItsOwnVictim)
    {
        // The open session itself has an auto-save's name: its own file is kept.
        auto const show = saveSessionAs ("Show_autosave_20240101_120000.okr");
        show.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (10));
        auto const base = juce::File (show.getFullPathName());
        sessionPrefs().setProperty ("keepAutoSaves", 1, nullptr);
        saver->performAutoSave();
        // Both auto-saves are written within moments of each other. Moving the first back an hour
        // makes it clearly the older, so the second save has to prune it and not itself.
        dir().getChildFile ("Show_autosave_20240101_120000_autosave_20250131_142509.okr").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        saver->clock = []
        { return juce::Time (2025, 1, 1, 9, 0, 0, 0, true); };
        saver->performAutoSave();

        EXPECT_TRUE (base.existsAsFile());
        // The session's file does not count among its own auto-saves; those repeat its full name
        // before their own stamp.
        EXPECT_EQ (AutoSaveManager::findAutoSaveFiles (show).size(), 1);

        // Wildcard characters in a name match only themselves.
        EXPECT_FALSE (AutoSaveManager::isAutoSaveFileOf (juce::File ("/s/Show_autosave_20240101_120000.okr"),
                                                         juce::File ("/s/*.okr")));
        EXPECT_TRUE (AutoSaveManager::isAutoSaveFileOf (juce::File ("/s/*_autosave_20240101_120000.okr"),
                                                        juce::File ("/s/*.okr")));
        // Only the base name comes from the session: the pattern ends in .okr although this
        // session's extension is different.
        EXPECT_EQ (AutoSaveManager::makeAutoSavePattern (juce::File ("/s/Show.session")), "Show_autosave_*.okr");
    }

    TEST_F (AutoSaveTest, FailedTickIsLoggedAndTheNextOneTriesAgain)
    {
        saveSessionAs ("Show.okr");
        touch ("Show_autosave_20240101_120000.okr", 1000);
        // With one file to keep, the old auto-save would be deleted as soon as a failed write
        // counted as a save.
        sessionPrefs().setProperty ("keepAutoSaves", 1, nullptr);
        saver->start();

        OkariTest::LogCapture log;
        sessionManager.failing = true;
        saver->timerCallback();

        EXPECT_EQ (countLinesStartingWith (log, "[ERROR]   Auto-save failed: " + sessionManager.lastError), 1);
        // An empty error text would let the prefix check above pass for a message without a
        // reason.
        EXPECT_FALSE (sessionManager.lastError.empty());
        EXPECT_EQ (countLinesStartingWith (log, "[INFO]    Deleted old auto-save: "), 0);
        EXPECT_TRUE (saver->isTimerRunning());

        sessionManager.failing = false;
        saver->timerCallback();
        EXPECT_TRUE (dir().getChildFile ("Show_autosave_20250131_142509.okr").existsAsFile());
        // The old file goes only now that a newer one has really been written.
        EXPECT_FALSE (dir().getChildFile ("Show_autosave_20240101_120000.okr").existsAsFile());
    }

    // On a nearly full disk the auto-save file comes out short: nothing may
    // count as saved, so no older auto-save is pruned and no part file stays.
    TEST_F (AutoSaveTest, AWriteCutShortPrunesNothing)
    {
        auto const show = saveSessionAs ("Show.okr");
        // The size of the saved session serves as the measure for the cuts: nothing at all, half
        // of it, and all but the last byte. The last is the hardest to notice, since nearly
        // everything arrives.
        auto const sessionSize = (rlim_t)show.getSize();
        touch ("Show_autosave_20240101_120000.okr", 1000);
        touch ("Show_autosave_20240102_120000.okr", 500);
        sessionPrefs().setProperty ("keepAutoSaves", 1, nullptr);
        auto const before = namesInFolder();

        for (rlim_t const cut : { (rlim_t)0, sessionSize / 2, sessionSize - 1 })
        {
            {
                // The inner braces end this object's life before the checks, so they and their
                // messages do not run under the limit.
                OkariTest::FileSizeLimit limit (cut);
                ASSERT_TRUE (limit.ok);
                saver->performAutoSave();
            }

            // Two auto-saves exist and one may be kept, so pruning after a short write would show
            // here as a missing name, and a leftover part file as an extra one.
            EXPECT_EQ (namesInFolder(), before) << "cut at " << cut << " of " << sessionSize;
            EXPECT_EQ (sessionManager.lastError.rfind ("Failed to write session data: ", 0), 0u) << sessionManager.lastError;
        }
    }
} // namespace

/*
 * Checks that one lock file admits one holder at a time, and that a second console started while
 * the lock is held asks to quit without touching the user's files. The first tests use the lock
 * object directly on paths in a temporary folder. The later ones run the application and compare
 * the preferences file byte for byte before and after, so that even a rewrite with equivalent
 * settings would be noticed.
 */
#include "app/lifecycle/LifecycleFixture.h"

#include "app/SingleInstanceLock.h"

namespace SingleInstanceTests
{
    using namespace OkariTest;

    TEST (SingleInstanceLock, OneHolderAtATimeAndFreedWithItsHolder)
    {
        TempFolder folder;
        auto const file = juce::File ((folder / "user" / "Okari" / "Okari_Console.lock").string());

        // Held by pointer so that the lock can be released in the middle of the test.
        auto first = std::make_unique<SingleInstanceLock> (file);
        EXPECT_TRUE (first->isHeld());
        EXPECT_FALSE (first->isHeldElsewhere());

        {
            // The block destroys the refused object before the first is released, so the third
            // attempt depends on the first holder alone.
            SingleInstanceLock second (file);
            EXPECT_FALSE (second.isHeld());
            EXPECT_TRUE (second.isHeldElsewhere());
        }

        // Another user's folder is another lock.
        SingleInstanceLock otherUser (juce::File ((folder / "other" / "Okari" / "Okari_Console.lock").string()));
        EXPECT_TRUE (otherUser.isHeld());

        first.reset();
        SingleInstanceLock third (file);
        EXPECT_TRUE (third.isHeld());
    }

    // Failing to get the lock has two meanings: another holder has it, or the file cannot be made.
    // Here both queries are false, which lets a caller tell the second case from the first.
    TEST (SingleInstanceLock, AFileThatCannotBeMadeKeepsNobodyOut)
    {
        TempFolder folder;
        auto const blocker = juce::File ((folder / "Okari").string());
        ASSERT_TRUE (blocker.create().wasOk()); // a file where the folder would be

        SingleInstanceLock lock (blocker.getChildFile ("Okari_Console.lock"));
        EXPECT_FALSE (lock.isHeld());
        EXPECT_FALSE (lock.isHeldElsewhere());

        SingleInstanceLock noFile ({});
        EXPECT_FALSE (noFile.isHeldElsewhere());
    }

    using SecondStart = LifecycleFixture;

    TEST_F (SecondStart, EndsBeforeTouchingAnyFileAndItsShutdownDoesNothing)
    {
        // Stores a known preferences file, so there are real contents to compare later.
        savePreferences ([] (juce::ValueTree& tree) { tree.getChildWithName ("UI").setProperty ("themeId", 1, nullptr); });
        auto const preferences = PreferencesManager::getPreferencesFile();
        juce::MemoryBlock before;
        ASSERT_TRUE (preferences.loadFileAsData (before));

        // The first console holds the lock.
        SingleInstanceLock first (SingleInstanceLock::getDefaultLockFile());
        ASSERT_TRUE (first.isHeld());

        app = std::make_unique<ApplicationFixture>();
        // The refused start still requests a quit, once, but makes no engine, window or log.
        app->initialise ("--profile-scenario=list");
        EXPECT_EQ (app->quitRequests(), 1);
        EXPECT_FALSE (console().wasStarted());
        EXPECT_EQ (console().getAudioEngine(), nullptr);
        EXPECT_EQ (console().getMainWindow(), nullptr);
        EXPECT_FALSE (logFile().exists());
        EXPECT_FALSE (ConsoleLogger::getInstance().isInitialised());

        // The framework's normal ending also runs after a refused start, and it must not save
        // defaults over the first console's files.
        app->shutdown();
        app.reset();

        juce::MemoryBlock after;
        ASSERT_TRUE (preferences.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the second start wrote over the preferences";
        EXPECT_FALSE (logFile().exists());
        EXPECT_FALSE (juce::File ((folder / "config/Okari/Okari_Console.settings").string()).exists());
    }

    TEST_F (SecondStart, ShutdownWithoutInitialiseSavesNothing)
    {
        savePreferences ([] (juce::ValueTree& tree) { tree.getChildWithName ("UI").setProperty ("themeId", 1, nullptr); });
        auto const preferences = PreferencesManager::getPreferencesFile();
        juce::MemoryBlock before;
        ASSERT_TRUE (preferences.loadFileAsData (before));

        app = std::make_unique<ApplicationFixture>();
        // Calls the application's own shutdown directly, with no initialise before it. The
        // preferences must survive this path too.
        app->application().shutdown();
        app.reset();

        juce::MemoryBlock after;
        ASSERT_TRUE (preferences.loadFileAsData (after));
        EXPECT_TRUE (after == before);
        EXPECT_FALSE (logFile().exists());
    }
} // namespace SingleInstanceTests

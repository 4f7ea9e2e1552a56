/*
 * Starts the whole application against prepared settings and checks what it builds, logs, stores
 * and takes down again. The tests write preferences or other settings files first, because
 * start-up reads them, then start the console and inspect its objects and log. Opening a device
 * finishes asynchronously, so tests that need the outcome wait for a log line before looking at
 * the engine. Several tests start the application more than once and destroy the earlier instance
 * before the next start. The last two make structural edits through the command dispatcher with
 * and without a running device.
 */
#include "app/lifecycle/LifecycleFixture.h"
#include "app/lifecycle/LineOrder.h"

#include "app/OkariCommandTarget.h"
#include "commands/CommandDispatcher.h"
#include "commands/CreateMixerCommand.h"
#include "commands/UIBridge.h"
#include "model/SessionTree.h"
#include "plugins/TestPlugins.h"
#include "support/ScriptedMessageBoxes.h"
#include "ui/controls/MeterBridge.h"
#include "ui/shell/NotificationManager.h"

namespace StartUpTests
{
    using namespace OkariTest;

    using StartUp = LifecycleFixture;

    // Ids 1 to 6 double from 64 to 2048 samples. Ids outside that range, here 0, 7 and -1, fall
    // back to 512, the same size as id 4.
    TEST (StartUpSettings, BufferSizeFollowsTheSavedId)
    {
        struct Case
        {
            int id, samples;
        };

        for (auto const& c : { Case { 1, 64 }, Case { 2, 128 }, Case { 3, 256 }, Case { 4, 512 }, Case { 5, 1024 },
                               Case { 6, 2048 }, Case { 0, 512 }, Case { 7, 512 }, Case { -1, 512 } })
            EXPECT_EQ (Okari_ConsoleApplication::bufferSizeForId (c.id), c.samples) << "bufferSizeId " << c.id;
    }

    TEST_F (StartUp, WithoutSavedDeviceEveryObjectIsMadeInOrderAndWired)
    {
        // An option the console does not act on must still appear in the log, and must not be
        // taken for a profile request.
        start ("--some-option");

        // The order follows the dependencies as start-up builds them: the engine comes before the
        // session manager, and the bridge before the window.
        EXPECT_TRUE (inOrder (logLinesTagged ("[INFO]   "),
                              { "Okari Console v1 application starting up", "Command line: --some-option",
                                "Initializing PluginManager...", "Creating AudioEngine...", "Creating SessionManager...",
                                "Creating command infrastructure...", "Creating SessionSyncManager...", "Creating MeterBridge...",
                                "Creating UIBridge...", "Creating MainWindow...", "Starting MeterBridge at 60Hz...",
                                "Creating AutoSaveManager...", "No saved audio device found - user must configure audio settings",
                                "No cached plugins - starting out-of-process plugin scan" }));
        EXPECT_FALSE (hasLogLine ("[INFO]    Profile scenario requested: "));

        auto& app = console();
        ASSERT_NE (app.getAudioEngine(), nullptr);
        ASSERT_NE (app.getUIBridge(), nullptr);
        // The command manager must find the application's own target for a command, and the
        // dispatcher must hold the same manager. Separate instances would leave menus and keys
        // unconnected.
        EXPECT_EQ (app.getCommandManager().getFirstCommandTarget (0x1003), app.getCommandTarget());
        EXPECT_NE (app.getCommandManager().getCommandForID (0x1006), nullptr);
        EXPECT_EQ (app.getCommandDispatcher()->commandManager, &app.getCommandManager());
        EXPECT_NE (Okari_ConsoleApplication::getAutoSaveManager(), nullptr);
        EXPECT_NE (Okari_ConsoleApplication::getRecentFiles(), nullptr);
        EXPECT_TRUE (app.getMeterBridge()->isRunning());
        EXPECT_EQ (app.getProfileRunner(), nullptr);
        EXPECT_FALSE (app.isProfileMode());
        EXPECT_EQ (app.getSessionTree()->getNumMixers(), 1u);
        // With no device saved, start-up finishes without trying to open one.
        EXPECT_EQ (app.getAudioEngine()->getDeviceState(), DeviceManager::idle);
    }

    // Without an engine there is no session and so no window: the user is told
    // why, with the log line, and the program ends with an error code once
    // the box is closed instead of running on invisibly.
    TEST_F (StartUp, AnEngineThatCannotStartIsShownAndEndsTheProgramWithAnError)
    {
        // Must exist before initialise, because the failure box is shown during that call.
        ScriptedMessageBoxes boxes;
        // A device is saved on purpose. Without it the idle check below would pass whether or not
        // the engine failure stopped the device from opening.
        saveDevice ("Simulated Interface");
        app = std::make_unique<ApplicationFixture>();
        console().updateHttpGet = [] (const juce::String&)
        { return Okari::Updates::HttpGetResult {}; };
        // Replaces the engine's initialisation and reports failure, which forces the path without
        // depending on real hardware.
        console().initialiseEngine = [] (AudioEngine&)
        { return false; };
        app->initialise();

        auto const line = std::string ("AudioEngine initialization failed - no session, so no commands, views or audio device");
        EXPECT_TRUE (hasLogLine ("[ERROR]   " + line));
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, Okari_ConsoleApplication::engineFailureTitle);
        EXPECT_TRUE (boxes.shown[0].message.contains (line)) << boxes.shown[0].message;
        EXPECT_EQ (boxes.shown[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (console().getMainWindow(), nullptr);
        EXPECT_EQ (console().getUIBridge(), nullptr);
        EXPECT_EQ (console().getAudioEngine()->getDeviceState(), DeviceManager::idle); // no device opened
        // The error code is already set while the box is open, so it does not depend on how the
        // box is closed.
        EXPECT_NE (juce::JUCEApplicationBase::getInstance()->getApplicationReturnValue(), 0);
        EXPECT_EQ (app->quitRequests(), 0); // the box stays until the user closes it

        // Closing the box leads to the quit through the message loop, so the test has to pump
        // before it can count the request.
        boxes.answer (0);
        ASSERT_TRUE (pumpUntil ([&]
                                { return app->quitRequests() == 1; }));
        EXPECT_EQ (juce::JUCEApplicationBase::getInstance()->getApplicationReturnValue(), 1);
    }

    TEST_F (StartUp, SavedDeviceOpensWithTheBufferSizeOfItsIdAndEightDawChannels)
    {
        struct Case
        {
            // A var rather than an int, so that an empty value can stand for a missing id.
            juce::var id;
            int samples;
        };

        // Covers the fallback along the whole path from stored setting to log line. Ids 0 and 7
        // and a missing id give 512, while id 5 gives 1024 and shows that the stored value is
        // really used.
        for (auto const& c : { Case { 4, 512 }, Case { 0, 512 }, Case { 7, 512 }, Case { {}, 512 }, Case { 5, 1024 } })
        {
            SCOPED_TRACE ("bufferSizeId " + (c.id.isVoid() ? std::string ("missing") : c.id.toString().toStdString()));
            saveDevice ("Simulated Interface", c.id);
            start();
            // The success line is written after start returns, so reading the engine's state
            // earlier would race with the opening.
            ASSERT_TRUE (waitForLog ("[INFO]    Audio device initialized successfully"));

            EXPECT_TRUE (inOrder (logLinesTagged ("[INFO]   "),
                                  { "Using saved settings - Driver: Simulated Interface, BufferSize: " + std::to_string (c.samples),
                                    "Audio device initialization started asynchronously", "Audio device initialized successfully" }));
            auto* engine = console().getAudioEngine();
            EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
            // No channel counts were saved in this test, so 8 in each direction is the default.
            EXPECT_EQ (engine->getIpcInputCount(), 8);
            EXPECT_EQ (engine->getIpcOutputCount(), 8);
            // The session took the device's configuration.
            EXPECT_EQ (engine->getSession()->hwConfig.deviceName, "Simulated Interface");
            // Ends this console before the next loop saves other settings and starts again.
            app.reset();
        }
    }

    TEST_F (StartUp, SavedDawChannelCountsAreApplied)
    {
        savePreferences ([] (juce::ValueTree& tree)
                         {
                             auto audio = tree.getChildWithName ("Audio");
                             audio.setProperty ("deviceName", "Simulated Interface", nullptr);
                             // The two counts differ from each other and from the default of 8, so
                             // swapped or ignored values would show.
                             audio.setProperty ("ipcInputChannels", 4, nullptr);
                             audio.setProperty ("ipcOutputChannels", 6, nullptr);
                         });
        start();
        ASSERT_TRUE (waitForLog ("[INFO]    Audio device initialized successfully"));
        EXPECT_EQ (console().getAudioEngine()->getIpcInputCount(), 4);
        EXPECT_EQ (console().getAudioEngine()->getIpcOutputCount(), 6);
        // The live tree the views show holds the same counts.
        EXPECT_EQ (console().getUIBridge()->getIPCChannelModel().getNumInputs(), 4);
        EXPECT_EQ (console().getUIBridge()->getIPCChannelModel().getNumOutputs(), 6);
    }

    TEST_F (StartUp, AnUnknownDeviceGivesOneErrorLineAndNothingElse)
    {
        saveDevice ("No Such Interface");
        // The history belongs to a shared instance and may hold entries from earlier tests, so the
        // size is compared with this starting value and not with zero.
        auto const notificationsBefore = Okari::NotificationManager::getInstance().getHistory().size();
        start();
        // Reads the log afresh on each call, so it can serve as the waiting condition and again
        // for the final count. Error lines on other subjects are left out.
        auto deviceErrors = [&]
        {
            std::vector<std::string> found;

            for (auto const& line : logLinesTagged ("[ERROR]  "))
                if (line.find ("audio device") != std::string::npos || line.find ("Audio device") != std::string::npos)
                    found.push_back (line);

            return found;
        };
        // Waiting for the first error is not enough to prove there is just one, hence the extra
        // turn of the message loop below.
        ASSERT_TRUE (pumpUntil ([&] { return ! deviceErrors().empty(); }));
        // Let anything the failure might still post arrive.
        bool settled = false;
        juce::MessageManager::callAsync ([&] { settled = true; });
        ASSERT_TRUE (pumpUntil ([&] { return settled; }));

        auto const errors = deviceErrors();
        ASSERT_EQ (errors.size(), 1u);
        // A search limited to position 0 is a test for a prefix. The size check after it makes
        // sure that a reason follows the prefix.
        EXPECT_EQ (errors[0].rfind ("Failed to open audio device: ", 0), 0u) << errors[0];
        EXPECT_GT (errors[0].size(), std::string ("Failed to open audio device: ").size()) << "the engine's text is missing";
        EXPECT_FALSE (hasLogLine ("[INFO]    Audio device initialized successfully"));
        EXPECT_EQ (Okari::NotificationManager::getInstance().getHistory().size(), notificationsBefore);

        auto* engine = console().getAudioEngine();
        EXPECT_NE (engine->getDeviceState(), DeviceManager::running);
        // The counts belong to a successful opening. Finding the default 8 here would mean they
        // were applied although the device failed.
        EXPECT_NE (engine->getIpcInputCount(), 8) << "channel counts applied after a failed open";
        EXPECT_EQ (engine->getSession()->hwConfig.deviceName, "") << "hardware configuration synced after a failed open";
    }

    TEST_F (StartUp, ThemeFollowsThemeId)
    {
        struct Case
        {
            const char* name;
            // Edits the preferences tree before it is stored, so a case can remove a property or a
            // whole branch as well as set a value.
            std::function<void (juce::ValueTree&)> change;
            bool dark;
        };

        // Only id 1 selects the light look in these cases. A missing id or a missing UI branch
        // gives the dark one, as id 2 does.
        for (auto const& c : { Case { "themeId 1", [] (juce::ValueTree& t) { t.getChildWithName ("UI").setProperty ("themeId", 1, nullptr); }, false },
                               Case { "themeId 2", [] (juce::ValueTree& t) { t.getChildWithName ("UI").setProperty ("themeId", 2, nullptr); }, true },
                               Case { "no themeId", [] (juce::ValueTree& t) { t.getChildWithName ("UI").removeProperty ("themeId", nullptr); }, true },
                               Case { "no UI", [] (juce::ValueTree& t) { t.removeChild (t.getChildWithName ("UI"), nullptr); }, true } })
        {
            SCOPED_TRACE (c.name);
            savePreferences (c.change);
            start();
            // The addresses are kept because they are needed again after shutdown, for comparison
            // with the default look then in force.
            auto const* dark = &console().getDarkLookAndFeel();
            auto const* light = &console().getLightLookAndFeel();
            // Compares identity, not appearance: the default must be the very object the
            // application owns. The colour check then confirms that this object carries the right
            // palette.
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), c.dark ? dark : light);
            EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                       juce::Colour (c.dark ? 0xff323232 : 0xffefefef));
            // The application object is still alive here, so its two looks still exist and their
            // addresses cannot have been reused when they are compared.
            app->shutdown();
            // Shutdown leaves no default look behind that dies with the application.
            EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), dark);
            EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), light);
            app.reset();
        }
    }

    TEST_F (StartUp, AFilledPluginCacheStartsNoScan)
    {
        // A first run leaves a cache behind with the plug-in it knows.
        start();
        // Adds the description directly, so the known list is filled without waiting for a scan.
        PluginManager::getInstance().getKnownPluginList().addType (describePlugin (gainPluginBundle()));
        // Ends the first run before the second start, which must then find the one plug-in.
        app.reset();

        start();
        EXPECT_EQ (PluginManager::getInstance().getNumKnownPlugins(), 1);
        EXPECT_FALSE (hasLogLine ("[INFO]    No cached plugins - starting out-of-process plugin scan"));
        // Shows that this start reached its log, so the absence of the scan line above is not just
        // an empty log.
        EXPECT_TRUE (hasLogLine ("[INFO]    No saved audio device found - user must configure audio settings"));
    }

    // Files nested deep enough to overflow a recursive parser (which crashed
    // every start until the user found them): the console starts on its
    // defaults, keeps each file beside itself, says so, and the quit's saves
    // do not write over them.
    TEST_F (StartUp, HostileSettingsFilesAreKeptAsideAndStartUpGoesOn)
    {
        auto const okari = juce::File ((folder / "config" / "Okari").string());
        ASSERT_TRUE (okari.createDirectory());
        // The tags are never closed. Each repeat is three characters, so this makes 600000
        // characters nested 200000 levels deep.
        auto const deep = juce::String::repeatedString ("<a>", 200000);

        struct Stored
        {
            juce::File file;
            juce::String text;
        };

        // The order matters: the notifications are matched by index, so the files must stand in
        // the order in which start-up reads them.
        std::vector<Stored> const stored = {
            { okari.getChildFile ("Okari_Console.settings"), "<PROPERTIES>" + deep },
            { okari.getChildFile ("preferences.xml"), "<UserPreferences>" + deep },
            { okari.getChildFile ("PluginList.xml"), "<KNOWNPLUGINS>" + deep },
        };

        for (auto const& s : stored)
            ASSERT_TRUE (s.file.replaceWithText (s.text));

        auto const before = Okari::NotificationManager::getInstance().getHistory().size();
        start();

        EXPECT_NE (console().getUIBridge(), nullptr);
        auto const history = Okari::NotificationManager::getInstance().getHistory();
        // One notification for each file and no more. The assertion also keeps the indexing below
        // within range.
        ASSERT_EQ (history.size(), before + stored.size());

        for (std::size_t i = 0; i < stored.size(); ++i)
        {
            // The suffix is added to the full name, so preferences.xml is kept as
            // preferences.xml.unreadable in the same folder.
            auto const kept = stored[i].file.getSiblingFile (stored[i].file.getFileName() + ".unreadable");
            EXPECT_EQ (history[before + i].title, "Unreadable file kept");
            EXPECT_TRUE (history[before + i].message.contains (kept.getFullPathName())) << history[before + i].message;
        }

        // The settings are written while the program runs and at its end.
        console().getApplicationProperties().getUserSettings()->setValue ("probe", 1);
        app->shutdown();

        for (auto const& s : stored)
        {
            auto const kept = s.file.getSiblingFile (s.file.getFileName() + ".unreadable");
            // The whole text is compared after shutdown, so a kept copy that was cut short or
            // overwritten by a save would fail.
            EXPECT_EQ (kept.loadFileAsString(), s.text) << kept.getFullPathName();
        }

        // The original name now holds a new preferences file, next to the kept one.
        EXPECT_TRUE (PreferencesManager::getPreferencesFile().loadFileAsString().contains ("<UserPreferences"));
    }

    TEST_F (StartUp, ShutdownTakesEverythingDownInOrderAndSavesThePreferences)
    {
        start();
        auto const preferences = PreferencesManager::getPreferencesFile();
        // Removed while the console runs, so that its existence afterwards can only come from the
        // shutdown.
        preferences.deleteFile();
        app->shutdown();

        auto const lines = logLines();
        // Users go before what they use: auto-save and the sync manager stop before the engine,
        // the plug-in manager after it, and the logger last so that the earlier steps can still be
        // logged.
        EXPECT_TRUE (inOrder (lines, { "[INFO]    Okari Console application shutting down...", "[INFO]    Auto-save stopped",
                                       "[INFO]    SessionSyncManager destroyed", "AudioEngine: Shutting down...",
                                       "AudioEngine: Shutdown complete.", "[INFO]    PluginManager shutdown",
                                       "[INFO]    Okari Console Logger Shutting Down" }));
        // The logger's closing banner is the last the level logger writes.
        auto const lastTagged = std::find_if (lines.rbegin(), lines.rend(), [] (auto const& l) { return l.rfind ("[", 0) == 0; });
        ASSERT_NE (lastTagged, lines.rend());
        EXPECT_EQ (*lastTagged, "[INFO]    =================================================");
        EXPECT_TRUE (preferences.existsAsFile());
        EXPECT_FALSE (ConsoleLogger::getInstance().isInitialised());
        EXPECT_EQ (Okari_ConsoleApplication::getAutoSaveManager(), nullptr);
        EXPECT_EQ (console().getAudioEngine(), nullptr);
        EXPECT_EQ (console().getUIBridge(), nullptr);
    }

    TEST_F (StartUp, StructuralEditsKeepTheDeviceStateAndMarkTheSessionOnce)
    {
        startWithDevice();
        auto& app = console();
        auto* bridge = app.getUIBridge();
        int modifiedCalls = 0;
        // Both callbacks capture local counters by reference, so they are cleared at the end of
        // the test, before the counters go out of scope while the bridge lives on.
        bridge->onModifiedChanged = [&] (bool) { ++modifiedCalls; };
        int structureCalls = 0;
        bridge->onSessionStructureChanged = [&] { ++structureCalls; };

        // Opens a new transaction for each mixer, so that every creation is an undo step of its
        // own.
        auto createMixer = [&] (const char* name)
        {
            app.getCommandDispatcher()->beginNewTransaction();
            return app.getCommandDispatcher()->execute (std::make_unique<Okari::CreateMixerCommand> (
                *app.getSessionTree(), *app.getAudioEngine()->getSession(), app.getUndoManager(), name));
        };

        ASSERT_TRUE (createMixer ("Second"));
        EXPECT_EQ (app.getAudioEngine()->getDeviceState(), DeviceManager::running);
        EXPECT_EQ (app.getAudioEngine()->getSession()->mixers.size(), 2u);
        // The edit must reach the session and also the published snapshot, so a count of 2 in the
        // session alone is not enough.
        EXPECT_EQ (app.getAudioEngine()->getRuntimeStateManager().getPublishedSnapshot()->mixers.size(), 2u);
        EXPECT_TRUE (bridge->isSessionModified());
        ASSERT_TRUE (createMixer ("Third"));
        // The second edit finds the session already modified, so the flag does not change and no
        // second call is made. The structure changes both times, hence 2 calls there.
        EXPECT_EQ (modifiedCalls, 1);
        EXPECT_EQ (structureCalls, 2);
        bridge->onModifiedChanged = nullptr;
        bridge->onSessionStructureChanged = nullptr;
    }

    TEST_F (StartUp, StructuralEditWithoutARunningDeviceLeavesItsState)
    {
        start();
        auto& app = console();
        app.getCommandDispatcher()->beginNewTransaction();
        ASSERT_TRUE (app.getCommandDispatcher()->execute (std::make_unique<Okari::CreateMixerCommand> (
            *app.getSessionTree(), *app.getAudioEngine()->getSession(), app.getUndoManager(), "Second")));
        // The counterpart to the test above: an edit must not start a device that was idle, just
        // as it must not stop a running one.
        EXPECT_EQ (app.getAudioEngine()->getDeviceState(), DeviceManager::idle);
        EXPECT_EQ (app.getAudioEngine()->getSession()->mixers.size(), 2u);
    }
} // namespace StartUpTests

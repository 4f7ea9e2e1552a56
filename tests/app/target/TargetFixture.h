/*
 * Builds a working set of console objects around one audio engine, so that a test can invoke
 * commands and then read back what they changed. Set-up loads a default session into the engine,
 * then creates the dispatcher, the sync manager, the bridges and the command target over that one
 * session, one tree and one undo manager. A command enters through the command manager, whose
 * first target is the fixture's own; the hooks installed on the dispatcher lead on to the sync
 * manager, the engine and the bridge's callbacks. The objects hold plain pointers to each other,
 * so building and taking down must keep their order.
 */
#pragma once

#include "app/MainWindow.h"
#include "app/OkariCommandTarget.h"
#include "app/Okari_ConsoleApplication.h"
#include "commands/AutoSaveSource.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/PreferencesManager.h"
#include "persistence/SessionManager.h"
#include "support/ApplicationFixture.h"
#include "support/EditRoad.h"
#include "support/GuiTestSupport.h"
#include "support/RecordingBrowser.h"
#include "support/RunningDeviceFixture.h"
#include "support/ScriptedFileChooser.h"
#include "support/ScriptedMessageBoxes.h"
#include "ui/controls/MeterBridge.h"
#include "ui/shell/NotificationManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace OkariTest
{
    namespace IDs = Okari::IDs;

    /** The console's objects wired as start-up wires them around the command
        target, the application object holding the recent files and the
        auto-saver, the per-user folders in the test's own folder and every
        dialog scripted. The engine runs without a device until openDevice;
        the meter clock stands until a test starts it. */
    class TargetFixture : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            ::setenv ("HOME", folder.get().c_str(), 1);
            // The preferences object is shared by the whole process, so each test starts from
            // defaults. This comes after the two variables above are set, so that paths looked up
            // from here on resolve inside the test's folder.
            PreferencesManager::getInstance().createDefaults();
            sessionsFolder().createDirectory();
            PreferencesManager::getInstance().getPreferences().getChildWithName ("Session").setProperty (
                "lastSessionDirectory", sessionsFolder().getFullPathName(), nullptr);

            // Every call to application() goes through this object, so it has to exist before
            // anything below configures the console.
            app = std::make_unique<ApplicationFixture>();
            auto& console = application();
            // Records the call instead of closing anything. The name is read when the hook runs,
            // so the event tells which session the engine held at that moment.
            console.closePluginEditorWindows = [this]
            { events.add ("close editors, session " + sessionName()); };

            // A failure here leaves SetUp before buildObjects, which dereferences the engine's
            // session. TearDown still runs then, and resetting the empty pointers does nothing.
            ASSERT_TRUE (engine.initialize (Okari::createDefaultSession()));
            buildObjects();
        }

        // Users go before what they point to: the window and auto-saver while the bridge still
        // exists, the target before the bridge and dispatcher, and the engine's shutdown after all
        // of them. The application goes late because application() is needed for the first two
        // steps.
        void TearDown() override
        {
            application().mainWindow.reset();
            application().autoSaveManager.reset();
            target.reset();
            bridge.reset();
            meterBridge.reset();
            dispatcher.reset();
            syncManager.reset();
            engine.shutdown();
            app.reset();
            PreferencesManager::getInstance().createDefaults();
            RunningDeviceFixture::TearDown();
        }

        // Needs an initialised engine. Each object receives raw pointers to those made before it,
        // so the statements cannot be freely reordered.
        void buildObjects()
        {
            auto* session = engine.getSession();
            tree.buildTreeFromSession (*session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (&tree, session, &undoManager);
            dispatcher->commandManager = &commandManager;
            syncManager = std::make_unique<Okari::SessionSyncManager> (&tree, session, &engine);
            meterBridge = std::make_unique<Okari::MeterBridge> (&engine, session);
            bridge = std::make_unique<Okari::UIBridge> (engine, &sessionManager, &tree, dispatcher.get(), meterBridge.get(), &undoManager);

            auto targets = pluginHooks (*bridge);
            // The views' callbacks are looked up when the hook runs, as start-up
            // wires them, so a main window made later is reached too.
            auto const forward = [this] (std::function<void()> Okari::UIBridge::*callback)
            {
                // The member pointer is captured by value because the hook outlives this call, and
                // the bridge is found again through the fixture.
                return [this, callback]
                {
                    // Calling an empty std::function would throw, so an unset callback makes the
                    // hook do nothing.
                    if (auto& f = (*bridge).*callback)
                        f();
                };
            };
            // These three replace whatever pluginHooks put in the same places, and must be set
            // before the hooks are installed.
            targets.onSessionStructureChanged = forward (&Okari::UIBridge::onSessionStructureChanged);
            targets.onEngineEvent = forward (&Okari::UIBridge::onEngineEvent);
            targets.onPluginWindowsCleaned = forward (&Okari::UIBridge::onPluginWindowsCleaned);
            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, targets);

            target = std::make_unique<Okari::OkariCommandTarget> (dispatcher.get(), &sessionManager, &undoManager);
            target->commandManager = &commandManager;
            target->uiBridge = bridge.get();
            target->syncManager = syncManager.get();
            commandManager.setFirstCommandTarget (target.get());
            // Registering queries the target for its commands and their details, so its pointers
            // are filled in first.
            commandManager.registerAllCommandsForTarget (target.get());

            auto& console = application();
            console.autoSaveManager = std::make_unique<Okari::AutoSaveManager> (&sessionManager, Okari::makeAutoSaveSource (*bridge));
            console.recentFiles = std::make_unique<RecentFilesList> (&console.getApplicationProperties());
        }

        /** Gives the application its main window, as start-up does, so the
            commands that show a session name have a title to write. */
        void openMainWindow()
        {
            application().mainWindow = std::make_unique<MainWindow> ("Okari Console", engine, *bridge, commandManager);
            application().mainWindow->setSessionName ("Before"); // so every check sees the command's name
        }

        /** The session name the main window shows, empty without one. */
        juce::String windowName()
        {
            auto& window = application().mainWindow;
            return window != nullptr ? window->getSessionName() : juce::String();
        }

        /** Opens the simulated interface with this many channels each way. */
        void openDevice (int inputs, int outputs)
        {
            // The settings are written before opening, so the device opens with the requested
            // channel counts. A failed assertion leaves only this helper; a caller that must stop
            // has to check for the fatal failure itself.
            writeSettings (realTimeSettingsWith (inputs, outputs));
            ASSERT_TRUE (openDeviceOn (engine));
            ASSERT_EQ (engine.getDeviceState(), DeviceManager::running);
            bridge->syncHardwareConfigFromDevice();
        }

        Okari_ConsoleApplication& application() { return app->applicationAs<Okari_ConsoleApplication>(); }

        juce::File sessionsFolder() const { return juce::File ((folder / "sessions").string()); }

        // Reads the engine's session, whereas channelName reads the tree; an empty string means no
        // session is loaded.
        std::string sessionName() const
        {
            auto* session = const_cast<AudioEngine&> (engine).getSession();
            return session != nullptr ? session->sessionName : std::string();
        }

        juce::String channelName (size_t mixer, size_t channel) const
        {
            return tree.getChannelTree (mixer, channel).getProperty (IDs::name).toString();
        }

        juce::StringArray channelNames (size_t mixer) const
        {
            juce::StringArray names;

            for (size_t c = 0; c < tree.getNumChannels (mixer); ++c)
                names.add (channelName (mixer, c));

            return names;
        }

        /** Notifications posted since the test began, as "level title|message". */
        juce::StringArray notifications() const
        {
            juce::StringArray texts;
            auto const history = Okari::NotificationManager::getInstance().getHistory();

            // With 7 as the last id before the test, entries 8 and 9 are listed and 7 is left out.
            for (auto const& n : history)
                if (n.id > firstNotification)
                    texts.add (juce::String ((int)n.level) + " " + n.title + "|" + n.message);

            return texts;
        }

        // False asks for a synchronous call, so the command has run by the time this returns.
        bool invoke (juce::CommandID id) { return commandManager.invokeDirectly (id, false); }

        // Asks the target directly, so the flags are those of this moment, not those stored at
        // registration.
        juce::ApplicationCommandInfo info (juce::CommandID id)
        {
            juce::ApplicationCommandInfo result (id);
            target->getCommandInfo (id, result);
            return result;
        }

        std::unique_ptr<ApplicationFixture> app;
        // Keeps up to 30000 units of history, but at least 30 transactions. Declared before the
        // tree, which takes its address.
        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        SessionTree tree{ &undoManager };
        SessionManager sessionManager;
        juce::ApplicationCommandManager commandManager;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::unique_ptr<Okari::MeterBridge> meterBridge;
        std::unique_ptr<Okari::UIBridge> bridge;
        std::unique_ptr<Okari::OkariCommandTarget> target;

        ScriptedMessageBoxes boxes;
        ScriptedFileChooser chooser;
        RecordingBrowser browser;
        juce::StringArray events;
        // Evaluated as the fixture is constructed, so notifications posted during SetUp count too.
        std::int32_t firstNotification = lastNotificationId();

    private:
        static std::int32_t lastNotificationId()
        {
            auto const history = Okari::NotificationManager::getInstance().getHistory();
            return history.empty() ? 0 : history.back().id;
        }
    };
} // namespace OkariTest

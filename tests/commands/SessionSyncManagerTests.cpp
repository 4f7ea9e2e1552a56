/*
 * Checks how a structural sync carries the session into the tree and the engine, and how the
 * application hooks join tree changes and engine rebuilds to the user interface. Each syncNow
 * counts one generation and, where an engine is given, rebuilds it once. The hook tests install
 * callbacks that record their calls, then trigger the engine or edit the tree and look at the
 * order or number of calls. Sync manager, engine and bridge callbacks may each be absent.
 */
#include "commands/CommandHooks.h"
#include "commands/CreateChannelCommand.h"
#include "commands/SessionSyncManager.h"
#include "support/LogCapture.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    TEST (SessionSyncManager, EachSyncRebuildsTheEngineCountsOneGenerationAndLogsIt)
    {
        LevelLogCapture log;
        AudioEngine engine;
        ASSERT_TRUE (engine.initialize (Okari::createDefaultSession()));
        auto& session = *engine.getSession();
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (session);
        int engineRebuilds = 0;
        // Set after initialize, so the count holds only the rebuilds the two syncs cause.
        engine.beforeRebuildHook = [&]
        { ++engineRebuilds; };

        {
            // The inner scope destroys the manager before the log is read, which puts its closing
            // message into the comparison.
            Okari::SessionSyncManager manager (&tree, &session, &engine);
            manager.syncNow();
            manager.syncNow();
            EXPECT_EQ (manager.getGeneration(), 2u);
        }

        EXPECT_EQ (engineRebuilds, 2);

        std::vector<std::string> own;

        // Engine and tree may write to the same log, so only lines naming the manager are
        // compared.
        for (auto const& line : log.messages())
            if (line.find ("SessionSyncManager") != std::string::npos)
                own.push_back (line);

        EXPECT_EQ (own, (std::vector<std::string>{ "[INFO]    SessionSyncManager created",
                                                   "[INFO]    SessionSyncManager: Structural sync completed, generation=1",
                                                   "[INFO]    SessionSyncManager: Structural sync completed, generation=2",
                                                   "[INFO]    SessionSyncManager destroyed" }));
    }

    TEST (SessionSyncManager, SyncsTheTreeIncludingRoutingFromTheSessionItWasLastGiven)
    {
        auto first = Okari::createDefaultSession();
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (first);
        // Without an engine a sync still updates the tree and counts its generation.
        Okari::SessionSyncManager manager (&tree, &first, nullptr);

        auto second = std::make_unique<Okari::SessionConfig> (Okari::createDefaultSession());
        second->mixers[0]->channels[0]->gainDb = -8.0f;
        // Takes one of the four default routes away, so three in the tree prove that routing was
        // synced too.
        second->routing.connections.pop_back();
        manager.setSession (second.get());
        // Changed only after the switch: if the manager still read the first session, the tree
        // would show -30 instead of -8.
        first.mixers[0]->channels[0]->gainDb = -30.0f;

        manager.syncNow();
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::gainDb], juce::var (-8.0));
        EXPECT_EQ (tree.getRoutingTree().getNumChildren(), 3);
        // Handing over another session is not a sync and adds no generation.
        EXPECT_EQ (manager.getGeneration(), 1u);
    }

    TEST_F (CommandFixture, EngineRebuildHooksReportTheEventThenCloseStaleEditorsThenReport)
    {
        std::vector<std::string> calls;
        Okari::BridgeHookTargets bridge;
        bridge.onEngineEvent = [&]
        { calls.push_back ("engine event"); };
        bridge.closeEditorsOfInactivePlugins = [&]
        { calls.push_back ("close editors"); };
        bridge.onPluginWindowsCleaned = [&]
        { calls.push_back ("windows cleaned"); };
        Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, bridge);

        engine.updateRuntimeState();
        EXPECT_EQ (calls, (std::vector<std::string>{ "engine event", "close editors", "windows cleaned" }));

        // Without a bridge the hooks do nothing and do not fail.
        Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, {});
        engine.updateRuntimeState();
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "New", 0, 0));
    }

    TEST_F (CommandFixture, WithoutASyncManagerStructuralChangesLeaveARunningDeviceAlone)
    {
        int captures = 0;
        Okari::BridgeHookTargets bridge;
        bridge.captureAllPluginStates = [&]
        { ++captures; };
        Okari::installApplicationHooks (*dispatcher, nullptr, &engine, bridge);

        // Pretends that a device is running, so a hook that stopped it would show as a changed
        // state below.
        deviceState = DeviceManager::running;
        // A direct edit without undo counts as a structural change just like the command after it,
        // so plugin states are captured twice.
        tree.getMixerTree (0).removeChild (tree.getChannelTree (0, 0), nullptr);
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "New", 0, 0));

        EXPECT_EQ (deviceState.load(), DeviceManager::running);
        EXPECT_EQ (captures, 2);
        // One channel removed and one created brings the count back to four: the model follows the
        // tree even without a sync manager.
        EXPECT_EQ (session.mixers[0]->channels.size(), 4u);
        // The fixture's own manager was not handed to the hooks, so it must not have run.
        EXPECT_EQ (syncManager->getGeneration(), 0u);
        // Put back before the fixture is torn down, so that no running device is reported at that
        // point.
        deviceState = DeviceManager::idle;
    }
} // namespace

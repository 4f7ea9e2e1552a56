#include "commands/CommandHooks.h"
#include "commands/SessionSyncManager.h"
#include "support/LogCapture.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    TEST (SessionSyncManager, EachSyncCountsOneGenerationAndLogsIt)
    {
        OkariTest::LogCapture log;
        auto session = Okari::createDefaultSession();
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (session);
        int engineRebuilds = 0;

        {
            Okari::SessionSyncManager manager (&tree, &session, [&]
                                               { ++engineRebuilds; });
            manager.syncNow();
            manager.syncNow();
            EXPECT_EQ (manager.getGeneration(), 2u);
        }

        EXPECT_EQ (engineRebuilds, 2);
        EXPECT_EQ (log.messages(), (std::vector<std::string>{ "[INFO]    SessionSyncManager created",
                                                              "[INFO]    SessionSyncManager: Structural sync completed, generation=1",
                                                              "[INFO]    SessionSyncManager: Structural sync completed, generation=2",
                                                              "[INFO]    SessionSyncManager destroyed" }));
    }

    TEST (SessionSyncManager, SyncsTheTreeIncludingRoutingFromTheSessionItWasLastGiven)
    {
        auto first = Okari::createDefaultSession();
        SessionTree tree (nullptr);
        tree.buildTreeFromSession (first);
        Okari::SessionSyncManager manager (&tree, &first, {});

        auto second = std::make_unique<Okari::SessionConfig> (Okari::createDefaultSession());
        second->mixers[0]->channels[0]->gainDb = -8.0f;
        second->routing.connections.pop_back();
        manager.setSession (second.get());
        first.mixers[0]->channels[0]->gainDb = -30.0f;

        manager.syncNow();
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::gainDb], juce::var (-8.0));
        EXPECT_EQ (tree.getRoutingTree().getNumChildren(), 3);
        EXPECT_EQ (manager.getGeneration(), 1u);
    }

    TEST (EngineRebuildHooks, BeforeReportsTheEventAfterClosesStaleEditorsThenReports)
    {
        std::vector<std::string> calls;
        std::function<void()> before, after;
        Okari::installEngineRebuildHooks (before, after,
                                          { [&]
                                            { calls.push_back ("engine event"); },
                                            [&]
                                            { calls.push_back ("close editors"); },
                                            [&]
                                            { calls.push_back ("windows cleaned"); } });
        before();
        after();
        EXPECT_EQ (calls, (std::vector<std::string>{ "engine event", "close editors", "windows cleaned" }));

        // Without a bridge the hooks do nothing and do not fail.
        Okari::installEngineRebuildHooks (before, after, {});
        before();
        after();
    }

    TEST (CommandHooks, WithoutASyncManagerTheStructureHookLeavesTheDeviceAlone)
    {
        auto session = Okari::createDefaultSession();
        juce::UndoManager undoManager;
        SessionTree tree (&undoManager);
        tree.buildTreeFromSession (session);
        Okari::CommandDispatcher dispatcher (&tree, &session, &undoManager);
        std::atomic<int> deviceState{ 2 };
        int waits = 0, captures = 0;

        Okari::CommandHookTargets targets;
        targets.deviceState = &deviceState;
        targets.waitForAudioCallbackToComplete = [&]
        { ++waits; };
        targets.captureAllPluginStates = [&]
        { ++captures; };
        Okari::installCommandHooks (dispatcher, targets);

        tree.getMixerTree (0).removeChild (tree.getChannelTree (0, 0), nullptr);
        EXPECT_EQ (deviceState.load(), 2);
        EXPECT_EQ (waits, 0);
        EXPECT_EQ (captures, 1);
        EXPECT_EQ (session.mixers[0]->channels.size(), 3u);
    }
} // namespace

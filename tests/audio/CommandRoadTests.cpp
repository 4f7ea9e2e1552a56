#include "support/RunningDeviceFixture.h"

#include "commands/ChannelHandle.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/CreateRouteCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DeleteRouteCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "commands/RenameChannelCommand.h"
#include "commands/SessionSyncManager.h"
#include "commands/SetAuxSendEnabledCommand.h"
#include "commands/SetAuxSendLevelCommand.h"
#include "commands/SetAuxSendTapPointCommand.h"
#include "commands/SetChannelGainCommand.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"

#include <memory>
#include <vector>

using namespace OkariTest;

namespace
{
    /** The application's edit road over the engine mixing the simulated
        interface: engine, live tree, undo manager, dispatcher, sync manager
        and the application's hooks. */
    class CommandRoad : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();

            // Started without a device, then opened as the preferences do.
            ASSERT_TRUE (engine.initialize (Okari::createDefaultSession()));
            ASSERT_TRUE (openDeviceOn (engine));
            ASSERT_EQ (engine.getDeviceState(), DeviceManager::running);
            session = engine.getSession();

            tree = std::make_unique<SessionTree> (&undoManager);
            tree->buildTreeFromSession (*session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (tree.get(), session, &undoManager);
            syncManager = std::make_unique<Okari::SessionSyncManager> (tree.get(), session, &engine);

            Okari::BridgeHookTargets bridge;
            bridge.markSessionModified = [this]
            { ++modifiedMarks; };
            bridge.captureAllPluginStates = [this]
            { statesAtRebuild.push_back (engine.getDeviceState()); };
            bridge.onEngineEvent = [this]
            { statesAtEngineRebuild.push_back (engine.getDeviceState()); };
            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, bridge);

            ASSERT_TRUE (blocksFlow());
        }

        void TearDown() override
        {
            dispatcher.reset();
            syncManager.reset();
            engine.shutdown();
            tree.reset();
            RunningDeviceFixture::TearDown();
        }

        template <typename Command, typename... Args>
        bool run (Args&&... args)
        {
            undoManager.beginNewTransaction();
            return dispatcher->execute (std::make_unique<Command> (*tree, *session, undoManager, std::forward<Args> (args)...));
        }

        bool execute (std::unique_ptr<Okari::UICommand> command)
        {
            undoManager.beginNewTransaction();
            return dispatcher->execute (std::move (command));
        }

        /** The callback keeps mixing: the published snapshot's generation is
            seen by the audio thread within a generous time. */
        bool blocksFlow()
        {
            auto& runtime = engine.getRuntimeStateManager();
            auto const generation = runtime.getGeneration();
            return pumpUntil ([&]
                              { return runtime.getObservedGeneration() >= generation; },
                              5000);
        }

        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        Okari::SessionConfig* session = nullptr;
        std::unique_ptr<SessionTree> tree;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::vector<int> statesAtRebuild, statesAtEngineRebuild;
        int modifiedMarks = 0;
    };

    TEST_F (CommandRoad, StructuralEditsHandTheEngineItsStateWithoutAPause)
    {
        // A live value reaches its record alone: no capture, no rebuild, no pause.
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -6.0f));
        EXPECT_TRUE (statesAtRebuild.empty());
        EXPECT_TRUE (statesAtEngineRebuild.empty());
        EXPECT_FLOAT_EQ (session->mixers[0]->channels[0]->gainDb.load(), -6.0f);

        // A regular channel only adds records: the engine takes its new state
        // in while blocks run, and its undo only drops records.
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "Keys", 0, 0));
        EXPECT_EQ (statesAtRebuild, (std::vector<int>{ DeviceManager::running }));
        EXPECT_EQ (statesAtEngineRebuild, (std::vector<int>{ DeviceManager::running }));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (statesAtEngineRebuild, (std::vector<int>{ DeviceManager::running, DeviceManager::running }));
        EXPECT_EQ (syncManager->getGeneration(), 2u);
        EXPECT_TRUE (blocksFlow());

        // An aux channel gives every regular channel of its mixer a send: they
        // get new records beside the running ones, so no pause either.
        statesAtRebuild.clear();
        statesAtEngineRebuild.clear();
        modifiedMarks = 0;
        auto const running = session->mixers[0]->channels[0];
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "Verb", 1, 1));
        EXPECT_EQ (statesAtRebuild, (std::vector<int>{ DeviceManager::running }));
        EXPECT_EQ (statesAtEngineRebuild, (std::vector<int>{ DeviceManager::running }));
        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
        EXPECT_EQ (syncManager->getGeneration(), 3u);
        EXPECT_EQ (modifiedMarks, 1);
        EXPECT_TRUE (running->auxSends.empty());
        EXPECT_EQ (session->mixers[0]->channels[0]->auxSends.size(), 1u);
        EXPECT_TRUE (blocksFlow());

        // Undo outside the dispatcher's execute takes the same road.
        statesAtRebuild.clear();
        statesAtEngineRebuild.clear();
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (statesAtRebuild, (std::vector<int>{ DeviceManager::running }));
        EXPECT_EQ (statesAtEngineRebuild, (std::vector<int>{ DeviceManager::running }));
        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
        EXPECT_EQ (session->mixers[0]->channels.size(), 4u);
    }

    // Channels, aux channels with their sends, mixers and routes come and go
    // while the callback mixes; records it walks are never dropped or
    // resized under it (checked by the sanitizers).
    TEST_F (CommandRoad, StructuralEditsUndoAndRedoWhileTheInterfaceRuns)
    {
        for (int round = 0; round < 5; ++round)
        {
            ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "Verb", 1, 1));
            auto const aux = tree->getChannelTree (0, 4)[Okari::IDs::uniqueId].toString();
            ASSERT_TRUE (run<Okari::SetAuxSendLevelCommand> (0, 1, aux, -6.0f));
            ASSERT_TRUE (run<Okari::SetAuxSendTapPointCommand> (0, 1, aux));
            ASSERT_TRUE (run<Okari::SetAuxSendEnabledCommand> (0, 2, aux));
            ASSERT_TRUE (run<Okari::RenameChannelCommand> (0, 0, "Lead"));
            tree->getChannelTree (0, 3).setProperty (Okari::IDs::channelColour, "ff336699", &undoManager); // a plain handle write
            ASSERT_TRUE (run<Okari::DeleteRouteCommand> ([&]
                                                         {
                                                             RoutingConnection c;
                                                             c.sourceType = Okari::DawReturn;
                                                             c.sourceId = "ipc_out_0";
                                                             c.destinationType = Okari::MixerChannel;
                                                             c.destinationId = "ch_1";
                                                             return c; }()));
            ASSERT_TRUE (undoManager.undo());
            ASSERT_TRUE (execute (Okari::makeDuplicateMixerCommand (*tree, *session, undoManager, 0)));
            ASSERT_TRUE (run<Okari::CreateRouteCommand> (
                [&]
                {
                    RoutingConnection c;
                    c.sourceType = Okari::MixerMainBus;
                    c.sourceId = tree->getMixerTree (1)[Okari::IDs::uniqueId].toString().toStdString();
                    c.destinationType = Okari::MixerChannel;
                    c.destinationId = tree->getChannelTree (0, 2)[Okari::IDs::uniqueId].toString().toStdString();
                    return c;
                }()));
            ASSERT_TRUE (execute (Okari::makeDeleteChannelCommand (*tree, *session, undoManager, 0, 4)));
            ASSERT_TRUE (run<Okari::DeleteMixerCommand> (0));

            for (int i = 0; i < 9; ++i)
                ASSERT_TRUE (undoManager.undo());

            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE (undoManager.redo());

            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE (undoManager.undo());

            ASSERT_EQ (session->mixers.size(), 1u);
            ASSERT_EQ (session->mixers[0]->channels.size(), 4u);
            ASSERT_EQ (session->routing.connections.size(), 4u);
            ASSERT_EQ (session->mixers[0]->channels[0]->name, "Ch 1");
        }

        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
        EXPECT_TRUE (blocksFlow());
    }

    // A channel's width is read by the callback for every block; the handle's
    // change reaches the record only while the callback is kept out (checked
    // by the sanitizers).
    TEST_F (CommandRoad, ChangingAChannelsWidthThroughItsHandleWhileTheInterfaceRuns)
    {
        for (int round = 0; round < 3; ++round)
        {
            Okari::ChannelHandle handle (tree.get(), session, dispatcher.get(), &undoManager, 0, 1);
            undoManager.beginNewTransaction();
            ASSERT_TRUE (handle.setChannelType (1));
            EXPECT_EQ (session->mixers[0]->channels[1]->channelType, 1);
            EXPECT_TRUE (handle.isStereo());
            ASSERT_TRUE (blocksFlow());

            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (session->mixers[0]->channels[1]->channelType, 0);
            ASSERT_TRUE (blocksFlow());
        }

        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
    }

    // The copies' records are mixed from the snapshot until the engine is
    // rebuilt; undo lets them go only while the callback is kept out
    // (checked by the sanitizers).
    TEST_F (CommandRoad, DuplicatingChannelsIntoAnotherMixerAndUndoingWhileTheInterfaceRuns)
    {
        ASSERT_TRUE (run<Okari::CreateMixerCommand> ("Mix 2"));

        for (int round = 0; round < 3; ++round)
        {
            ASSERT_TRUE (run<Okari::DuplicateChannelsToMixerCommand> (0, 1, std::vector<size_t>{ 0, 1, 2 }));
            ASSERT_EQ (session->mixers[1]->channels.size(), 3u);
            ASSERT_TRUE (blocksFlow());

            ASSERT_TRUE (undoManager.undo());
            ASSERT_TRUE (session->mixers[1]->channels.empty());
            ASSERT_EQ (tree->getNumChannels (1), 0u);
            ASSERT_TRUE (blocksFlow());
        }

        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);
    }
} // namespace

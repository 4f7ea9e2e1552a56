#include "support/EditRoad.h"
#include "support/LiveEdits.h"
#include "support/RouteBlocks.h"
#include "support/RunningDeviceFixture.h"

#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/CreateChannelCommand.h"
#include "commands/SessionSyncManager.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/IpcChannelIds.h"
#include "model/SessionTree.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace OkariTest;

namespace
{
    constexpr int liveEditBlock = 256;
    constexpr const char* liveEditSine = "sine:997:0.5";

    /** The edit road as the application wires it over an engine mixing the
        simulated interface on its real-time clock, with a 997 Hz sine on
        input 1 routed input 1 → Ch 1 (left) → the main bus → output 1, and
        output 1 captured. */
    class LiveStructuralEdit : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            writeSettings (realTimeSettingsWith (8, 8) + "input1 = " + liveEditSine + "\ncapture = " + captureFolder().string()
                           + "\n");

            auto session = Okari::createDefaultSession();

            for (auto& connection : session.routing.connections)
            {
                if (connection.sourceType == Okari::DawReturn && connection.destinationChannelIndex == 0)
                {
                    connection.sourceType = Okari::HardwareInput;
                    connection.sourceId = "hw_in_0";
                }
            }

            ASSERT_TRUE (road.engine.initialize (session));
            ASSERT_TRUE (openDeviceOn (road.engine));
            ASSERT_EQ (road.engine.getDeviceState(), DeviceManager::running);
            road.wireRoad (nullptr);
            engineSession = road.session;

            // The sine reaches output 1 before any edit.
            ASSERT_TRUE (pumpUntil ([this]
                                    {
                                        auto* meter = engine.getHardwareOutputMeter (0);
                                        return meter != nullptr && meter->peakDb.load() > -12.0f; }));
        }

        void TearDown() override
        {
            road.closeRoad();
            RunningDeviceFixture::TearDown();
        }

        bool execute (std::unique_ptr<Okari::UICommand> command)
        {
            road.undoManager.beginNewTransaction();
            return road.dispatcher->execute (std::move (command));
        }

        /** Lets the callback mix a few more blocks of the current state. */
        void letBlocksRun()
        {
            auto& runtime = engine.getRuntimeStateManager();
            auto const generation = runtime.getGeneration();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return runtime.getObservedGeneration() >= generation; }));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        /** Stops the device (which completes the capture) and compares output 1. */
        OkariTest::RouteBlocks stopAndCompare()
        {
            letBlocksRun();

            // Every edit was taken in by a block; none had to keep the audio thread out.
            auto const handOvers = engine.getHandOverStats();
            std::printf ("[ live edits ] %llu hand-overs, the longest wait for a block %.2f ms, %llu taken with the audio "
                         "thread kept out\n",
                         (unsigned long long)handOvers.count, handOvers.longestWaitMicroseconds / 1000.0,
                         (unsigned long long)handOvers.takenWithAudioKeptOut);
            EXPECT_GT (handOvers.count, 0u);
            EXPECT_EQ (handOvers.takenWithAudioKeptOut, 0u);

            road.closeRoad();

            TestSignal sine;
            std::string error;
            EXPECT_TRUE (TestSignal::parse (liveEditSine, 48000.0, sine, error)) << error;
            std::vector<float> output;
            EXPECT_TRUE (OutputCapture::read (captureFolder().string(), 0, output));
            auto const blocks = OkariTest::compareWithRoute (output, sine, liveEditBlock);
            std::printf ("[ live edits ] %d exact blocks, %d missed (longest run %d blocks = %.1f ms)\n", blocks.exactBlocks,
                         blocks.missedBlocks, blocks.longestMiss, blocks.longestMiss * liveEditBlock / 48.0);
            return blocks;
        }

        EditRoad road;
        AudioEngine& engine = road.engine;
        SessionTree& tree = road.tree;
        juce::UndoManager& undoManager = road.undoManager;
        Okari::SessionConfig* engineSession = nullptr;
    };

    // Every kind of structural edit, its undo and its redo, made again and
    // again while the sine runs through a route none of them touches: every
    // block of that route's output is the sine, none silent or altered.
    TEST_F (LiveStructuralEdit, EveryBlockOfAnUntouchedRouteStaysExactThroughEveryKindOfEdit)
    {
        for (auto const& edit : liveEdits())
        {
            SCOPED_TRACE (edit.name);

            if (edit.before)
            {
                ASSERT_TRUE (execute (edit.before (tree, *engineSession, undoManager)));
            }

            for (int round = 0; round < 8; ++round)
            {
                ASSERT_TRUE (execute (edit.make (tree, *engineSession, undoManager)));
                ASSERT_TRUE (undoManager.undo());
                ASSERT_TRUE (undoManager.redo());
                ASSERT_TRUE (undoManager.undo());
            }

            if (edit.before)
            {
                ASSERT_TRUE (undoManager.undo());
            }
        }

        ASSERT_EQ (engineSession->mixers.size(), 1u);
        ASSERT_EQ (engineSession->mixers[0]->channels.size(), 4u);
        EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);

        auto const blocks = stopAndCompare();
        ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
        EXPECT_EQ (blocks.missedBlocks, 0);
        EXPECT_GT (blocks.exactBlocks, 20);
    }

    // Twenty new channels in a row, as an engineer adds them during a show.
    TEST_F (LiveStructuralEdit, AddingChannelsOneAfterAnotherLeavesTheRouteExact)
    {
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (execute (std::make_unique<Okari::CreateChannelCommand> (tree, *engineSession, undoManager, 0,
                                                                                 "New " + juce::String (i), 0, 0)));

        ASSERT_EQ (engineSession->mixers[0]->channels.size(), 24u);

        auto const blocks = stopAndCompare();
        ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
        EXPECT_EQ (blocks.missedBlocks, 0);
    }
} // namespace

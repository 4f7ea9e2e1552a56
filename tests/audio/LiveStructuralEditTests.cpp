#include "support/EditRoad.h"
#include "support/RouteBlocks.h"
#include "support/RunningDeviceFixture.h"

#include "commands/ChannelHandle.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "commands/SessionSyncManager.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/IpcChannelIds.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <cmath>
#include <functional>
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

    /** One kind of structural edit that leaves the route of Ch 1 alone, made
        on the running session (mixer 0 holds Ch 1 .. Ch 4). */
    struct LiveEdit
    {
        const char* name;
        std::function<std::unique_ptr<Okari::UICommand> (SessionTree&, Okari::SessionConfig&, juce::UndoManager&)> make;
        /** Made before the edits so the edit has something to act on. */
        std::function<std::unique_ptr<Okari::UICommand> (SessionTree&, Okari::SessionConfig&, juce::UndoManager&)> before;
    };

    std::vector<LiveEdit> liveEdits()
    {
        using Make = std::function<std::unique_ptr<Okari::UICommand> (SessionTree&, Okari::SessionConfig&, juce::UndoManager&)>;

        Make newMixer = [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
        { return std::make_unique<Okari::CreateMixerCommand> (t, s, u, "Mix 2"); };

        return {
            { "new channel",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return std::make_unique<Okari::CreateChannelCommand> (t, s, u, 0, "New", 0, 0); },
              {} },
            { "delete channel",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return Okari::makeDeleteChannelCommand (t, s, u, 0, 2); },
              {} },
            { "duplicate channel",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return std::make_unique<Okari::DuplicateChannelsToMixerCommand> (t, s, u, 0, 0, std::vector<size_t>{ 2 }); },
              {} },
            { "new mixer", newMixer, {} },
            { "duplicate mixer",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return Okari::makeDuplicateMixerCommand (t, s, u, 1); },
              newMixer },
            { "delete mixer",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u)
              { return std::make_unique<Okari::DeleteMixerCommand> (t, s, u, 1); },
              newMixer },
        };
    }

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

    /** An edit that changes what the records of channels that stay hold:
        the width or kind of a channel the route does not reach, or an aux
        channel in the mixer that carries the route, which changes every
        sibling's sends (Ch 1's among them). Runs on the fixture, so a plain
        undoable write of the tree is one too. */
    struct RecordEdit
    {
        const char* name;
        std::function<bool (SessionTree&, Okari::SessionConfig&, juce::UndoManager&, Okari::CommandDispatcher&)> make;
        /** Adds what the edit acts on: Ch 5, fed by nothing; aux for an aux channel. */
        int addedKind = -1;
    };

    // Each edit, its undo and its redo, again and again while the sine runs
    // through Ch 1: every block of the route's output is the sine, none
    // silent or altered, and Ch 1's strip carries on through every change of
    // its sends.
    TEST_F (LiveStructuralEdit, ChangingAChannelsWidthOrKindOrTheMixersAuxChannelsLeavesTheRouteExact)
    {
        std::vector<RecordEdit> const edits{
            { "width of another channel",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u, Okari::CommandDispatcher& d)
              {
                  Okari::ChannelHandle handle (&t, &s, &d, &u, 0, 4);
                  return handle.setChannelType (handle.isStereo() ? 0 : 1);
              },
              0 },
            { "kind of another channel",
              [] (SessionTree& t, Okari::SessionConfig&, juce::UndoManager& u, Okari::CommandDispatcher&)
              {
                  auto node = t.getChannelTree (0, 4);
                  auto const aux = node[Okari::IDs::channelKind].toString() == "aux";
                  node.setProperty (Okari::IDs::channelKind, aux ? "regular" : "aux", &u);
                  return node.isValid();
              },
              0 },
            { "new aux channel",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u, Okari::CommandDispatcher& d)
              { return d.execute (std::make_unique<Okari::CreateChannelCommand> (t, s, u, 0, "Aux", 1, 1)); },
              -1 },
            { "delete aux channel",
              [] (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u, Okari::CommandDispatcher& d)
              { return d.execute (Okari::makeDeleteChannelCommand (t, s, u, 0, 4)); },
              1 },
        };

        for (auto const& edit : edits)
        {
            SCOPED_TRACE (edit.name);

            if (edit.addedKind >= 0)
            {
                ASSERT_TRUE (execute (std::make_unique<Okari::CreateChannelCommand> (tree, *engineSession, undoManager, 0, "Ch 5",
                                                                                     0, edit.addedKind)));
            }

            for (int round = 0; round < 6; ++round)
            {
                undoManager.beginNewTransaction();
                ASSERT_TRUE (edit.make (tree, *engineSession, undoManager, *road.dispatcher));
                ASSERT_TRUE (undoManager.undo());
                ASSERT_TRUE (undoManager.redo());
                ASSERT_TRUE (undoManager.undo());
            }

            if (edit.addedKind >= 0)
            {
                ASSERT_TRUE (undoManager.undo());
            }
        }

        ASSERT_EQ (engineSession->mixers[0]->channels.size(), 4u);
        EXPECT_TRUE (engineSession->mixers[0]->channels[0]->auxSends.empty());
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

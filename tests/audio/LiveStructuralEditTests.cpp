#include "plugins/TestPlugins.h"
#include "support/EditRoad.h"
#include "support/LiveEdits.h"
#include "support/RouteBlocks.h"
#include "support/RunningDeviceFixture.h"

#include "commands/AddPluginCommand.h"
#include "commands/ChannelHandle.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "commands/MoveInsertCommand.h"
#include "commands/RemovePluginCommand.h"
#include "commands/SessionSyncManager.h"
#include "commands/SetChannelMuteCommand.h"
#include "commands/SetPluginBypassCommand.h"
#include "commands/CreateRouteCommand.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/IpcChannelIds.h"
#include "model/PluginSlot.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "persistence/SessionManager.h"
#include "support/MixerFixtures.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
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

            prepareSession (session);
            ASSERT_TRUE (road.engine.initialize (session));
            ASSERT_TRUE (openDeviceOn (road.engine));
            ASSERT_EQ (road.engine.getDeviceState(), DeviceManager::running);
            road.wireRoad (hooks);
            engineSession = road.session;
            afterWiring();

            if (HasFatalFailure())
                return;

            // The sine reaches output 1 before any edit.
            ASSERT_TRUE (pumpUntil ([this]
                                    {
                                        auto* meter = engine.getHardwareOutputMeter (0);
                                        return meter != nullptr && meter->peakDb.load() > -18.0f; }));
        }

        void TearDown() override
        {
            road.closeRoad();
            RunningDeviceFixture::TearDown();
        }

        /** What a derived fixture puts into the session before the engine starts. */
        virtual void prepareSession (Okari::SessionConfig&) {}

        /** What a derived fixture does once the road is wired, before the sine is awaited. */
        virtual void afterWiring() {}

        /** Lets the callback mix a few more blocks of the current state,
            counted on the interface's clock. */
        void letBlocksRun()
        {
            auto& runtime = engine.getRuntimeStateManager();
            auto const generation = runtime.getGeneration();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return runtime.getObservedGeneration() >= generation; }));
            blocksPass (5);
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

            std::string error;
            EXPECT_TRUE (TestSignal::parse (liveEditSine, 48000.0, sine, error)) << error;
            EXPECT_TRUE (OutputCapture::read (captureFolder().string(), 0, output));
            auto const blocks = OkariTest::compareWithRoute (output, sine, liveEditBlock, countedSilentBlocksOf (engine));
            std::printf ("[ live edits ] %d exact blocks, %d missed (longest run %d blocks = %.1f ms), %zu silent as counted\n",
                         blocks.exactBlocks, blocks.missedBlocks, blocks.longestMiss, blocks.longestMiss * liveEditBlock / 48.0,
                         blocks.counted.size());
            return blocks;
        }

        /** The device ran through every edit, and every block of output 1
            from the sine's arrival on carries the route's sine exactly, but
            those the console counted as silenced (compareWithRoute). */
        void expectEveryBlockOfTheRouteExact()
        {
            EXPECT_EQ (engine.getDeviceState(), DeviceManager::running);

            auto const blocks = stopAndCompare();
            ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
            EXPECT_EQ (blocks.missedBlocks, 0);
            EXPECT_GT (blocks.exactBlocks, 20);
        }

        /** Every kind of edit, each made, undone, redone and undone again,
            rounds times; the session ends as it began. */
        void editEveryKind (int rounds)
        {
            for (auto const& edit : liveEdits())
            {
                SCOPED_TRACE (edit.name);

                if (edit.before)
                {
                    ASSERT_TRUE (road.execute (edit.before (tree, *engineSession, undoManager)));
                }

                for (int round = 0; round < rounds; ++round)
                {
                    ASSERT_TRUE (road.execute (edit.make (tree, *engineSession, undoManager)));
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
        }

        EditRoad road;
        AudioEngine& engine = road.engine;
        SessionTree& tree = road.tree;
        juce::UndoManager& undoManager = road.undoManager;
        Okari::SessionConfig* engineSession = nullptr;
        /** The bridge's hooks the road is wired with (none by default). */
        Okari::BridgeHookTargets (*hooks) (Okari::UIBridge&) = nullptr;

        // What stopAndCompare read: output 1 and the sine its route carries.
        std::vector<float> output;
        TestSignal sine;
    };

    // Every kind of structural edit, its undo and its redo, made again and
    // again while the sine runs through a route none of them touches: every
    // block of that route's output is the sine, none silent or altered.
    TEST_F (LiveStructuralEdit, EveryBlockOfAnUntouchedRouteStaysExactThroughEveryKindOfEdit)
    {
        ASSERT_NO_FATAL_FAILURE (editEveryKind (8));
        expectEveryBlockOfTheRouteExact();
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
                ASSERT_TRUE (road.execute (std::make_unique<Okari::CreateChannelCommand> (tree, *engineSession, undoManager, 0, "Ch 5",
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
        expectEveryBlockOfTheRouteExact();
    }

    // Twenty new channels in a row, as an engineer adds them during a show.
    TEST_F (LiveStructuralEdit, AddingChannelsOneAfterAnotherLeavesTheRouteExact)
    {
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (road.execute (std::make_unique<Okari::CreateChannelCommand> (tree, *engineSession, undoManager, 0,
                                                                                      "New " + juce::String (i), 0, 0)));

        ASSERT_EQ (engineSession->mixers[0]->channels.size(), 24u);

        auto const blocks = stopAndCompare();
        ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
        EXPECT_EQ (blocks.missedBlocks, 0);
    }

    /** The road wired as the application wires it, the plug-ins' state
        capture and re-creation included, with the gain test plug-in (0.5)
        before the fader of Ch 1, on the sine's route, and of Ch 3, and one
        that cannot be loaded on Ch 4. */
    class LivePluginEdit : public LiveStructuralEdit
    {
    protected:
        LivePluginEdit() { hooks = OkariTest::pluginHooks; }

        void SetUp() override
        {
            OkariTest::readyPluginManager();
            gain = OkariTest::describePlugin (OkariTest::gainPluginBundle());
            ASSERT_EQ (gain.name, "Okari Test Gain");

            LiveStructuralEdit::SetUp();
        }

        // Ch 4 holds a plug-in this machine does not have, as a session made
        // elsewhere may. Ch 1 starts muted, so the route's first exact
        // blocks already pass its plug-in.
        void prepareSession (Okari::SessionConfig& session) override
        {
            for (size_t channel : { 0u, 2u })
                session.mixers[0]->channels[channel]->preFaderInserts->addSlot (
                    std::make_shared<Okari::PluginSlot> ("slot_ch" + std::to_string (channel + 1), gain, 0));

            auto missing = gain;
            missing.fileOrIdentifier = "/nonexistent/Elsewhere.vst3";
            missing.uniqueId ^= 0x5a5a;
            session.mixers[0]->channels[3]->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_ch4", missing, 0));

            session.mixers[0]->channels[0]->mute = true;
        }

        // The engine takes the session's chains in, as after the device's start.
        void afterWiring() override
        {
            engine.updateRuntimeState();
            ASSERT_TRUE (pumpUntil ([this]
                                    { return road.channelInstance (0, 0, 0) != nullptr && road.channelInstance (0, 2, 0) != nullptr; }));
            routePlugin = road.channelInstance (0, 0, 0);
            ASSERT_TRUE (road.execute (std::make_unique<Okari::SetChannelMuteCommand> (tree, *engineSession, undoManager, 0, 0, false)));
            undoManager.clearUndoHistory();
        }

        /** Ch 1's plug-in is the instance it started with, still in its slot. */
        void expectRoutePluginRunsOn()
        {
            EXPECT_EQ (road.channelInstance (0, 0, 0), routePlugin);
        }

        /** Executes an insert command and keeps it for its slot id. */
        template <typename Command, typename... Args>
        Command* executeInsertEdit (Args&&... args)
        {
            auto command = std::make_unique<Command> (tree, *engineSession, undoManager, std::forward<Args> (args)...);
            auto* kept = command.get();
            return road.execute (std::move (command)) ? kept : nullptr;
        }

        juce::PluginDescription gain;
        juce::AudioPluginInstance* routePlugin = nullptr;
    };

    // A channel that carries a plug-in is duplicated, and deleted and brought
    // back by undo, again and again: the duplicate and the restored channel
    // run their plug-ins, and the route through Ch 1 and its plug-in stays
    // exact in every block.
    TEST_F (LivePluginEdit, DuplicatingAndRestoringChannelsWithPlugInsLeavesTheRouteExact)
    {
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE (round);
            ASSERT_TRUE (road.execute (std::make_unique<Okari::DuplicateChannelsToMixerCommand> (tree, *engineSession, undoManager, 0, 0,
                                                                                                 std::vector<size_t>{ 2 })));
            ASSERT_EQ (engineSession->mixers[0]->channels.size(), 5u);
            EXPECT_NE (road.channelInstance (0, 4, 0), nullptr) << "the duplicate runs its plug-in";
            expectRoutePluginRunsOn();
            ASSERT_TRUE (undoManager.undo());
            ASSERT_TRUE (undoManager.redo());
            EXPECT_NE (road.channelInstance (0, 4, 0), nullptr);
            ASSERT_TRUE (undoManager.undo());

            ASSERT_TRUE (road.execute (Okari::makeDeleteChannelCommand (tree, *engineSession, undoManager, 0, 2)));
            ASSERT_TRUE (undoManager.undo());
            EXPECT_NE (road.channelInstance (0, 2, 0), nullptr) << "the restored channel runs its plug-in";
            ASSERT_TRUE (undoManager.redo());
            ASSERT_TRUE (undoManager.undo());
            expectRoutePluginRunsOn();
        }

        ASSERT_EQ (engineSession->mixers[0]->channels.size(), 4u);
        expectEveryBlockOfTheRouteExact();
    }

    // Plug-ins added to Ch 2's chains, bypassed, moved and removed, each
    // edit undone and redone: Ch 2 runs what its chain holds, while Ch 1 and
    // Ch 3 keep their own plug-in instances and the route stays exact.
    TEST_F (LivePluginEdit, InsertEditsOnAnotherStripLeaveTheRouteAndItsPlugInExact)
    {
        auto* const thirdPlugin = road.channelInstance (0, 2, 0);
        auto const& channel = *engineSession->mixers[0]->channels[1];
        auto slotId = [&channel] (size_t position, bool pre = true)
        { return juce::String ((pre ? channel.preFaderInserts : channel.postFaderInserts)->getSlot (position)->slotId); };

        // A redo of an addition makes a new slot id, so each edit is undone
        // and redone before the next one names a slot.
        auto editUndoRedo = [this] (std::unique_ptr<Okari::UICommand> command)
        { return road.execute (std::move (command)) && undoManager.undo() && undoManager.redo(); };

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (round);
            ASSERT_TRUE (editUndoRedo (std::make_unique<Okari::AddPluginCommand> (tree, *engineSession, undoManager, 0, 1, gain, true)));
            EXPECT_NE (road.channelInstance (0, 1, 0), nullptr) << "the added plug-in runs";
            ASSERT_TRUE (editUndoRedo (std::make_unique<Okari::AddPluginCommand> (tree, *engineSession, undoManager, 0, 1, gain, true)));
            auto* const secondPlugin = road.channelInstance (0, 1, 1);
            EXPECT_NE (secondPlugin, nullptr);
            ASSERT_TRUE (editUndoRedo (std::make_unique<Okari::AddPluginCommand> (tree, *engineSession, undoManager, 0, 1, gain, false)));
            EXPECT_NE (road.channelInstance (0, 1, 0, false), nullptr);

            ASSERT_TRUE (editUndoRedo (std::make_unique<Okari::SetPluginBypassCommand> (tree, *engineSession, undoManager, 0, 1,
                                                                                        slotId (0), true, true)));
            ASSERT_TRUE (editUndoRedo (std::make_unique<Okari::MoveInsertCommand> (tree, *engineSession, undoManager, 0, 1, true, 0, 1)));
            EXPECT_EQ (road.channelInstance (0, 1, 0), secondPlugin) << "a moved plug-in carries on";
            ASSERT_TRUE (editUndoRedo (std::make_unique<Okari::RemovePluginCommand> (tree, *engineSession, undoManager, 0, 1,
                                                                                     slotId (1), true)));
            EXPECT_EQ (road.channelInstance (0, 1, 0), secondPlugin);
            EXPECT_EQ (road.channelInstance (0, 1, 1), nullptr);

            ASSERT_TRUE (road.execute (std::make_unique<Okari::RemovePluginCommand> (tree, *engineSession, undoManager, 0, 1, slotId (0), true)));
            ASSERT_TRUE (road.execute (std::make_unique<Okari::RemovePluginCommand> (tree, *engineSession, undoManager, 0, 1,
                                                                                     slotId (0, false), false)));
            EXPECT_EQ (channel.preFaderInserts->getNumSlots(), 0u);
            EXPECT_EQ (channel.postFaderInserts->getNumSlots(), 0u);
            expectRoutePluginRunsOn();
            EXPECT_EQ (road.channelInstance (0, 2, 0), thirdPlugin);
        }

        expectEveryBlockOfTheRouteExact();
    }

    /** From the first frame off the route's sine, output follows the sine
        times a gain falling one ramp step a frame (20 ms at 48 kHz, give or
        take the few frames too small to tell) to exact silence, and stays
        silent. The frames are those the console mixed: the blocks counted
        as silenced (blocks.counted) are left out. */
    ::testing::AssertionResult fallsAlongTheRamp (const std::vector<float>& output, const TestSignal& sine,
                                                  const RouteBlocks& blocks, int block)
    {
        constexpr long rampFrames = 960;
        constexpr double step = 1.0 / rampFrames;
        std::vector<long> mixed;

        for (long i = (long)blocks.firstExact * block; i < (long)output.size(); ++i)
            if (std::find (blocks.counted.begin(), blocks.counted.end(), (int)(i / block)) == blocks.counted.end())
                mixed.push_back (i);

        auto const n = (long)mixed.size();
        auto const sample = [&] (long k)
        { return output[(std::size_t)mixed[(std::size_t)k]]; };
        auto const heard = [&] (long k)
        { return (double)blocks.gain * sine.sampleAt ((std::uint64_t)mixed[(std::size_t)k]); };
        long fall = -1;

        for (long k = 0; k < n && fall < 0; ++k)
            if (std::abs (sample (k) - heard (k)) > 1.0e-6)
                fall = k;

        if (fall < 0)
            return ::testing::AssertionFailure() << "the route never fell silent";

        auto silentFrom = n;

        while (silentFrom > fall && sample (silentFrom - 1) == 0.0f)
            --silentFrom;

        if (silentFrom == n)
            return ::testing::AssertionFailure() << "the route is not silent at the end";

        if (silentFrom - fall < rampFrames - 4 || silentFrom - fall > rampFrames + 1)
            return ::testing::AssertionFailure() << "silent " << silentFrom - fall << " frames after the fall began";

        for (long k = fall; k < silentFrom; ++k)
        {
            if (std::abs (heard (k)) < 0.05)
                continue;

            auto const gain = sample (k) / heard (k);
            auto const along = 1.0 - (double)(k - fall) * step;

            if (std::abs (gain - along) > 4.0 * step)
                return ::testing::AssertionFailure() << "frame " << k - fall << " of the fall has gain " << gain << ", not "
                                                     << along;
        }

        return ::testing::AssertionSuccess();
    }

    /** Mute of Ch 1 (the route's channel) or solo of Ch 2. */
    class LiveSwitchAfterEdits : public LiveStructuralEdit, public ::testing::WithParamInterface<bool>
    {
    };

    // After every kind of edit, muting Ch 1, or soloing Ch 2, takes the
    // route's sine to silence along the fader's 20 ms ramp on the running
    // device: no step, and exact silence once the ramp ends.
    TEST_P (LiveSwitchAfterEdits, SilencesTheRouteAlongTheRamp)
    {
        auto const mute = GetParam();
        ASSERT_NO_FATAL_FAILURE (editEveryKind (2));

        Okari::ChannelHandle strip (&tree, engineSession, road.dispatcher.get(), &undoManager, 0, mute ? 0 : 1);
        ASSERT_TRUE (strip.isValid());
        undoManager.beginNewTransaction();

        if (mute)
            strip.setMute (true);
        else
            strip.setSolo (true);

        // The 20 ms ramp is four blocks: the ones after it are silent, however
        // late a loaded machine mixes them.
        ASSERT_NO_FATAL_FAILURE (blocksPass (20));

        auto const blocks = stopAndCompare();
        ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
        EXPECT_EQ (blocks.missedBlocks, 0);
        EXPECT_TRUE (fallsAlongTheRamp (output, sine, blocks, liveEditBlock));
    }

    INSTANTIATE_TEST_SUITE_P (MuteAndSolo, LiveSwitchAfterEdits, ::testing::Values (true, false),
                              [] (const ::testing::TestParamInfo<bool>& info)
                              { return info.param ? std::string ("MuteOfTheRoutesChannel") : std::string ("SoloOfAnother"); });
    /** Every output of the simulated interface carries the sine of the input
        with its number, mixed by mixers of one mono channel each: mixer 0
        alone feeds output 1 (the reference for one mixer's gain), every other
        mixer takes input and output k for k from 2 to sharedOutputs in turn.
        Outputs above sharedOutputs are left for mixers made by edits. */
    class EveryMixerSounds : public RunningDeviceFixture, public ::testing::WithParamInterface<int>
    {
    protected:
        static constexpr int numOutputs = 8;

        static std::string sineOn (int output)
        {
            return output == 0 ? std::string (liveEditSine) : "sine:" + std::to_string (200 + 131 * output) + ":0.1";
        }

        /** The input and output of mixer m. */
        static int outputOf (int m, int sharedOutputs) { return m == 0 ? 0 : 1 + (m - 1) % (sharedOutputs - 1); }

        static Okari::SessionConfig ownSignalSession (int mixers, int sharedOutputs)
        {
            Okari::SessionConfig session;

            for (int m = 0; m < mixers; ++m)
            {
                auto const id = "mixer" + std::to_string (m);
                auto const output = outputOf (m, sharedOutputs);
                session.mixers.push_back (makeMixer (id, "Mixer " + std::to_string (m + 1), { makeChannel (id + "_ch", "Ch 1", false) }));
                addRoute (session, Okari::HardwareInput, "hw_in_" + std::to_string (output), 0, Okari::MixerChannel, id + "_ch", 0);
                addRoute (session, Okari::MixerMainBus, id, 0, Okari::HardwareOutput, Okari::makeHwOutId (output), 0);
            }

            return session;
        }

        /** How many mixers of that session feed each output. */
        static std::vector<int> mixersPerOutput (int mixers, int sharedOutputs)
        {
            std::vector<int> counts (numOutputs, 0);

            for (int m = 0; m < mixers; ++m)
                ++counts[(std::size_t)outputOf (m, sharedOutputs)];

            return counts;
        }

        /** Starts the engine on session with the device running and the road
            wired, and waits for output 1. */
        void start (const Okari::SessionConfig& session)
        {
            std::string settings = realTimeSettingsWith (8, numOutputs) + "capture = " + captureFolder().string() + "\n";

            for (int i = 0; i < 8; ++i)
                settings += "input" + std::to_string (i + 1) + " = " + sineOn (i) + "\n";

            writeSettings (settings);
            ASSERT_TRUE (road.engine.initialize (session));
            ASSERT_TRUE (openDeviceOn (road.engine));
            ASSERT_EQ (road.engine.getDeviceState(), DeviceManager::running);
            road.wireRoad();
            engineSession = road.session;
        }

        void TearDown() override
        {
            road.closeRoad();
            RunningDeviceFixture::TearDown();
        }

        bool outputHeard (int output)
        {
            return pumpUntil ([this, output]
                              {
                                  auto* meter = road.engine.getHardwareOutputMeter (output);
                                  return meter != nullptr && meter->peakDb.load() > -30.0f; });
        }

        /** Input input → the mixer's first channel, its bus's left side → output. */
        bool routeThrough (std::size_t mixer, int input)
        {
            auto const& config = *engineSession->mixers[mixer];
            return road.execute (Okari::makeCreateRouteCommand (road.tree, *engineSession, road.undoManager,
                                                                makeRoute (Okari::HardwareInput, "hw_in_" + std::to_string (input), 0,
                                                                           Okari::MixerChannel, config.channels[0]->id, 0)))
                   && road.execute (Okari::makeCreateRouteCommand (road.tree, *engineSession, road.undoManager,
                                                                   makeRoute (Okari::MixerMainBus, config.id, 0, Okari::HardwareOutput,
                                                                              Okari::makeHwOutId (input), 0)));
        }

        /** Stops the device and compares every output with its sine: from
            the sine's arrival on, every block is exact (but those counted
            as silenced), at the gain of as many mixers as expected says (0:
            the output is not looked at). */
        void expectEveryOutputExact (const std::vector<int>& expected)
        {
            auto& runtime = road.engine.getRuntimeStateManager();
            auto const generation = runtime.getGeneration();
            EXPECT_TRUE (pumpUntil ([&]
                                    { return runtime.getObservedGeneration() >= generation; }));
            blocksPass (10);
            EXPECT_EQ (road.engine.getHandOverStats().takenWithAudioKeptOut, 0u);
            road.closeRoad();

            float oneMixer = 0.0f;

            for (int k = 0; k < numOutputs; ++k)
            {
                if (expected[(std::size_t)k] == 0)
                    continue;

                SCOPED_TRACE ("output " + std::to_string (k + 1));
                TestSignal signal;
                std::string error;
                std::vector<float> captured;
                ASSERT_TRUE (TestSignal::parse (sineOn (k), 48000.0, signal, error)) << error;
                ASSERT_TRUE (OutputCapture::read (captureFolder().string(), k, captured));
                auto const blocks = compareWithRoute (captured, signal, liveEditBlock, countedSilentBlocksOf (road.engine));
                std::printf ("[ mixers ] output %d: %d exact blocks, %d missed, %zu silent as counted\n", k + 1, blocks.exactBlocks,
                             blocks.missedBlocks, blocks.counted.size());
                ASSERT_GE (blocks.firstExact, 0) << "the output never carried its sine";
                EXPECT_EQ (blocks.missedBlocks, 0) << "longest run " << blocks.longestMiss << " blocks";
                EXPECT_GT (blocks.exactBlocks, 20);

                if (k == 0)
                    oneMixer = blocks.gain;

                EXPECT_NEAR (blocks.gain, expected[(std::size_t)k] * oneMixer, 1.0e-4f * expected[(std::size_t)k])
                    << "mixers heard: " << blocks.gain / oneMixer << " of " << expected[(std::size_t)k];
            }
        }

        EditRoad road;
        Okari::SessionConfig* engineSession = nullptr;
    };

    // The session holds one mixer less than the case's count; New Mixer
    // makes it that count and Duplicate Mixer one more. Every mixer of the
    // session, the new one, the copy and the mixer carrying output 1 (the
    // last the callback mixes) among them, is heard in every block, through
    // the edits and their undo.
    TEST_P (EveryMixerSounds, ThroughNewMixerDuplicateMixerAndUndo)
    {
        auto const mixers = GetParam() - 1;
        ASSERT_NO_FATAL_FAILURE (start (ownSignalSession (mixers, 6)));
        ASSERT_TRUE (outputHeard (0));
        ASSERT_NO_FATAL_FAILURE (blocksPass (10)); // past the faders' ramps: output 1 exact before any edit

        auto created = std::make_unique<Okari::CreateMixerCommand> (road.tree, *engineSession, road.undoManager, "New");
        auto* const made = created.get();
        ASSERT_TRUE (road.execute (std::move (created)));
        ASSERT_TRUE (road.execute (std::make_unique<Okari::CreateChannelCommand> (road.tree, *engineSession, road.undoManager,
                                                                                  (size_t)made->createdIndex, "Ch 1", 0, 0)));
        ASSERT_TRUE (routeThrough ((std::size_t)made->createdIndex, 6));

        auto duplicate = Okari::makeDuplicateMixerCommand (road.tree, *engineSession, road.undoManager, 1);
        auto* const copy = duplicate.get();
        ASSERT_TRUE (road.execute (std::move (duplicate)));
        ASSERT_EQ (engineSession->mixers.size(), (std::size_t)mixers + 2);
        ASSERT_TRUE (routeThrough ((std::size_t)copy->createdIndex, 7));

        EXPECT_TRUE (outputHeard (6)) << "the new mixer";
        EXPECT_TRUE (outputHeard (7)) << "the copy";
        ASSERT_NO_FATAL_FAILURE (blocksPass (30));

        for (int step = 0; step < 7; ++step)
            ASSERT_TRUE (road.undoManager.undo());

        ASSERT_EQ (engineSession->mixers.size(), (std::size_t)mixers);
        ASSERT_NO_FATAL_FAILURE (blocksPass (30));

        auto expected = mixersPerOutput (mixers, 6);
        expected[6] = expected[7] = 1; // until their undo, whose silence ends the capture
        expectEveryOutputExact (expected);
    }

    // A saved session of the case's count, opened as File > Open opens one
    // over the session playing: every mixer of it is heard from the start.
    TEST_P (EveryMixerSounds, InASessionOpenedFromAFile)
    {
        auto const mixers = GetParam();
        ASSERT_NO_FATAL_FAILURE (start (Okari::createDefaultSession()));

        auto const file = juce::File (juce::String ((folder / "many mixers.okari").string()));
        SessionManager files;
        ASSERT_TRUE (files.saveSession (ownSignalSession (mixers, numOutputs), file)) << files.lastError;
        auto loaded = files.loadSession (file);
        ASSERT_TRUE (loaded.has_value()) << files.lastError;

        road.engine.setSession (std::make_unique<Okari::SessionConfig> (std::move (*loaded)));
        road.engine.updateRuntimeState();
        ASSERT_EQ (road.engine.getSession()->mixers.size(), (std::size_t)mixers);

        for (int k = 0; k < numOutputs; ++k)
            EXPECT_TRUE (outputHeard (k)) << "output " << k + 1;

        ASSERT_NO_FATAL_FAILURE (blocksPass (40));
        expectEveryOutputExact (mixersPerOutput (mixers, numOutputs));
    }

    INSTANTIATE_TEST_SUITE_P (Mixers, EveryMixerSounds, ::testing::Values (17, 40),
                              [] (const ::testing::TestParamInfo<int>& info)
                              { return std::to_string (info.param); });
} // namespace

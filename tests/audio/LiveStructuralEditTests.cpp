#include "support/EditRoad.h"
#include "support/LiveEdits.h"
#include "support/RouteBlocks.h"
#include "support/RunningDeviceFixture.h"

#include "commands/ChannelHandle.h"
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

            std::string error;
            EXPECT_TRUE (TestSignal::parse (liveEditSine, 48000.0, sine, error)) << error;
            EXPECT_TRUE (OutputCapture::read (captureFolder().string(), 0, output));
            auto const blocks = OkariTest::compareWithRoute (output, sine, liveEditBlock);
            std::printf ("[ live edits ] %d exact blocks, %d missed (longest run %d blocks = %.1f ms)\n", blocks.exactBlocks,
                         blocks.missedBlocks, blocks.longestMiss, blocks.longestMiss * liveEditBlock / 48.0);
            return blocks;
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
                    ASSERT_TRUE (execute (edit.before (tree, *engineSession, undoManager)));
                }

                for (int round = 0; round < rounds; ++round)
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
        }

        EditRoad road;
        AudioEngine& engine = road.engine;
        SessionTree& tree = road.tree;
        juce::UndoManager& undoManager = road.undoManager;
        Okari::SessionConfig* engineSession = nullptr;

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

    /** From the first frame off the route's sine, output follows the sine
        times a gain falling one ramp step a frame (20 ms at 48 kHz, give or
        take the few frames too small to tell) to exact silence, and stays
        silent. */
    ::testing::AssertionResult fallsAlongTheRamp (const std::vector<float>& output, const TestSignal& sine,
                                                  const RouteBlocks& blocks, int block)
    {
        constexpr long rampFrames = 960;
        constexpr double step = 1.0 / rampFrames;
        auto const n = (long)output.size();
        auto const heard = [&] (long i)
        { return (double)blocks.gain * sine.sampleAt ((std::uint64_t)i); };
        long fall = -1;

        for (long i = (long)blocks.firstExact * block; i < n && fall < 0; ++i)
            if (std::abs (output[(std::size_t)i] - heard (i)) > 1.0e-6)
                fall = i;

        if (fall < 0)
            return ::testing::AssertionFailure() << "the route never fell silent";

        auto silentFrom = n;

        while (silentFrom > fall && output[(std::size_t)silentFrom - 1] == 0.0f)
            --silentFrom;

        if (silentFrom == n)
            return ::testing::AssertionFailure() << "the route is not silent at the end";

        if (silentFrom - fall < rampFrames - 4 || silentFrom - fall > rampFrames + 1)
            return ::testing::AssertionFailure() << "silent " << silentFrom - fall << " frames after the fall began";

        for (long i = fall; i < silentFrom; ++i)
        {
            if (std::abs (heard (i)) < 0.05)
                continue;

            auto const gain = output[(std::size_t)i] / heard (i);
            auto const along = 1.0 - (double)(i - fall) * step;

            if (std::abs (gain - along) > 4.0 * step)
                return ::testing::AssertionFailure() << "frame " << i - fall << " of the fall has gain " << gain << ", not "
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

        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

        auto const blocks = stopAndCompare();
        ASSERT_GE (blocks.firstExact, 0) << "the sine never reached output 1";
        EXPECT_EQ (blocks.missedBlocks, 0);
        EXPECT_TRUE (fallsAlongTheRamp (output, sine, blocks, liveEditBlock));
    }

    INSTANTIATE_TEST_SUITE_P (MuteAndSolo, LiveSwitchAfterEdits, ::testing::Values (true, false),
                              [] (const ::testing::TestParamInfo<bool>& info)
                              { return info.param ? std::string ("MuteOfTheRoutesChannel") : std::string ("SoloOfAnother"); });
} // namespace

#include "plugins/TestPlugins.h"
#include "support/EditRoad.h"
#include "support/RunningDeviceFixture.h"

#include "commands/AddPluginCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/RemovePluginCommand.h"
#include "model/DefaultSession.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace OkariTest;

namespace
{
    /** The edit road over an engine with the interface running (true) or no
        device open (false), and a count of the gain plug-in's live instances
        as the plug-in itself keeps it. */
    class PluginRetirement : public RunningDeviceFixture, public ::testing::WithParamInterface<bool>
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            readyPluginManager();
            gain = describePlugin (gainPluginBundle());
            ASSERT_EQ (gain.name, "Okari Test Gain");
            baseline = liveGainInstances();
            ASSERT_GE (baseline, 0) << "the plug-in's count cannot be read";

            ASSERT_TRUE (road.engine.initialize (Okari::createDefaultSession()));

            if (deviceRuns())
            {
                ASSERT_TRUE (openDeviceOn (road.engine));
                ASSERT_EQ (road.engine.getDeviceState(), DeviceManager::running);
                driver = std::make_unique<DriverView>();
                ASSERT_NE (driver->view, nullptr);
            }

            road.wireRoad (pluginHooks);
            session = road.session;
        }

        void TearDown() override
        {
            if (deviceRuns())
                std::printf ("[ retirement ] the longest wait for the count: %llu blocks of 256 at 48 kHz\n",
                             (unsigned long long)longestWait);

            road.closeRoad();
            driver.reset();
            RunningDeviceFixture::TearDown();
        }

        static bool deviceRuns() { return GetParam(); }

        bool addGain (size_t channel)
        {
            return road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, *session, road.undoManager, 0, channel, gain, true));
        }

        bool removeSlot (size_t channel, size_t position)
        {
            auto const slotId = juce::String (session->mixers[0]->channels[channel]->preFaderInserts->getSlot (position)->slotId);
            return road.execute (std::make_unique<Okari::RemovePluginCommand> (road.tree, *session, road.undoManager, 0, channel, slotId, true));
        }

        bool deleteChannel (size_t channel)
        {
            return road.execute (Okari::makeDeleteChannelCommand (road.tree, *session, road.undoManager, 0, channel));
        }

        /** Waits until the chain runs a plug-in in every one of its slots. */
        void expectRunning (size_t channel, size_t slots)
        {
            auto const running = [&]
            {
                for (size_t i = 0; i < slots; ++i)
                    if (road.channelInstance (0, channel, i) == nullptr)
                        return false;

                return true;
            };

            EXPECT_TRUE (deviceRuns() ? pumpUntil (running) : running()) << "Ch " << channel + 1;
        }

        /** Without a device the count is checked as the command returns; with
            one it is awaited, and must be reached within one second of the
            interface's clock from the command's return. */
        void expectLive (int expected, std::uint64_t blocksAtReturn)
        {
            if (! deviceRuns())
            {
                EXPECT_EQ (liveGainInstances(), baseline + expected);
                return;
            }

            auto const reached = pumpUntil ([&]
                                            { return liveGainInstances() == baseline + expected; },
                                            3000);
            EXPECT_TRUE (reached) << liveGainInstances() - baseline << " live, " << expected << " expected";

            if (reached)
            {
                longestWait = std::max (longestWait, blocks() - blocksAtReturn);
                EXPECT_LE (blocks() - blocksAtReturn, oneSecondOfBlocks);
            }
        }

        /** Blocks the console has mixed; 0 without a device. */
        std::uint64_t blocks() const { return driver != nullptr ? driver->view->blockSequence.load() : 0; }

        static constexpr std::uint64_t oneSecondOfBlocks = 48000 / 256;

        EditRoad road;
        Okari::SessionConfig* session = nullptr;
        juce::PluginDescription gain;
        std::unique_ptr<DriverView> driver;
        int baseline = 0;
        std::uint64_t longestWait = 0;
    };

    // Each edit leaves the gain plug-in's live instances at the count the
    // chains hold: a removed plug-in does not wait for later edits.
    TEST_P (PluginRetirement, ARemovedPlugInIsFreedOnceTheAudioThreadIsPastIt)
    {
        struct Step
        {
            const char* name;
            std::function<bool()> edit;
            int liveAfter;
        };

        Step const steps[] = {
            { "a plug-in on Ch 1", [&] { return addGain (0); }, 1 },
            { "the last plug-in of Ch 1 removed", [&] { return removeSlot (0, 0); }, 0 },
            { "two plug-ins on Ch 2", [&] { return addGain (1) && addGain (1); }, 2 },
            { "the first of Ch 2's two removed", [&] { return removeSlot (1, 0); }, 1 },
            { "Ch 2's plug-in replaced", [&] { return removeSlot (1, 0) && addGain (1); }, 1 },
            { "Ch 2, holding a plug-in, deleted", [&] { return deleteChannel (1); }, 0 },
        };

        for (auto const& step : steps)
        {
            SCOPED_TRACE (step.name);
            ASSERT_TRUE (step.edit());
            // Counted from the command's return: making a plug-in is the
            // command's own time, however long a loaded machine takes.
            expectLive (step.liveAfter, blocks());
        }

        EXPECT_EQ (session->mixers[0]->channels.size(), 3u);
        EXPECT_EQ (session->mixers[0]->channels[0]->preFaderInserts->getNumSlots(), 0u);
    }

    // The plug-in left in a chain runs on where its neighbour was removed,
    // and a replacement runs in place of the one it replaced.
    TEST_P (PluginRetirement, WhatStaysInTheChainRunsOn)
    {
        ASSERT_TRUE (addGain (2) && addGain (2));
        expectRunning (2, 2);
        auto* const second = road.channelInstance (0, 2, 1);

        ASSERT_TRUE (removeSlot (2, 0));
        expectLive (1, blocks());
        expectRunning (2, 1);
        EXPECT_EQ (road.channelInstance (0, 2, 0), second);

        ASSERT_TRUE (removeSlot (2, 0) && addGain (2));
        expectLive (1, blocks());
        expectRunning (2, 1);
        EXPECT_EQ (session->mixers[0]->channels[2]->preFaderInserts->getNumSlots(), 1u);
    }

    INSTANTIATE_TEST_SUITE_P (DeviceRunning, PluginRetirement, ::testing::Values (true));
    INSTANTIATE_TEST_SUITE_P (NoDevice, PluginRetirement, ::testing::Values (false));
} // namespace

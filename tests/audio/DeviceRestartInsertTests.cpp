#include "plugins/TestPlugins.h"
#include "support/EditRoad.h"
#include "support/MixerFixtures.h"
#include "support/RouteBlocks.h"
#include "support/RouteFixtures.h"
#include "support/RunningDeviceFixture.h"

#include "engine/MixingLaws.h"
#include "model/IpcChannelIds.h"
#include "model/PluginSlot.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace OkariTest;

namespace
{
    constexpr const char* restartSine = "sine:997:0.5";

    // The gain test plug-in halves by default; the user turned it down to a
    // quarter before the interface restarted.
    constexpr float userGain = 0.25f;

    /** Where the gain plug-in sits: each kind in a mixer of its own, whose
        one channel takes input 1 and whose main bus feeds output k. */
    enum class Insert
    {
        monoChannelPre,
        monoChannelPost,
        stereoChannelPre,
        stereoChannelPost,
        mainBusPre,
        mainBusPost
    };

    constexpr std::array<Insert, 6> everyInsert{ Insert::monoChannelPre,   Insert::monoChannelPost, Insert::stereoChannelPre,
                                                 Insert::stereoChannelPost, Insert::mainBusPre,      Insert::mainBusPost };

    const char* nameOf (Insert insert)
    {
        switch (insert)
        {
            case Insert::monoChannelPre: return "mono channel, before the fader";
            case Insert::monoChannelPost: return "mono channel, after the fader";
            case Insert::stereoChannelPre: return "stereo channel, before the fader";
            case Insert::stereoChannelPost: return "stereo channel, after the fader";
            case Insert::mainBusPre: return "main bus, before its fader";
            case Insert::mainBusPost: return "main bus, after its fader";
        }

        return "";
    }

    bool onStereoChannel (Insert insert)
    {
        return insert == Insert::stereoChannelPre || insert == Insert::stereoChannelPost;
    }

    /** How the interface stops and starts again under the console. */
    enum class Restart
    {
        panelAtANewBufferSize,  // its panel changed the buffer size: it asks for a reset
        panelAtANewSampleRate,  // its panel changed the rate: it reports the new rate
        reopenedByPreferences,  // the preferences open it again at another rate and size
        anotherDeviceAndBack,   // the preferences switch to another interface and back
        closedAndRestartedByJuce // the device layer closes it and starts the last one again
    };

    struct Format
    {
        int rate;
        int block;
    };

    class DeviceRestartInserts : public RunningDeviceFixture, public ::testing::WithParamInterface<Restart>
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            readyPluginManager();
            gainPlugIn = describePlugin (gainPluginBundle());
            ASSERT_EQ (gainPlugIn.name, "Okari Test Gain");
            writeSettingsFor ({ 48000, 256 });
        }

        void TearDown() override
        {
            road.closeRoad();
            RunningDeviceFixture::TearDown();
        }

        void writeSettingsFor (Format format)
        {
            writeSettings (realTimeSettingsWith (8, 8, format.rate, format.block) + "input1 = " + restartSine
                           + "\ncapture = " + captureFolder().string() + "\n");
        }

        static std::string mixerId (std::size_t k) { return "mixer" + std::to_string (k); }

        Okari::SessionConfig sessionWithEveryInsert() const
        {
            Okari::SessionConfig session;

            for (std::size_t k = 0; k < everyInsert.size(); ++k)
            {
                auto const insert = everyInsert[k];
                auto const id = mixerId (k);
                auto channel = makeChannel (id + "_ch", "Ch 1", onStereoChannel (insert));
                auto mixer = makeMixer (id, "Mixer " + std::to_string (k + 1), { channel });
                auto slot = std::make_shared<Okari::PluginSlot> ("slot_" + std::to_string (k), gainPlugIn, 0);

                switch (insert)
                {
                    case Insert::monoChannelPre:
                    case Insert::stereoChannelPre: channel->preFaderInserts->addSlot (slot); break;
                    case Insert::monoChannelPost:
                    case Insert::stereoChannelPost: channel->postFaderInserts->addSlot (slot); break;
                    case Insert::mainBusPre: mixer->mainBusPreChain->addSlot (slot); break;
                    case Insert::mainBusPost: mixer->mainBusPostChain->addSlot (slot); break;
                }

                session.mixers.push_back (mixer);
                addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, channel->id, 0);
                addRoute (session, Okari::MixerMainBus, id, 0, Okari::HardwareOutput, Okari::makeHwOutId ((int)k), 0);
            }

            return session;
        }

        /** The processor that runs the plug-in of mixer k. */
        InsertChainProcessor* processorOf (std::size_t k)
        {
            switch (everyInsert[k])
            {
                case Insert::monoChannelPre:
                case Insert::stereoChannelPre: return road.channelChain (k, 0, true);
                case Insert::monoChannelPost:
                case Insert::stereoChannelPost: return road.channelChain (k, 0, false);
                case Insert::mainBusPre: return engine.getMainBusPreChain (k);
                case Insert::mainBusPost: return engine.getMainBusPostChain (k);
            }

            return nullptr;
        }

        juce::AudioPluginInstance* instanceOf (std::size_t k)
        {
            auto* processor = processorOf (k);
            auto* state = processor != nullptr ? processor->getSlot (0) : nullptr;
            return state != nullptr ? state->instance.get() : nullptr;
        }

        /** Output over input along mixer k's route without its plug-in: its
            channel's left side at its pan, the bus at unity. */
        float dryGainOf (std::size_t k) const
        {
            auto const& channel = *engine.getSession()->mixers[k]->channels[0];
            auto const pan = channel.pan.load();
            return channel.channelType == Okari::ChannelConfig::Stereo ? MixingLaws::stereoBalanceGains (pan).left
                                                                       : MixingLaws::monoPanGains (pan, engine.getSession()->panLaw).left;
        }

        /** The block peaks of outputs 1 to 6 settle at each route's gain times pluginGain. */
        ::testing::AssertionResult outputsSettleAtPluginGain (float pluginGain)
        {
            std::vector<float> seen (everyInsert.size(), MeterState::silentDb);
            auto const settled = pumpUntil ([&]
                                            {
                                                auto inside = true;

                                                for (std::size_t k = 0; k < everyInsert.size(); ++k)
                                                {
                                                    auto const* meter = engine.getHardwareOutputMeter ((int)k);
                                                    seen[k] = meter != nullptr ? meter->peakDb.load() : MeterState::silentDb;
                                                    auto const expected = juce::Decibels::gainToDecibels (0.5f * dryGainOf (k) * pluginGain);
                                                    inside = inside && std::abs (seen[k] - expected) < 0.5f;
                                                }

                                                return inside; });

            if (settled)
                return ::testing::AssertionSuccess();

            auto failure = ::testing::AssertionFailure() << "outputs at";

            for (auto const level : seen)
                failure << " " << level;

            return failure << " dB";
        }

        /** Opens the interface as the preferences do: the device starts, then
            the session takes the device's values in. */
        ::testing::AssertionResult openDevice (const juce::String& name, int bufferSize)
        {
            return openDeviceOn (engine, name, bufferSize, [this] (bool ok)
                                 {
                                     if (ok)
                                         road.bridge->syncHardwareConfigFromDevice(); });
        }

        /** Changes the interface's settings and tells it its panel closed. */
        ::testing::AssertionResult restartFromThePanel (Format format)
        {
            writeSettingsFor (format);
            auto* device = engine.getDeviceManager().getAudioDeviceManager()->getCurrentAudioDevice();

            if (device == nullptr)
                return ::testing::AssertionFailure() << "no device open";

            device->showControlPanel();

            if (! pumpUntil ([&]
                             { return engine.getCurrentBufferSize() == format.block && engine.getCurrentSampleRate() == format.rate; }))
                return ::testing::AssertionFailure() << "the interface did not restart at " << format.rate << " Hz, " << format.block;

            return ::testing::AssertionSuccess();
        }

        /** Restarts the interface by the road; the format it runs at afterwards. */
        Format restart (Restart how)
        {
            switch (how)
            {
                case Restart::panelAtANewBufferSize:
                    EXPECT_TRUE (restartFromThePanel ({ 48000, 512 }));
                    return { 48000, 512 };

                case Restart::panelAtANewSampleRate:
                    EXPECT_TRUE (restartFromThePanel ({ 44100, 256 }));
                    return { 44100, 256 };

                case Restart::reopenedByPreferences:
                    writeSettingsFor ({ 44100, 512 });
                    EXPECT_TRUE (openDevice (interfaceName, 512));
                    return { 44100, 512 };

                case Restart::anotherDeviceAndBack:
                {
                    auto const other = std::string (interfaceName) + " (second)";
                    registerAlias (other);
                    EXPECT_TRUE (openDevice (other, 256));
                    EXPECT_TRUE (outputsSettleAtPluginGain (userGain)) << "on the other interface";
                    EXPECT_TRUE (openDevice (interfaceName, 256));
                    return { 48000, 256 };
                }

                case Restart::closedAndRestartedByJuce:
                {
                    auto* devices = engine.getDeviceManager().getAudioDeviceManager();
                    devices->closeAudioDevice();
                    devices->restartLastAudioDevice();
                    EXPECT_NE (devices->getCurrentAudioDevice(), nullptr);
                    return { 48000, 256 };
                }
            }

            return {};
        }

        EditRoad road;
        AudioEngine& engine = road.engine;
        juce::PluginDescription gainPlugIn;
    };

    // Every insert, on channels and main buses, before and after the fader,
    // runs on through a restart of the interface, whichever road restarts
    // it: from the restarted stream's first mixed block on, each output is
    // its route processed by the plug-in, at the setting the user made
    // before the restart, by the instance that ran before it.
    TEST_P (DeviceRestartInserts, EveryPlugInRunsFromTheFirstBlockAtTheUsersSetting)
    {
        ASSERT_TRUE (engine.initialize (sessionWithEveryInsert()));
        road.wireRoad (pluginHooks);
        ASSERT_TRUE (openDevice (interfaceName, 256));
        ASSERT_TRUE (outputsSettleAtPluginGain (gainPluginDefaultGain));

        std::vector<juce::AudioPluginInstance*> instances;

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            SCOPED_TRACE (nameOf (everyInsert[k]));
            auto* instance = instanceOf (k);
            ASSERT_NE (instance, nullptr);
            instance->getParameters()[0]->setValueNotifyingHost (userGain);
            instances.push_back (instance);
        }

        ASSERT_TRUE (outputsSettleAtPluginGain (userGain));

        auto const format = restart (GetParam());
        ASSERT_FALSE (HasFailure());
        ASSERT_TRUE (pumpUntil ([&]
                                { return engine.getDeviceState() == DeviceManager::running; }));
        ASSERT_NO_FATAL_FAILURE (blocksPass (40));

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            SCOPED_TRACE (nameOf (everyInsert[k]));
            EXPECT_EQ (instanceOf (k), instances[k]) << "the plug-in was made again";
            auto const* state = processorOf (k)->getSlot (0);
            EXPECT_NE (state, nullptr) << "the slot lost its plug-in";

            if (state == nullptr)
                continue;

            EXPECT_TRUE (state->prepared);

            // A two-channel plug-in on a mono strip runs through an adapter
            // of the new block size.
            if (everyInsert[k] == Insert::monoChannelPre)
                EXPECT_EQ (state->adapterBuffer.getNumSamples(), format.block);
        }

        std::vector<float> dryGains;

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
            dryGains.push_back (dryGainOf (k));

        // Stopping the interface completes the captures of the restarted stream.
        road.closeRoad();

        TestSignal sine;
        std::string error;
        ASSERT_TRUE (TestSignal::parse (restartSine, format.rate, sine, error)) << error;

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            SCOPED_TRACE (nameOf (everyInsert[k]));
            std::vector<float> output;
            ASSERT_TRUE (OutputCapture::read (captureFolder().string(), (int)k, output));
            auto const blocks = compareWithRoute (output, sine, format.block);
            std::printf ("[ restart ] %s: gain %.4f (dry %.4f), first processed block %d, %d exact, %d missed\n", nameOf (everyInsert[k]),
                         blocks.gain, dryGains[k], blocks.firstExact, blocks.exactBlocks, blocks.missedBlocks);
            ASSERT_GE (blocks.firstExact, 0) << "the output never carried its route";
            EXPECT_NEAR (blocks.gain, dryGains[k] * userGain, 1.0e-4f) << "dry: " << dryGains[k];
            EXPECT_EQ (blocks.missedBlocks, 0);
            EXPECT_GT (blocks.exactBlocks, 20);

            // Before its first processed block the restarted stream carries
            // silence (the console not mixing yet), never the dry route.
            for (std::size_t i = 0; i < (std::size_t)(blocks.firstExact * format.block); ++i)
                ASSERT_EQ (output[i], 0.0f) << "sample " << i << " of the restarted stream";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Roads, DeviceRestartInserts,
                              ::testing::Values (Restart::panelAtANewBufferSize, Restart::panelAtANewSampleRate,
                                                 Restart::reopenedByPreferences, Restart::anotherDeviceAndBack,
                                                 Restart::closedAndRestartedByJuce),
                              [] (const ::testing::TestParamInfo<Restart>& info)
                              {
                                  switch (info.param)
                                  {
                                      case Restart::panelAtANewBufferSize: return std::string ("PanelAtANewBufferSize");
                                      case Restart::panelAtANewSampleRate: return std::string ("PanelAtANewSampleRate");
                                      case Restart::reopenedByPreferences: return std::string ("ReopenedByPreferences");
                                      case Restart::anotherDeviceAndBack: return std::string ("AnotherDeviceAndBack");
                                      case Restart::closedAndRestartedByJuce: return std::string ("ClosedAndRestartedByJuce");
                                  }

                                  return std::string ("Unknown");
                              });
} // namespace

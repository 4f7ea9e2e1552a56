#include "plugins/TestPlugins.h"
#include "support/EditRoad.h"
#include "support/RouteFixtures.h"
#include "support/RunningDeviceFixture.h"

#include "commands/AddPluginCommand.h"
#include "commands/ChannelHandle.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateRouteCommand.h"
#include "commands/MainBusAddPluginCommand.h"
#include "engine/MixerProcessing.h"
#include "engine/MixingLaws.h"
#include "model/DefaultSession.h"
#include "model/PluginSlot.h"
#include "persistence/SessionManager.h"

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

using namespace OkariTest;

namespace
{
    constexpr float sineAmplitude = 0.5f;
    constexpr float levelToleranceDb = 0.5f;
    constexpr int levelWaitMs = 5000;

    // Ch 2 and Ch 3 of the default session: mono, regular.
    constexpr size_t stereoPlugInChannel = 1;
    constexpr size_t monoPlugInChannel = 2;

    /** Input 1 carries a sine. Two mono channels take it, one panned hard
        left onto output 1 and one hard right onto output 2, so each output
        tells what one strip's pre-fader chain does: the stereo gain test
        plug-in (two channels only) on the first, the mono test plug-in on the
        second, each halving what it is given. */
    class MonoChannelInserts : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            readyPluginManager();
            stereoPlugIn = describePlugin (gainPluginBundle());
            monoPlugIn = describePlugin (monoPluginBundle());
            ASSERT_EQ (stereoPlugIn.name, "Okari Test Gain");
            ASSERT_EQ (monoPlugIn.name, "Okari Test Mono");
            writeSettings (realTimeSettingsWith (8, 8) + "input1 = sine:997:0.5\n");
        }

        void TearDown() override
        {
            road.closeRoad();
            RunningDeviceFixture::TearDown();
        }

        /** Routes input 1 to the channel and pans it to the side of its output. */
        static void feed (Okari::SessionConfig& session, size_t channel, float pan)
        {
            auto& config = *session.mixers[0]->channels[channel];
            config.pan = pan;
            addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, config.id, 0);
        }

        /** The default session with both channels fed, each holding its
            plug-in before the fader when withPlugIns. */
        Okari::SessionConfig fedSession (bool withPlugIns = true)
        {
            auto session = Okari::createDefaultSession();
            feed (session, stereoPlugInChannel, -1.0f);
            feed (session, monoPlugInChannel, 1.0f);

            if (withPlugIns)
            {
                auto const& channels = session.mixers[0]->channels;
                channels[stereoPlugInChannel]->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_stereo", stereoPlugIn, 0));
                channels[monoPlugInChannel]->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_mono", monoPlugIn, 0));
            }

            return session;
        }

        /** Opens the interface as the preferences and the start-up do: the
            device starts, then the session takes the device's values in. */
        ::testing::AssertionResult openDevice()
        {
            return openDeviceOn (engine, interfaceName, 256, [this] (bool ok)
                                 {
                                     if (ok)
                                         road.bridge->syncHardwareConfigFromDevice(); });
        }

        void start (const Okari::SessionConfig& session)
        {
            ASSERT_TRUE (engine.initialize (session));
            road.wireRoad (pluginHooks);
            ASSERT_TRUE (openDevice());
            ASSERT_EQ (engine.getDeviceState(), DeviceManager::running);
        }

        /** Peak level of the sine through a strip of the engine's session at
            its pan, times gain, on the strip's side. */
        float levelDb (size_t channel, float gain) const
        {
            auto const& config = *engine.getSession()->mixers[0]->channels[channel];
            auto const pan = config.pan.load();
            auto const gains = config.channelType == Okari::ChannelConfig::Stereo
                                   ? MixingLaws::stereoBalanceGains (pan)
                                   : MixingLaws::monoPanGains (pan, engine.getSession()->panLaw);
            auto const side = pan < 0.0f ? gains.left : gains.right;
            return juce::Decibels::gainToDecibels (sineAmplitude * side * gain);
        }

        /** A range of block peaks in dB, both ends included. */
        struct Range
        {
            float low, high;
        };

        static Range near (float levelDb) { return { levelDb - levelToleranceDb, levelDb + levelToleranceDb }; }

        /** The block peaks of outputs 1 and 2 come into these ranges. */
        ::testing::AssertionResult outputsSettleIn (std::array<Range, 2> expected)
        {
            std::array<float, 2> seen{ MeterState::silentDb, MeterState::silentDb };
            auto const settled = pumpUntil ([&]
                                            {
                                                auto inside = true;

                                                for (size_t i = 0; i < 2; ++i)
                                                {
                                                    auto const* meter = engine.getHardwareOutputMeter ((int)i);
                                                    seen[i] = meter != nullptr ? meter->peakDb.load() : MeterState::silentDb;
                                                    inside = inside && seen[i] >= expected[i].low && seen[i] <= expected[i].high;
                                                }

                                                return inside; },
                                            levelWaitMs);

            if (settled)
                return ::testing::AssertionSuccess();

            std::ostringstream text;
            text.precision (3);
            text << "outputs 1 and 2 at " << seen[0] << " and " << seen[1] << " dB, expected " << expected[0].low << " .. "
                 << expected[0].high << " and " << expected[1].low << " .. " << expected[1].high;
            return ::testing::AssertionFailure() << text.str();
        }

        ::testing::AssertionResult outputsSettleAt (std::array<float, 2> expectedDb)
        {
            return outputsSettleIn ({ near (expectedDb[0]), near (expectedDb[1]) });
        }

        /** Both strips halve their signal: each plug-in runs. */
        ::testing::AssertionResult bothPlugInsRun (size_t stereoStrip = stereoPlugInChannel, size_t monoStrip = monoPlugInChannel)
        {
            return outputsSettleAt ({ levelDb (stereoStrip, 0.5f), levelDb (monoStrip, 0.5f) });
        }

        ::testing::AssertionResult bothDry (size_t stereoStrip = stereoPlugInChannel, size_t monoStrip = monoPlugInChannel)
        {
            return outputsSettleAt ({ levelDb (stereoStrip, 1.0f), levelDb (monoStrip, 1.0f) });
        }

        /** Debian's limiter, copied into the test's own plug-in folder. */
        juce::PluginDescription copyOfInstalledLimiter()
        {
            const juce::File installed ("/usr/lib/vst3/ZaMaximX2.vst3");
            EXPECT_TRUE (installed.isDirectory()) << "Debian's zam-plugins is not installed (the test command installs it)";
            auto const bundle = juce::File (juce::String ((folder / "plugins").string())).getChildFile ("ZaMaximX2.vst3");
            EXPECT_TRUE (bundle.createDirectory().wasOk());
            EXPECT_TRUE (installed.copyDirectoryTo (bundle));
            return describePlugin (bundle);
        }

        static juce::AudioProcessorParameter* outputCeiling (juce::AudioPluginInstance& limiter)
        {
            for (auto* parameter : limiter.getParameters())
                if (parameter->getName (64) == "Output Ceiling")
                    return parameter;

            return nullptr;
        }

        EditRoad road;
        AudioEngine& engine = road.engine;
        juce::PluginDescription stereoPlugIn, monoPlugIn;
    };

    /** How the strip and its plug-ins came to run. */
    enum class Road
    {
        presentWhenTheDeviceOpened,
        channelsCreatedWhileRunning,
        sessionOpenedWhileRunning,
        deviceOpenedAgain,
        plugInsBroughtUpLater,
        stereoStripMadeMonoWhileRunning,
        addedToAStereoStripMadeMonoWhileRunning
    };

    class MonoChannelInsertRoad : public MonoChannelInserts, public ::testing::WithParamInterface<Road>
    {
    };

    /** Takes the test plug-ins off the known list while it lives, as before
        the scan has vouched for them. */
    struct UnknownWhileAlive
    {
        explicit UnknownWhileAlive (std::vector<juce::PluginDescription> plugIns)
            : hidden (std::move (plugIns))
        {
            for (auto const& plugIn : hidden)
                readyPluginManager().getKnownPluginList().removeType (plugIn);
        }

        ~UnknownWhileAlive() { restore(); }

        void restore()
        {
            for (auto const& plugIn : hidden)
                readyPluginManager().getKnownPluginList().addType (plugIn);

            hidden.clear();
        }

        std::vector<juce::PluginDescription> hidden;
    };

    /** Puts a plug-in on the known list while it lives, as a scan would. */
    struct KnownWhileAlive
    {
        explicit KnownWhileAlive (juce::PluginDescription plugIn)
            : known (std::move (plugIn))
        {
            readyPluginManager().getKnownPluginList().addType (known);
        }

        ~KnownWhileAlive() { readyPluginManager().getKnownPluginList().removeType (known); }

        juce::PluginDescription known;
    };

    // A plug-in that needs two channels, before the fader of a mono channel,
    // runs through the adapter (its first channel comes back), and a mono
    // plug-in runs on the one channel, however the strip and its plug-ins
    // came to run on the device.
    TEST_P (MonoChannelInsertRoad, BothPlugInsChangeTheOutput)
    {
        auto stereoStrip = stereoPlugInChannel, monoStrip = monoPlugInChannel;

        switch (GetParam())
        {
            case Road::presentWhenTheDeviceOpened:
                ASSERT_NO_FATAL_FAILURE (start (fedSession()));
                break;

            case Road::channelsCreatedWhileRunning:
            {
                ASSERT_NO_FATAL_FAILURE (start (Okari::createDefaultSession()));
                auto& session = *road.session;
                stereoStrip = session.mixers[0]->channels.size();
                monoStrip = stereoStrip + 1;

                for (auto [name, pan] : { std::pair{ "Ch 5", -1.0f }, std::pair{ "Ch 6", 1.0f } })
                {
                    ASSERT_TRUE (road.execute (std::make_unique<Okari::CreateChannelCommand> (road.tree, session, road.undoManager, 0, name, 0, 0)));
                    auto const index = session.mixers[0]->channels.size() - 1;
                    Okari::ChannelHandle (&road.tree, &session, road.dispatcher.get(), &road.undoManager, 0, index).setPan (pan);
                    auto const route = makeRoute (Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, session.mixers[0]->channels[index]->id, 0);
                    ASSERT_TRUE (road.execute (Okari::makeCreateRouteCommand (road.tree, session, road.undoManager, route)));
                }

                // The new strips hold no plug-in yet: both outputs carry the sine as it came.
                ASSERT_TRUE (bothDry (stereoStrip, monoStrip));
                ASSERT_TRUE (road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, session, road.undoManager, 0, stereoStrip,
                                                                                      stereoPlugIn, true)));
                ASSERT_TRUE (road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, session, road.undoManager, 0, monoStrip,
                                                                                      monoPlugIn, true)));
                break;
            }

            case Road::sessionOpenedWhileRunning:
            {
                ASSERT_NO_FATAL_FAILURE (start (Okari::createDefaultSession()));
                auto const file = juce::File (juce::String ((folder / "opened.okr").string()));
                SessionManager files;
                ASSERT_TRUE (files.saveSession (fedSession(), file)) << files.lastError;
                auto opened = files.loadSession (file);
                ASSERT_TRUE (opened.has_value()) << files.lastError;

                // As the shell opens a session file.
                engine.setSession (std::make_unique<Okari::SessionConfig> (std::move (*opened)));
                engine.updateRuntimeState();
                road.session = engine.getSession();
                road.dispatcher->session = road.session;
                road.syncManager->setSession (road.session);
                road.tree.buildTreeFromSession (*road.session);
                road.bridge->recreateSessionPlugins();
                break;
            }

            case Road::deviceOpenedAgain:
                ASSERT_NO_FATAL_FAILURE (start (fedSession()));
                ASSERT_TRUE (bothPlugInsRun());
                ASSERT_TRUE (openDevice());
                break;

            case Road::plugInsBroughtUpLater:
            {
                UnknownWhileAlive unknown ({ stereoPlugIn, monoPlugIn });
                ASSERT_NO_FATAL_FAILURE (start (fedSession()));
                ASSERT_EQ (road.channelInstance (0, stereoStrip, 0), nullptr);
                ASSERT_TRUE (bothDry());

                // The scan comes back: the empty slots get their plug-ins.
                unknown.restore();
                road.bridge->recreateSessionPlugins();
                break;
            }

            case Road::stereoStripMadeMonoWhileRunning:
            {
                auto session = fedSession();
                session.mixers[0]->channels[stereoStrip]->channelType = Okari::ChannelConfig::Stereo;
                ASSERT_NO_FATAL_FAILURE (start (session));
                ASSERT_TRUE (bothPlugInsRun()) << "on the stereo strip";
                auto* const instance = road.channelInstance (0, stereoStrip, 0);

                Okari::ChannelHandle strip (&road.tree, road.session, road.dispatcher.get(), &road.undoManager, 0, stereoStrip);
                road.undoManager.beginNewTransaction();
                ASSERT_TRUE (strip.setChannelType (0));
                ASSERT_EQ (engine.getSession()->mixers[0]->channels[stereoStrip]->channelType, Okari::ChannelConfig::Mono);
                EXPECT_EQ (road.channelInstance (0, stereoStrip, 0), instance) << "the plug-in carries on";
                break;
            }

            case Road::addedToAStereoStripMadeMonoWhileRunning:
            {
                auto session = fedSession (false);
                session.mixers[0]->channels[stereoStrip]->channelType = Okari::ChannelConfig::Stereo;
                session.mixers[0]->channels[monoStrip]->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_mono", monoPlugIn, 0));
                ASSERT_NO_FATAL_FAILURE (start (session));

                Okari::ChannelHandle strip (&road.tree, road.session, road.dispatcher.get(), &road.undoManager, 0, stereoStrip);
                road.undoManager.beginNewTransaction();
                ASSERT_TRUE (strip.setChannelType (0));
                ASSERT_TRUE (road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, *road.session, road.undoManager, 0, stereoStrip,
                                                                                      stereoPlugIn, true)));
                break;
            }
        }

        ASSERT_TRUE (bothPlugInsRun (stereoStrip, monoStrip));

        // The mono plug-in runs on the strip's one channel, not through an adapter.
        auto const* const mono = road.channelSlot (0, monoStrip, 0);
        ASSERT_NE (mono, nullptr);
        EXPECT_EQ (mono->processingChannels, 1);
        EXPECT_EQ (mono->adapterBuffer.getNumChannels(), 0);
    }

    INSTANTIATE_TEST_SUITE_P (Roads, MonoChannelInsertRoad,
                              ::testing::Values (Road::presentWhenTheDeviceOpened, Road::channelsCreatedWhileRunning,
                                                 Road::sessionOpenedWhileRunning, Road::deviceOpenedAgain,
                                                 Road::plugInsBroughtUpLater, Road::stereoStripMadeMonoWhileRunning,
                                                 Road::addedToAStereoStripMadeMonoWhileRunning),
                              [] (const ::testing::TestParamInfo<Road>& info)
                              {
                                  switch (info.param)
                                  {
                                      case Road::presentWhenTheDeviceOpened: return std::string ("PresentWhenTheDeviceOpened");
                                      case Road::channelsCreatedWhileRunning: return std::string ("ChannelsCreatedWhileRunning");
                                      case Road::sessionOpenedWhileRunning: return std::string ("SessionOpenedWhileRunning");
                                      case Road::deviceOpenedAgain: return std::string ("DeviceOpenedAgain");
                                      case Road::plugInsBroughtUpLater: return std::string ("PlugInsBroughtUpLater");
                                      case Road::stereoStripMadeMonoWhileRunning: return std::string ("StereoStripMadeMonoWhileRunning");
                                      case Road::addedToAStereoStripMadeMonoWhileRunning:
                                          return std::string ("AddedToAStereoStripMadeMonoWhileRunning");
                                  }

                                  return std::string ("Unknown");
                              });

    // A third-party limiter that runs on two channels only, added before the
    // fader of a mono channel on the running device, holds output 1 under
    // its ceiling of -30 dB.
    TEST_F (MonoChannelInserts, AStereoOnlyThirdPartyLimiterHoldsAMonoChannelToItsCeiling)
    {
        auto const limiter = copyOfInstalledLimiter();
        ASSERT_EQ (limiter.name, "ZaMaximX2");
        KnownWhileAlive known (limiter);

        ASSERT_NO_FATAL_FAILURE (start (fedSession (false)));
        ASSERT_TRUE (bothDry());

        ASSERT_TRUE (road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, *road.session, road.undoManager, 0,
                                                                              stereoPlugInChannel, limiter, true)));
        auto* const instance = road.channelInstance (0, stereoPlugInChannel, 0);
        ASSERT_NE (instance, nullptr);
        auto* const ceiling = outputCeiling (*instance);
        ASSERT_NE (ceiling, nullptr);
        ceiling->setValueNotifyingHost (ceiling->getValueForText ("-30"));
        ASSERT_NEAR (ceiling->getCurrentValueAsText().getFloatValue(), -30.0f, 0.1f) << ceiling->getCurrentValueAsText();

        // The limiter holds the sine, which peaks at -4.5 dB dry, under its
        // ceiling; it does not silence it.
        EXPECT_TRUE (outputsSettleIn ({ Range{ -45.0f, -30.0f + levelToleranceDb }, near (levelDb (monoPlugInChannel, 1.0f)) }));
    }

    // The limiter's ceiling set in its open editor after the preferences
    // switched to an interface that fails to open, which left the plug-in
    // released: a save stores the ceiling the editor shows, and the working
    // interface, opened again, plays at it.
    TEST_F (MonoChannelInserts, ALimiterCeilingSetWhileTheDeviceIsInErrorIsWhatASaveStores)
    {
        auto const limiter = copyOfInstalledLimiter();
        ASSERT_EQ (limiter.name, "ZaMaximX2");
        KnownWhileAlive known (limiter);

        ASSERT_NO_FATAL_FAILURE (start (fedSession (false)));
        ASSERT_TRUE (road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, *road.session, road.undoManager, 0,
                                                                              stereoPlugInChannel, limiter, true)));
        auto* const instance = road.channelInstance (0, stereoPlugInChannel, 0);
        ASSERT_NE (instance, nullptr);
        auto* const ceiling = outputCeiling (*instance);
        ASSERT_NE (ceiling, nullptr);
        ceiling->setValueNotifyingHost (ceiling->getValueForText ("-30"));
        auto const dry = near (levelDb (monoPlugInChannel, 1.0f));
        ASSERT_TRUE (outputsSettleIn ({ Range{ -45.0f, -30.0f + levelToleranceDb }, dry }));

        registerDriverName ("Broken Interface", "{0BADF00D-0000-0000-0000-000000000000}");
        ASSERT_FALSE (openDeviceOn (engine, "Broken Interface"));
        ASSERT_EQ (engine.getDeviceState(), DeviceManager::error);
        ceiling->setValueNotifyingHost (ceiling->getValueForText ("-12"));
        auto const shown = ceiling->getCurrentValueAsText();
        ASSERT_NEAR (shown.getFloatValue(), -12.0f, 0.1f) << shown;

        road.bridge->captureAllPluginStates();
        auto const file = juce::File (juce::String ((folder / "limited.okr").string()));
        SessionManager files;
        ASSERT_TRUE (files.saveSession (*road.session, file)) << files.lastError;
        auto const saved = files.loadSession (file);
        ASSERT_TRUE (saved.has_value()) << files.lastError;
        juce::String error;
        auto probe = readyPluginManager().createPluginInstance (limiter, 48000.0, 256, error);
        ASSERT_NE (probe, nullptr) << error;
        saved->mixers[0]->channels[stereoPlugInChannel]->preFaderInserts->getSlot (0)->restoreState (probe.get());
        EXPECT_EQ (outputCeiling (*probe)->getCurrentValueAsText(), shown);

        ASSERT_TRUE (openDevice());
        EXPECT_TRUE (outputsSettleIn ({ Range{ -27.0f, -12.0f + levelToleranceDb }, dry }));
    }

    /** Where the limiter goes: a channel's chain or the main bus's, before or after the fader. */
    struct LimiterPlace
    {
        const char* name;
        bool mainBus;
        bool pre;
    };

    void PrintTo (const LimiterPlace& place, std::ostream* out)
    {
        *out << place.name;
    }

    class LimiterAddUndoRedo : public MonoChannelInserts, public ::testing::WithParamInterface<LimiterPlace>
    {
    protected:
        juce::AudioPluginInstance* limiterInstance()
        {
            auto const place = GetParam();

            if (! place.mainBus)
                return road.channelInstance (0, stereoPlugInChannel, 0, place.pre);

            auto* processor = place.pre ? engine.getMainBusPreChain (0) : engine.getMainBusPostChain (0);
            auto* slot = processor != nullptr ? processor->getSlot (0) : nullptr;
            return slot != nullptr ? slot->instance.get() : nullptr;
        }
    };

    // The limiter added on the running device, its ceiling set to -30 dB in
    // its editor after the add: Undo takes it out and Redo gives it back as
    // the user left it, holding the output under that ceiling again.
    TEST_P (LimiterAddUndoRedo, RedoGivesTheLimiterBackWithTheCeilingTheUserSet)
    {
        auto const limiter = copyOfInstalledLimiter();
        ASSERT_EQ (limiter.name, "ZaMaximX2");
        KnownWhileAlive known (limiter);

        ASSERT_NO_FATAL_FAILURE (start (fedSession (false)));
        ASSERT_TRUE (bothDry());

        auto const place = GetParam();
        auto& session = *road.session;
        std::unique_ptr<Okari::UICommand> add;

        if (place.mainBus)
            add = std::make_unique<Okari::MainBusAddPluginCommand> (road.tree, session, road.undoManager, 0, limiter, place.pre);
        else
            add = std::make_unique<Okari::AddPluginCommand> (road.tree, session, road.undoManager, 0, stereoPlugInChannel, limiter, place.pre);

        ASSERT_TRUE (road.execute (std::move (add)));
        auto* instance = limiterInstance();
        ASSERT_NE (instance, nullptr);
        auto* ceiling = outputCeiling (*instance);
        ASSERT_NE (ceiling, nullptr);
        ASSERT_NEAR (ceiling->getValue(), ceiling->getDefaultValue(), 1.0e-6f) << ceiling->getCurrentValueAsText();
        ceiling->setValueNotifyingHost (ceiling->getValueForText ("-30"));

        // The sine peaks at -4.5 dB dry; the main bus limits both outputs.
        auto const limited = Range{ -45.0f, -30.0f + levelToleranceDb };
        auto const limitedOutputs = std::array<Range, 2>{ limited, place.mainBus ? limited : near (levelDb (monoPlugInChannel, 1.0f)) };
        ASSERT_TRUE (outputsSettleIn (limitedOutputs));

        // A chain's new slot list is taken in when the audio thread next
        // runs that chain, late in the block that took the edit in for a
        // main bus: two more blocks have run it.
        ASSERT_TRUE (road.undoManager.undo());
        ASSERT_NO_FATAL_FAILURE (blocksPass (2));
        ASSERT_EQ (limiterInstance(), nullptr);
        ASSERT_TRUE (bothDry());

        ASSERT_TRUE (road.undoManager.redo());
        ASSERT_NO_FATAL_FAILURE (blocksPass (2));
        instance = limiterInstance();
        ASSERT_NE (instance, nullptr);
        ceiling = outputCeiling (*instance);
        ASSERT_NE (ceiling, nullptr);
        EXPECT_NEAR (ceiling->getCurrentValueAsText().getFloatValue(), -30.0f, 0.1f) << ceiling->getCurrentValueAsText();
        EXPECT_TRUE (outputsSettleIn (limitedOutputs));
    }

    INSTANTIATE_TEST_SUITE_P (Places, LimiterAddUndoRedo,
                              ::testing::Values (LimiterPlace{ "ChannelPreFader", false, true }, LimiterPlace{ "ChannelPostFader", false, false },
                                                 LimiterPlace{ "MainBusPreFader", true, true }, LimiterPlace{ "MainBusPostFader", true, false }),
                              [] (const ::testing::TestParamInfo<LimiterPlace>& info)
                              { return std::string (info.param.name); });

    // An empty pre-fader processor takes its strip's new width while blocks
    // run, the count a full rebuild would give it, so a plug-in added after
    // the change is set up for the strip's channels: no adapter on a strip
    // made stereo.
    TEST_F (MonoChannelInserts, AnEmptyPreFaderProcessorFollowsItsStripsWidthWhileBlocksRun)
    {
        ASSERT_NO_FATAL_FAILURE (start (fedSession (false)));
        Okari::ChannelHandle strip (&road.tree, road.session, road.dispatcher.get(), &road.undoManager, 0, monoPlugInChannel);
        auto const handOversBefore = engine.getHandOverStats().count;

        for (auto const type : { Okari::ChannelConfig::Stereo, Okari::ChannelConfig::Mono, Okari::ChannelConfig::Stereo })
        {
            road.undoManager.beginNewTransaction();
            ASSERT_TRUE (strip.setChannelType (type));
            auto const& config = *engine.getSession()->mixers[0]->channels[monoPlugInChannel];
            ASSERT_EQ (config.channelType, type);
            auto* const processor = road.channelChain (0, monoPlugInChannel);
            ASSERT_NE (processor, nullptr);
            EXPECT_EQ (processor->getNumChannels(), preFaderChannels (config)) << "channel type " << type;
        }

        // Each change was handed over to the running blocks, none paused them.
        EXPECT_EQ (engine.getHandOverStats().count - handOversBefore, 3u);

        ASSERT_TRUE (road.execute (std::make_unique<Okari::AddPluginCommand> (road.tree, *road.session, road.undoManager, 0,
                                                                              monoPlugInChannel, stereoPlugIn, true)));
        auto const* const slot = road.channelSlot (0, monoPlugInChannel, 0);
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->processingChannels, 2);
        EXPECT_EQ (slot->adapterBuffer.getNumChannels(), 0);
    }
} // namespace

#include "plugins/TestPlugins.h"
#include "support/EditRoad.h"
#include "support/MixerFixtures.h"
#include "support/RouteBlocks.h"
#include "support/RouteFixtures.h"
#include "support/RunningDeviceFixture.h"

#include "commands/AutoSaveSource.h"
#include "commands/InsertTreeEdits.h"
#include "engine/MixingLaws.h"
#include "model/IpcChannelIds.h"
#include "model/PluginSlot.h"
#include "model/SessionIdentifiers.h"
#include "persistence/AutoSaveManager.h"
#include "persistence/SessionManager.h"
#include "plugins/PluginEditWatch.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

    /** Every insert kind with the gain plug-in in it, on the running
        simulated interface. */
    class EveryInsertOnTheInterface : public RunningDeviceFixture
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
            watches.clear();
            road.closeRoad();
            RunningDeviceFixture::TearDown();
        }

        void writeSettingsFor (Format format)
        {
            writeSettings (realTimeSettingsWith (8, 8, format.rate, format.block) + "input1 = " + restartSine
                           + "\ncapture = " + captureFolder().string() + "\n");
        }

        static std::string mixerId (std::size_t k) { return "mixer" + std::to_string (k); }

        /** With dryReferences, two mixers without plug-ins follow the six: a
            mono and a stereo channel taking input 1, their main buses on
            outputs 7 and 8, so each insert's output has its route without a
            plug-in beside it, sample for sample. Each slot starts from a
            stored state of storedGain; none below 0. */
        Okari::SessionConfig sessionWithEveryInsert (bool dryReferences = false, float storedGain = -1.0f) const
        {
            juce::MemoryBlock stored;

            if (storedGain >= 0.0f)
                stored = stateOfGain (storedGain);

            Okari::SessionConfig session;

            for (std::size_t k = 0; k < everyInsert.size(); ++k)
            {
                auto const insert = everyInsert[k];
                auto const id = mixerId (k);
                auto channel = makeChannel (id + "_ch", "Ch 1", onStereoChannel (insert));
                auto mixer = makeMixer (id, "Mixer " + std::to_string (k + 1), { channel });
                auto slot = std::make_shared<Okari::PluginSlot> ("slot_" + std::to_string (k), gainPlugIn, 0);
                slot->pluginState = stored;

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

            for (auto const stereo : { false, true })
            {
                if (! dryReferences)
                    break;

                auto const k = session.mixers.size();
                auto const id = mixerId (k);
                auto channel = makeChannel (id + "_ch", "Ch 1", stereo);
                session.mixers.push_back (makeMixer (id, "Dry " + std::to_string (k + 1), { channel }));
                addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, channel->id, 0);
                addRoute (session, Okari::MixerMainBus, id, 0, Okari::HardwareOutput, Okari::makeHwOutId ((int)k), 0);
            }

            return session;
        }

        /** The output beside mixer k's that carries its route without a plug-in. */
        static int dryReferenceOf (std::size_t k) { return onStereoChannel (everyInsert[k]) ? 7 : 6; }

        /** The state the gain plug-in stores at that gain, made by the plug-in
            itself: one block hands it the edit, as an editor's is handed over. */
        juce::MemoryBlock stateOfGain (float gain) const
        {
            juce::String error;
            auto probe = readyPluginManager().createPluginInstance (gainPlugIn, 48000.0, 256, error);
            juce::MemoryBlock state;

            if (probe == nullptr)
                return state;

            probe->getParameters()[0]->setValueNotifyingHost (gain);
            probe->prepareToPlay (48000.0, 1);
            juce::AudioBuffer<float> sample (2, 1);
            juce::MidiBuffer midi;
            sample.clear();
            probe->processBlock (sample, midi);
            probe->releaseResources();
            probe->getStateInformation (state);
            return state;
        }

        /** Sets the plug-in's gain as its editor does: a drag inside a
            gesture, or a wheel step without one. */
        static void editInItsEditor (juce::AudioPluginInstance& instance, float gain, bool inGesture = true)
        {
            auto& parameter = *instance.getParameters()[0];

            if (inGesture)
                parameter.beginChangeGesture();

            parameter.setValueNotifyingHost (gain);

            if (inGesture)
                parameter.endChangeGesture();
        }

        /** Reads every plug-in's edit watch, as its open editor window
            does, from now on. */
        void watchEveryPlugIn()
        {
            watches.clear();

            for (std::size_t k = 0; k < everyInsert.size(); ++k)
            {
                auto* processor = processorOf (k);
                auto* state = processor != nullptr ? processor->getSlot (0) : nullptr;

                if (state != nullptr && state->editWatch != nullptr)
                {
                    state->editWatch->takeEdit();
                    watches.push_back (state->editWatch);
                }
            }
        }

        /** The plug-ins the user edited since the last look. */
        int editedPlugIns()
        {
            int edited = 0;

            for (auto& watch : watches)
                edited += watch->takeEdit() ? 1 : 0;

            return edited;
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
        std::vector<std::shared_ptr<PluginEditWatch>> watches;
    };

    class DeviceRestartInserts : public EveryInsertOnTheInterface, public ::testing::WithParamInterface<Restart>
    {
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
        watchEveryPlugIn();

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            SCOPED_TRACE (nameOf (everyInsert[k]));
            auto* instance = instanceOf (k);
            ASSERT_NE (instance, nullptr);
            editInItsEditor (*instance, userGain);
            instances.push_back (instance);
        }

        ASSERT_TRUE (outputsSettleAtPluginGain (userGain));
        EXPECT_EQ (editedPlugIns(), (int)everyInsert.size());

        auto const format = restart (GetParam());
        ASSERT_FALSE (HasFailure());
        ASSERT_TRUE (pumpUntil ([&]
                                { return engine.getDeviceState() == DeviceManager::running; }));
        ASSERT_NO_FATAL_FAILURE (blocksPass (40));
        EXPECT_EQ (editedPlugIns(), 0) << "the restart counted as the user's edit";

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
        watches.clear();
        road.closeRoad();

        TestSignal sine;
        std::string error;
        ASSERT_TRUE (TestSignal::parse (restartSine, format.rate, sine, error)) << error;

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            SCOPED_TRACE (nameOf (everyInsert[k]));
            std::vector<float> output;
            ASSERT_TRUE (OutputCapture::read (captureFolder().string(), (int)k, output));
            auto const blocks = compareWithRoute (output, sine, format.block, countedSilentBlocksOf (engine));
            std::printf ("[ restart ] %s: gain %.4f (dry %.4f), first processed block %d, %d exact, %d missed, %zu silent as counted\n",
                         nameOf (everyInsert[k]), blocks.gain, dryGains[k], blocks.firstExact, blocks.exactBlocks, blocks.missedBlocks,
                         blocks.counted.size());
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

    /** Where the interface stands while the user edits the plug-ins and the
        console captures them. */
    enum class DeviceAt
    {
        running,                // blocks run: the audio thread hands each edit over
        runningSlotsBypassed,   // blocks run, every slot bypassed in the session: none runs a plug-in
        runningChainsBypassed,  // the same with every chain bypassed instead
        inError,                // the preferences switched to an interface that fails to open
        neverOpened,            // none opened since the engine started
        stoppedUnderTheConsole, // the device layer stopped the interface
        openingAnother          // a device worker has opened another interface; its answer waits
    };

    class CaptureInEveryDeviceState : public EveryInsertOnTheInterface, public ::testing::WithParamInterface<DeviceAt>
    {
    protected:
        /** The chain of the mixer that holds its plug-in at insert. */
        static std::shared_ptr<Okari::InsertChain> chainOf (const Okari::MixerConfig& mixer, Insert insert)
        {
            auto const& channel = *mixer.channels[0];

            switch (insert)
            {
                case Insert::monoChannelPre:
                case Insert::stereoChannelPre: return channel.preFaderInserts;
                case Insert::monoChannelPost:
                case Insert::stereoChannelPost: return channel.postFaderInserts;
                case Insert::mainBusPre: return mixer.mainBusPreChain;
                case Insert::mainBusPost: return mixer.mainBusPostChain;
            }

            return nullptr;
        }

        static bool onChannel (Insert insert) { return insert != Insert::mainBusPre && insert != Insert::mainBusPost; }

        static bool beforeTheFader (Insert insert)
        {
            return insert == Insert::monoChannelPre || insert == Insert::stereoChannelPre || insert == Insert::mainBusPre;
        }

        /** The state mixer k's channel node holds for its plug-in. */
        juce::MemoryBlock stateInChannelNode (std::size_t k)
        {
            auto const chain = Okari::getInsertChainTree (road.tree.getChannelTree (k, 0), beforeTheFader (everyInsert[k]));
            juce::MemoryBlock state;
            auto const slotId = chainOf (*engine.getSession()->mixers[k], everyInsert[k])->getSlot (0)->slotId;
            state.fromBase64Encoding (Okari::findSlotChild (chain, juce::String (slotId))[Okari::IDs::pluginState].toString());
            return state;
        }

        /** The gain a stored state gives a fresh plug-in; -1 for none. */
        float gainIn (const juce::MemoryBlock& state) const
        {
            juce::String error;
            auto probe = readyPluginManager().createPluginInstance (gainPlugIn, 48000.0, 256, error);

            if (probe == nullptr || state.isEmpty())
                return -1.0f;

            probe->setStateInformation (state.getData(), (int)state.getSize());
            return probe->getParameters()[0]->getValue();
        }

        static bool bypassed (DeviceAt where) { return where == DeviceAt::runningSlotsBypassed || where == DeviceAt::runningChainsBypassed; }

        /** Bypasses, or takes the bypass off, mixer k's slot or chain as where says. */
        void setBypass (const Okari::SessionConfig& session, DeviceAt where, bool bypass) const
        {
            for (std::size_t k = 0; k < everyInsert.size(); ++k)
            {
                auto const chain = chainOf (*session.mixers[k], everyInsert[k]);

                if (where == DeviceAt::runningChainsBypassed)
                    chain->setBypassed (bypass);
                else
                    chain->getSlot (0)->setBypassed (bypass);
            }
        }

        /** A slot's wet share one block later, fading in as its processor steps it. */
        static float fadedIn (float wet)
        {
            if (std::abs (wet - 1.0f) > InsertChainProcessor::crossfadeSnap)
            {
                wet += (1.0f - wet) * InsertChainProcessor::crossfadeRate;

                if (std::abs (wet - 1.0f) < InsertChainProcessor::crossfadeSnap)
                    wet = 1.0f;
            }

            return wet;
        }

        /** Blocks a slot takes to fade in from bypassed. */
        static int crossfadeBlocks()
        {
            auto blocks = 0;

            for (auto wet = 0.0f; wet < 1.0f; wet = fadedIn (wet))
                ++blocks;

            return blocks;
        }

        /** Output k against its route without a plug-in: bit for bit that route
            until the bypass came off, then the plug-in at gain coming in, along
            the slot's crossfade or at once (a chain), and staying. Blocks the
            reference leaves silent (the stream's start and end, a block the
            console missed) tell nothing and are passed over. */
        ::testing::AssertionResult playsDryThenComesIn (std::size_t k, float gain, bool crossfade, int block)
        {
            std::vector<float> output, reference;

            if (! OutputCapture::read (captureFolder().string(), (int)k, output)
                || ! OutputCapture::read (captureFolder().string(), dryReferenceOf (k), reference))
                return ::testing::AssertionFailure() << "no capture of output " << k + 1 << " or its reference";

            auto const blocks = (int)(std::min (output.size(), reference.size()) / (std::size_t)block);
            auto dryBlocks = 0, fadingBlocks = 0, editBlocks = 0;
            auto wet = 0.0f;

            for (auto b = 0; b < blocks; ++b)
            {
                auto const* out = output.data() + (std::size_t)b * (std::size_t)block;
                auto const* dry = reference.data() + (std::size_t)b * (std::size_t)block;

                if (std::all_of (dry, dry + block, [] (float x)
                                 { return x == 0.0f; }))
                    continue;

                if (fadingBlocks == 0 && editBlocks == 0 && std::equal (out, out + block, dry))
                {
                    ++dryBlocks;
                    continue;
                }

                wet = crossfade ? fadedIn (wet) : 1.0f;

                for (auto i = 0; i < block; ++i)
                    if (auto const expected = dry[i] * (1.0f - wet) + dry[i] * gain * wet; std::abs (out[i] - expected) > 1.0e-6f)
                        return ::testing::AssertionFailure() << "block " << b << ", sample " << i << ": " << out[i] << " where the slot at wet "
                                                             << wet << " gives " << expected << " (after " << dryBlocks << " dry blocks and "
                                                             << fadingBlocks << " fading)";

                ++(wet < 1.0f ? fadingBlocks : editBlocks);
            }

            std::printf ("[ bypass  ] %s: %d blocks dry, %d fading in, %d at the edit\n", nameOf (everyInsert[k]), dryBlocks, fadingBlocks, editBlocks);

            if (dryBlocks < 20 || fadingBlocks != (crossfade ? crossfadeBlocks() - 1 : 0) || editBlocks < 20)
                return ::testing::AssertionFailure() << dryBlocks << " blocks dry, " << fadingBlocks << " fading in, " << editBlocks << " at the edit";

            return ::testing::AssertionSuccess();
        }

        void bringTheDeviceTo (DeviceAt where)
        {
            switch (where)
            {
                case DeviceAt::running:
                case DeviceAt::runningSlotsBypassed:
                case DeviceAt::runningChainsBypassed:
                case DeviceAt::neverOpened: return;

                case DeviceAt::inError:
                    registerDriverName ("Broken Interface", "{0BADF00D-0000-0000-0000-000000000000}");
                    ASSERT_FALSE (openDevice ("Broken Interface", 256));
                    ASSERT_EQ (engine.getDeviceState(), DeviceManager::error);
                    return;

                case DeviceAt::stoppedUnderTheConsole:
                    engine.getDeviceManager().getAudioDeviceManager()->closeAudioDevice();
                    return;

                case DeviceAt::openingAnother:
                {
                    auto const other = std::string (interfaceName) + " (second)";
                    registerAlias (other);
                    engine.openDeviceAsync (other, 256, [this] (bool ok, const juce::String&)
                                            {
                                                anotherAnswered = true;
                                                anotherOpened = ok; });

                    // The worker reports this once the interface streams under
                    // it; the answer is a message, and no message runs here.
                    for (int waited = 0; waited < 10000 && engine.getDeviceStatusMessage() != "Device manager initialized successfully"; ++waited)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));

                    ASSERT_EQ (engine.getDeviceStatusMessage(), "Device manager initialized successfully");
                    ASSERT_FALSE (anotherAnswered);
                    return;
                }
            }
        }

        /** The road by which the device mixes blocks again. */
        void runTheDeviceAgain (DeviceAt where)
        {
            switch (where)
            {
                case DeviceAt::running: return;

                // The plug-ins play: the edit is heard.
                case DeviceAt::runningSlotsBypassed:
                case DeviceAt::runningChainsBypassed: setBypass (*engine.getSession(), where, false); return;

                case DeviceAt::inError:
                case DeviceAt::neverOpened: ASSERT_TRUE (openDevice (interfaceName, 256)); return;

                case DeviceAt::stoppedUnderTheConsole:
                    engine.getDeviceManager().getAudioDeviceManager()->restartLastAudioDevice();
                    return;

                case DeviceAt::openingAnother:
                    ASSERT_TRUE (pumpUntil ([this]
                                            { return anotherAnswered; }));
                    ASSERT_TRUE (anotherOpened);
                    return;
            }
        }

        EditsOnlyInBlocks editsOnlyInBlocks; // set before any plug-in is made
        bool anotherAnswered = false;
        bool anotherOpened = false;
    };

    // The user edits every plug-in in its editor and the console captures
    // them (a channel's delete, move or duplicate, then a save), whatever
    // the interface is doing: what is stored is what the editor shows. A
    // plug-in the device left released is released again afterwards, and
    // the device's next start runs it at the edit. A bypassed plug-in, which
    // no block runs, gets its edits without being heard: its output is the
    // route without it, bit for bit, until the bypass comes off, and then
    // the plug-in comes in at the edit as a bypass always does.
    TEST_P (CaptureInEveryDeviceState, WhatIsStoredIsWhatTheEditorShows)
    {
        auto const preparedBefore = preparedGainInstances();
        auto const where = GetParam();
        auto session = sessionWithEveryInsert (bypassed (where));

        if (bypassed (where))
            setBypass (session, where, true);

        ASSERT_TRUE (engine.initialize (session));
        road.wireRoad (pluginHooks);

        // What the plug-ins' gain does to the outputs while blocks run.
        auto const heard = [&] (float gain)
        { return bypassed (where) ? 1.0f : gain; };

        if (where != DeviceAt::neverOpened)
        {
            ASSERT_TRUE (openDevice (interfaceName, 256));
            ASSERT_TRUE (outputsSettleAtPluginGain (heard (gainPluginDefaultGain)));
        }

        // Plug-ins come up in a session opened with no device as well.
        if (where == DeviceAt::neverOpened)
        {
            engine.updateRuntimeState();
            road.bridge->recreateSessionPlugins();
        }

        ASSERT_NO_FATAL_FAILURE (bringTheDeviceTo (where));
        auto const mixes = where == DeviceAt::running || bypassed (where);
        auto const plugIns = (int)everyInsert.size();
        EXPECT_EQ (preparedGainInstances() - preparedBefore, mixes ? plugIns : 0);
        watchEveryPlugIn();

        struct Round
        {
            float gain;
            bool save;
            bool inGesture;
        };

        for (auto const round : { Round{ 0.25f, false, true }, Round{ 0.75f, true, false } })
        {
            SCOPED_TRACE (round.save ? "save" : "channel capture");

            for (std::size_t k = 0; k < everyInsert.size(); ++k)
            {
                auto* instance = instanceOf (k);
                ASSERT_NE (instance, nullptr);
                editInItsEditor (*instance, round.gain, round.inGesture);
                ASSERT_EQ (instance->getParameters()[0]->getValue(), round.gain); // what the editor shows
            }

            EXPECT_EQ (editedPlugIns(), plugIns);

            if (mixes)
            {
                ASSERT_TRUE (outputsSettleAtPluginGain (heard (round.gain)));
            }

            if (! round.save)
            {
                for (std::size_t k = 0; k < everyInsert.size(); ++k)
                    if (onChannel (everyInsert[k]))
                        road.bridge->captureChannelPluginStates (k, 0);
            }
            else
            {
                road.bridge->captureAllPluginStates();
            }

            std::optional<Okari::SessionConfig> saved;

            if (round.save)
            {
                auto const file = juce::File (juce::String ((folder / "edited.okr").string()));
                SessionManager files;
                ASSERT_TRUE (files.saveSession (*engine.getSession(), file)) << files.lastError;
                saved = files.loadSession (file);
                ASSERT_TRUE (saved.has_value()) << files.lastError;
            }

            for (std::size_t k = 0; k < everyInsert.size(); ++k)
            {
                SCOPED_TRACE (nameOf (everyInsert[k]));

                if (round.save)
                {
                    EXPECT_EQ (gainIn (chainOf (*saved->mixers[k], everyInsert[k])->getSlot (0)->pluginState), round.gain);
                }
                else if (onChannel (everyInsert[k]))
                {
                    EXPECT_EQ (gainIn (stateInChannelNode (k)), round.gain);
                }

                auto const* state = processorOf (k)->getSlot (0);
                ASSERT_NE (state, nullptr);
                EXPECT_EQ (state->prepared, mixes);
            }

            EXPECT_EQ (preparedGainInstances() - preparedBefore, mixes ? plugIns : 0) << "a released plug-in was left prepared";
            EXPECT_EQ (editedPlugIns(), 0) << "the capture counted as the user's edit";
        }

        // Blocks after the last hand-over, still without the plug-ins.
        if (bypassed (where))
        {
            ASSERT_NO_FATAL_FAILURE (blocksPass (20));
        }

        ASSERT_NO_FATAL_FAILURE (runTheDeviceAgain (where));
        ASSERT_TRUE (pumpUntil ([&]
                                { return engine.getDeviceState() == DeviceManager::running; }));
        EXPECT_TRUE (outputsSettleAtPluginGain (0.75f));
        EXPECT_EQ (preparedGainInstances() - preparedBefore, plugIns);
        EXPECT_EQ (editedPlugIns(), 0) << "the device's start counted as the user's edit";

        if (! bypassed (where))
            return;

        // The whole fade, and blocks at the edit after it; stopping the
        // interface completes the captures.
        auto const crossfade = where == DeviceAt::runningSlotsBypassed;
        ASSERT_NO_FATAL_FAILURE (blocksPass ((std::uint64_t)crossfadeBlocks() + 40));
        watches.clear();
        road.closeRoad();

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
            EXPECT_TRUE (playsDryThenComesIn (k, 0.75f, crossfade, 256)) << nameOf (everyInsert[k]);
    }

    /** The session tree a session file holds, less the moment it was written. */
    juce::ValueTree storedSessionTree (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return {};

        auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        tree.removeProperty (Okari::IDs::timestamp, nullptr);
        return tree;
    }

    // A session opened from its file, each plug-in at the gain it was saved
    // with, then every plug-in edited in its editor: the auto-save file
    // holds what a save at that moment stores (the editors' values, the
    // active mixer), whatever the interface is doing, bypassed plug-ins too,
    // and leaves the session's file, path, modified mark and undo history as
    // they were.
    TEST_P (CaptureInEveryDeviceState, AnAutoSaveHoldsWhatASaveStores)
    {
        constexpr float savedGain = 0.6f;
        constexpr float editedGain = 0.25f;
        constexpr std::size_t activeMixer = 3;
        auto const where = GetParam();
        auto session = sessionWithEveryInsert (false, savedGain);

        if (bypassed (where))
            setBypass (session, where, true);

        ASSERT_TRUE (engine.initialize (session));
        auto const showFile = juce::File (juce::String ((folder / "Show.okr").string()));
        SessionManager files;
        ASSERT_TRUE (files.saveSession (*engine.getSession(), showFile)) << files.lastError;
        engine.getSession()->filePath = showFile.getFullPathName().toStdString();
        road.wireRoad (pluginHooks);

        if (where == DeviceAt::neverOpened)
        {
            engine.updateRuntimeState();
            road.bridge->recreateSessionPlugins();
        }
        else
        {
            ASSERT_TRUE (openDevice (interfaceName, 256));
            ASSERT_TRUE (outputsSettleAtPluginGain (bypassed (where) ? 1.0f : savedGain));
        }

        ASSERT_NO_FATAL_FAILURE (bringTheDeviceTo (where));
        road.bridge->setActiveMixerIndex (activeMixer);

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            auto* instance = instanceOf (k);
            ASSERT_NE (instance, nullptr);
            editInItsEditor (*instance, editedGain);
        }

        // Blocks that run the plug-ins hand the edits over.
        if (where == DeviceAt::running)
        {
            ASSERT_TRUE (outputsSettleAtPluginGain (editedGain));
        }

        auto const showBytes = storedSessionTree (showFile);
        auto const wasModified = road.bridge->isSessionModified();
        auto const couldUndo = road.undoManager.canUndo();

        Okari::AutoSaveManager saver (&files, Okari::makeAutoSaveSource (*road.bridge));
        saver.clock = []
        { return juce::Time (2025, 0, 31, 14, 25, 9, 0, true); };
        saver.performAutoSave();
        auto const autoSaved = showFile.getSiblingFile ("Show_autosave_20250131_142509.okr");
        ASSERT_TRUE (autoSaved.existsAsFile());

        EXPECT_TRUE (storedSessionTree (showFile).isEquivalentTo (showBytes)) << "the session's own file was written";
        EXPECT_EQ (engine.getSession()->filePath, showFile.getFullPathName().toStdString());
        EXPECT_EQ (road.bridge->isSessionModified(), wasModified);
        EXPECT_EQ (road.undoManager.canUndo(), couldUndo);

        // What Save stores at the same moment.
        auto const savedAs = showFile.getSiblingFile ("Saved.okr");
        auto* current = road.bridge->prepareSessionForSave();
        ASSERT_NE (current, nullptr);
        ASSERT_TRUE (files.saveSession (*current, savedAs)) << files.lastError;
        EXPECT_TRUE (storedSessionTree (autoSaved).isEquivalentTo (storedSessionTree (savedAs))) << "the auto-save differs from a save";

        auto const recovered = files.loadSession (autoSaved);
        ASSERT_TRUE (recovered.has_value()) << files.lastError;
        EXPECT_EQ (recovered->activeMixerIndex, activeMixer);

        for (std::size_t k = 0; k < everyInsert.size(); ++k)
        {
            SCOPED_TRACE (nameOf (everyInsert[k]));
            EXPECT_EQ (gainIn (chainOf (*recovered->mixers[k], everyInsert[k])->getSlot (0)->pluginState), editedGain);
        }
    }

    INSTANTIATE_TEST_SUITE_P (States, CaptureInEveryDeviceState,
                              ::testing::Values (DeviceAt::running, DeviceAt::runningSlotsBypassed, DeviceAt::runningChainsBypassed,
                                                 DeviceAt::inError, DeviceAt::neverOpened,
                                                 DeviceAt::stoppedUnderTheConsole, DeviceAt::openingAnother),
                              [] (const ::testing::TestParamInfo<DeviceAt>& info)
                              {
                                  switch (info.param)
                                  {
                                      case DeviceAt::running: return std::string ("Running");
                                      case DeviceAt::runningSlotsBypassed: return std::string ("RunningWithEverySlotBypassed");
                                      case DeviceAt::runningChainsBypassed: return std::string ("RunningWithEveryChainBypassed");
                                      case DeviceAt::inError: return std::string ("InError");
                                      case DeviceAt::neverOpened: return std::string ("NeverOpened");
                                      case DeviceAt::stoppedUnderTheConsole: return std::string ("StoppedUnderTheConsole");
                                      case DeviceAt::openingAnother: return std::string ("OpeningAnother");
                                  }

                                  return std::string ("Unknown");
                              });
} // namespace

#include "EngineTestRig.h"
#include "FakePluginSlots.h"
#include "support/AsyncLogCapture.h"

#include "engine/MixingLaws.h"
#include "ipc/BlockSignal.h"
#include "model/DefaultSession.h"
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "plugins/FakePlugin.h"
#include "support/CallbackRig.h"
#include "support/FadeShape.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#if defined(__SSE__) || defined(_M_X64)
# include <xmmintrin.h>
#endif

using OkariTest::addRoute;
using OkariTest::CallbackRig;
using OkariTest::CallbackSessionShape;
using OkariTest::makeCallbackSession;

namespace
{
    using EngineTest::makeChannel;
    using EngineTest::rampFrames;

    /** Mixers of one mono channel each ("m<i>_ch"), all fed by hardware input 1. */
    Okari::SessionConfig oneChannelMixers (int count)
    {
        Okari::SessionConfig session;

        for (int m = 0; m < count; ++m)
        {
            auto const id = "m" + std::to_string (m);
            auto mixer = std::make_shared<Okari::MixerConfig> (id, id);
            mixer->addChannel (makeChannel (id + "_ch", 0));
            session.mixers.push_back (mixer);
            addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, id + "_ch", 0);
        }

        return session;
    }

    void fill (std::vector<float>& buffer, float value)
    {
        std::fill (buffer.begin(), buffer.end(), value);
    }

    bool isSilent (const float* buffer, int numSamples)
    {
        return std::all_of (buffer, buffer + numSamples, [] (float sample)
                            { return sample == 0.0f; });
    }

    struct RingBlock
    {
        int ring;
        const std::vector<float>& samples;
    };

    /** The driver's part of one switch: a block into each DAW Return ring it
        writes, then the switch counted. */
    void returnFromDaw (IPCSharedMemory& block, std::initializer_list<RingBlock> blocks)
    {
        for (auto const& b : blocks)
            ASSERT_TRUE (block.outputRings[b.ring].write (b.samples.data(), static_cast<int> (b.samples.size())));

        block.incrementDriverCallbackCount();
    }

    /** A plug-in that runs a hook while it processes, to act in the middle of a block. */
    class HookPlugin : public OkariTest::FakePlugin
    {
    public:
        HookPlugin()
            : OkariTest::FakePlugin (1.0f)
        {
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            OkariTest::FakePlugin::processBlock (buffer, midi);

            if (onProcess)
                onProcess();
        }

        std::function<void()> onProcess;
    };
} // namespace

//==============================================================================
TEST (AudioCallbackProcessor, DefaultSessionCarriesDawReturnsThroughChannelOneToHardwareOutputs)
{
    auto session = Okari::createDefaultSession();
    auto& mixer = *session.mixers[0];
    auto& channelOne = *mixer.channels[0];
    ASSERT_EQ (channelOne.name, "Ch 1");
    channelOne.gainDb = -6.0f;
    channelOne.pan = 0.0f;
    mixer.mainBusGainDb = -3.0f;

    constexpr int block = 256;
    CallbackRig rig (session, block);
    ASSERT_TRUE (rig.ipcReady);
    ASSERT_NE (rig.driverView, nullptr);

    std::vector<float> left (block), right (block);

    for (int j = 0; j < block; ++j)
    {
        left[(std::size_t)j] = 0.5f * std::sin (0.01f * (float)j);
        right[(std::size_t)j] = -0.25f + 0.001f * (float)j;
    }

    // Until the 20 ms ramps of channel and bus gain have settled.
    for (int done = 0; done < rampFrames + block; done += block)
    {
        returnFromDaw (*rig.driverView, { { 0, left }, { 1, right } });
        rig.run (block);
    }

    auto const sequenceBefore = rig.driverView->blockSequence.load();
    for (auto& output : rig.outputStorage)
        fill (output, 9.0f);

    returnFromDaw (*rig.driverView, { { 0, left }, { 1, right } });
    rig.run (block);

    auto const scale = MixingLaws::decibelsToGain (-6.0f) * MixingLaws::decibelsToGain (-3.0f);

    for (int j = 0; j < block; ++j)
    {
        ASSERT_FLOAT_EQ (rig.outputs[0][j], left[(std::size_t)j] * scale) << j;
        ASSERT_FLOAT_EQ (rig.outputs[1][j], right[(std::size_t)j] * scale) << j;
    }

    for (int k = 2; k < CallbackRig::numHardwareChannels; ++k)
        EXPECT_TRUE (isSilent (rig.outputs[(std::size_t)k], block)) << k;

    EXPECT_EQ (rig.driverView->blockSequence.load(), sequenceBefore + 1);
    EXPECT_EQ (rig.state().errorCount.load(), 0);
    EXPECT_EQ (rig.runtime.getObservedGeneration(), rig.runtime.getPublishedSnapshot()->generation);

    // The DAW Return meters and the hardware output meters saw the block.
    auto const leftPeak = std::abs (*std::max_element (left.begin(), left.end(), [] (float x, float y)
                                                       { return std::abs (x) < std::abs (y); }));
    EXPECT_FLOAT_EQ (rig.state().dawMeters.outputMeters[0]->peakDb.load(), MeterState::toDb (leftPeak));
    EXPECT_FLOAT_EQ (rig.state().dawMeters.outputMeters[0]->rmsDb.load(), MeterState::toDb (leftPeak));
    EXPECT_GT (rig.state().hardwareMeters.outputMeters[0]->peakDb.load(), -100.0f);
    EXPECT_EQ (rig.state().hardwareMeters.outputMeters[2]->peakDb.load(), -100.0f);
}

// A paused engine mixes nothing but still clocks the DAW road, so a
// streaming DAW's timeline stays on the device's clock: the block is
// published with silence to the DAW, its return block is read and dropped,
// and the callback counts as one the console could not deliver.
TEST (AudioCallbackProcessor, DeviceNotRunningGivesSilenceAndOnlyAPauseClocksTheDaw)
{
    auto session = Okari::createDefaultSession();
    constexpr int block = 128;
    CallbackRig rig (session, block);
    std::vector<float> signal (block, 0.5f);

    fill (rig.inputStorage[0], 0.5f);
    rig.run (block);
    // A rebuild moves the generation ahead of what the callback last reported.
    rig.runtime.updateRuntimeState (block, 48000.0, true);
    rig.processor.preallocateBuffers (block);

    auto const observed = rig.runtime.getObservedGeneration();
    ASSERT_NE (observed, rig.runtime.getGeneration());
    auto const inputLevel = rig.state().hardwareMeters.inputMeters[0]->peakDb.load();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::uint64_t clocked; // blocks the DAW road moves
    };

    const Case cases[] = {
        { "paused", [&]
          { EXPECT_EQ (rig.devices.pauseAudio(), DeviceManager::running); }, 1 },
        { "idle device manager", [&]
          {
              static DeviceManager idle;
              rig.processor.shutdown();
              rig.processor.initialize (&idle, &rig.runtime, &rig.ipc, &rig.pool);
          }, 0 },
        { "processor never initialised", [&]
          { rig.processor.shutdown(); }, 0 },
    };

    fill (rig.inputStorage[0], 0.25f);

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange();

        for (auto& output : rig.outputStorage)
            fill (output, 7.0f);

        returnFromDaw (*rig.driverView, { { 0, signal } });
        auto const sequence = rig.driverView->blockSequence.load();
        auto const heartbeat = rig.driverView->consoleHeartbeat.load();
        auto const sendWritten = rig.driverView->inputRings[0].writePosition.load();
        auto const returnRead = rig.driverView->outputRings[0].readPosition.load();
        auto const paused = rig.processor.getDropoutCounts().pausedCallbacks.load();

        rig.run (block);

        for (auto* output : rig.outputs)
            EXPECT_TRUE (isSilent (output, block));

        EXPECT_EQ (rig.runtime.getObservedGeneration(), observed);
        EXPECT_EQ (rig.driverView->blockSequence.load(), sequence + c.clocked);
        EXPECT_EQ (rig.driverView->consoleHeartbeat.load(), heartbeat + c.clocked);
        EXPECT_EQ (rig.driverView->inputRings[0].writePosition.load(), sendWritten + c.clocked * block);
        EXPECT_EQ (rig.driverView->outputRings[0].readPosition.load(), returnRead + c.clocked * block);
        EXPECT_EQ (rig.processor.getDropoutCounts().pausedCallbacks.load(), paused + c.clocked);
        EXPECT_EQ (rig.state().hardwareMeters.inputMeters[0]->peakDb.load(), inputLevel);
        EXPECT_FALSE (rig.state().isProcessing.load());

        // What the DAW gets for a paused block is silence.
        if (c.clocked > 0)
        {
            std::vector<float> sent (block, 1.0f);
            auto& ring = rig.driverView->inputRings[0];
            ring.readPosition.store (sendWritten);
            EXPECT_TRUE (ring.readForDriver (sent.data(), block));
            EXPECT_TRUE (isSilent (sent.data(), block));
        }
    }
}

// A callback that takes longer than its period counts as one block the console
// could not deliver whole. A period of a picosecond makes any callback late.
TEST (AudioCallbackProcessor, ACallbackLongerThanItsPeriodIsCountedOnce)
{
    auto session = Okari::createDefaultSession();
    constexpr int block = 64;
    CallbackRig rig (session, block);

    rig.run (block);
    auto const before = rig.processor.getDropoutCounts().overrunCallbacks.load();

    rig.device.sampleRate = 1.0e12 / block;
    rig.processor.audioDeviceAboutToStart (&rig.device);
    rig.run (block);
    EXPECT_EQ (rig.processor.getDropoutCounts().overrunCallbacks.load(), before + 1);
    EXPECT_EQ (rig.processor.getDropoutCounts().pausedCallbacks.load(), 0u);
}

TEST (AudioCallbackProcessor, ABlockThatMeetsAPauseLeavesTheHardwareBuffersAlone)
{
    // A pause may land between the block's first look at the device state and
    // its processing flag; such a block must leave without writing anything a
    // paused rebuild or a device stop may be changing at that moment.
    auto session = Okari::createDefaultSession();
    constexpr int block = 32;
    CallbackRig rig (session, block);
    auto& deviceState = rig.devices.getStateAtomic();
    std::atomic<bool> stop{ false };

    std::thread pauser ([&]
                        {
                            while (! stop.load())
                            {
                                deviceState.store (DeviceManager::closingOrPaused);
                                deviceState.store (DeviceManager::running);
                            } });

    constexpr std::uint64_t notObserved = 0xdead;
    int leftEarly = 0;
    int wroteWhileLeaving = 0;
    auto const start = std::chrono::steady_clock::now();
    auto const span = start + std::chrono::seconds (2);
    auto const giveUp = start + std::chrono::seconds (60);

    // Up to 50,000 blocks in two seconds, and on until the pauser, which a
    // loaded machine may keep from running, has met one of them.
    for (int i = 0;; ++i)
    {
        auto const now = std::chrono::steady_clock::now();

        if (now > giveUp || (leftEarly > 0 && (i >= 50000 || now > span)))
            break;

        rig.state().hardwareMeters.inputBuffers = nullptr;
        rig.state().hardwareMeters.outputBuffers = nullptr;
        rig.runtime.setObservedGeneration (notObserved);
        rig.run (block);

        if (rig.runtime.getObservedGeneration() == notObserved)
        {
            ++leftEarly;

            if (rig.state().hardwareMeters.inputBuffers != nullptr || rig.state().hardwareMeters.outputBuffers != nullptr)
                ++wroteWhileLeaving;
        }
    }

    stop = true;
    pauser.join();
    deviceState.store (DeviceManager::running);

    EXPECT_GT (leftEarly, 0);
    EXPECT_EQ (wroteWhileLeaving, 0);
}

TEST (AudioCallbackProcessor, GenerationChangeDuringABlockSilencesItAndDoesNotAnnounceIt)
{
    auto session = Okari::createDefaultSession();
    auto chain = std::make_shared<Okari::InsertChain> ("chain_pre", Okari::InsertChain::PreFader);
    session.mixers[0]->channels[0]->preFaderInserts = chain;
    constexpr int block = 256;
    CallbackRig rig (session, block);

    chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_0", 0));
    auto plugin = std::make_unique<HookPlugin>();
    auto* hook = plugin.get();
    auto* processor = rig.runtime.getChannelPreFaderChain (0, 0);
    ASSERT_NE (processor, nullptr);
    processor->addSlotWithInstance (chain, std::move (plugin));
    processor->prepare (48000.0, block, 2);

    std::vector<float> signal (block, 0.5f);

    for (int i = 0; i < 6; ++i)
    {
        returnFromDaw (*rig.driverView, { { 0, signal } });
        rig.run (block);
    }

    ASSERT_FALSE (isSilent (rig.outputs[0], block));
    auto const sequence = rig.driverView->blockSequence.load();
    auto const generation = rig.runtime.getGeneration();
    auto const sendWritten = rig.driverView->inputRings[0].writePosition.load();

    // The engine replaces the session while the block is being mixed.
    auto copy = std::make_unique<Okari::SessionConfig> (*rig.runtime.getSession());
    hook->onProcess = [&rig, &copy]
    {
        if (copy != nullptr)
            rig.runtime.setSession (std::move (copy));
    };

    returnFromDaw (*rig.driverView, { { 0, signal } });
    rig.run (block);

    ASSERT_EQ (rig.runtime.getGeneration(), generation + 1);

    for (auto* output : rig.outputs)
        EXPECT_TRUE (isSilent (output, block));

    EXPECT_EQ (rig.driverView->blockSequence.load(), sequence);
    EXPECT_EQ (rig.runtime.getObservedGeneration(), generation);
    EXPECT_FALSE (rig.state().isProcessing.load());
    // The DAW Sends were already written when the change was seen.
    EXPECT_EQ (rig.driverView->inputRings[0].writePosition.load(), sendWritten + block);

    // Every bus buffer went back to the pool.
    std::vector<float*> taken;

    for (int i = 0; i < rig.pool.getNumStereoBuffers(); ++i)
        taken.push_back (rig.pool.acquireStereo());

    EXPECT_TRUE (std::none_of (taken.begin(), taken.end(), [] (float* buffer)
                               { return buffer == nullptr; }));

    for (auto* buffer : taken)
        rig.pool.release (buffer);
}

TEST (AudioCallbackProcessor, BlockLongerThanPreparedIsSilentWithoutMixing)
{
    auto session = oneChannelMixers (1);
    addRoute (session, Okari::MixerMainBus, "m0", 0, Okari::HardwareOutput, "hw_out_0", 0);

    struct Case
    {
        int deviceBlock, poolBlock, runBlock;
        bool mixes;
    };

    // The pool is made for the session's block size; the device's own block
    // decides what is prepared.
    const Case cases[] = {
        { 256, 512, 512, false },
        { 512, 512, 1024, false },
        { 1024, 512, 1024, true },
        { 64, 512, 64, true },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE ("device " + std::to_string (c.deviceBlock) + ", block " + std::to_string (c.runBlock));
        CallbackRig rig (session, c.deviceBlock, c.poolBlock);
        EXPECT_EQ (rig.pool.getBlockSize(), c.deviceBlock);
        fill (rig.inputStorage[0], 0.5f);

        for (int done = 0; done < 2 * rampFrames; done += c.deviceBlock)
            rig.run (c.deviceBlock);

        auto const sequence = rig.driverView->blockSequence.load();
        for (auto& output : rig.outputStorage)
            fill (output, 3.0f);

        rig.run (c.runBlock);

        EXPECT_EQ (! isSilent (rig.outputs[0], c.runBlock), c.mixes);
        EXPECT_EQ (rig.outputs[0][c.runBlock - 1] != 0.0f, c.mixes);
        EXPECT_TRUE (isSilent (rig.outputs[1], c.runBlock));
        EXPECT_EQ (rig.driverView->blockSequence.load(), sequence + (c.mixes ? 1 : 0));
        EXPECT_EQ (rig.runtime.getObservedGeneration(), rig.runtime.getGeneration());
        EXPECT_FALSE (rig.state().isProcessing.load());
    }
}

// The engine gives the pool a stereo buffer per mixer; one left short of
// them still mixes every mixer it can and counts each one it cannot.
TEST (AudioCallbackProcessor, APoolShortOfBuffersLosesTheLastMixerInOrderOncePerBlock)
{
    auto session = oneChannelMixers (17);
    addRoute (session, Okari::MixerMainBus, "m0", 0, Okari::HardwareOutput, "hw_out_0", 0);
    addRoute (session, Okari::MixerMainBus, "m16", 0, Okari::HardwareOutput, "hw_out_1", 0);
    CallbackRig rig (session, 256);
    rig.pool.initialize (256);
    ASSERT_EQ (rig.pool.getNumStereoBuffers(), 16);
    fill (rig.inputStorage[0], 0.5f);

    // Independent mixers run in descending order, so mixer 0 comes last.
    ASSERT_EQ (rig.state().mixerOrder.front(), 16u);
    ASSERT_EQ (rig.state().mixerOrder.back(), 0u);

    for (int i = 1; i <= 8; ++i)
    {
        rig.run (256);
        EXPECT_EQ (rig.state().errorCount.load(), i);
    }

    EXPECT_TRUE (isSilent (rig.outputs[0], 256));
    EXPECT_FALSE (isSilent (rig.outputs[1], 256));
    EXPECT_EQ (rig.driverView->blockSequence.load(), 8u);
}

TEST (AudioCallbackProcessor, RoutesAddScaledIntoChannelsOutputsAndDawSends)
{
    Okari::SessionConfig session;
    session.ipcConfig.setChannelCounts (4, 4);
    auto a = std::make_shared<Okari::MixerConfig> ("A", "A");
    a->addChannel (makeChannel ("a_st", 1));
    a->addChannel (makeChannel ("a_mono", 0));
    auto b = std::make_shared<Okari::MixerConfig> ("B", "B");
    b->addChannel (makeChannel ("b_st", 1));
    session.mixers = { b, a }; // B is fed by A, so the order must put A first

    // A stereo channel fed by a mono input on its right side only.
    addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "a_st", 1);
    // Two routes into one channel add; a route at -100 dB adds nothing; a disabled one neither.
    addRoute (session, Okari::HardwareInput, "hw_in_1", 0, Okari::MixerChannel, "a_mono", 0);
    addRoute (session, Okari::DawReturn, "ipc_out_2", 0, Okari::MixerChannel, "a_mono", 0).gainDb = -6.0f;
    addRoute (session, Okari::HardwareInput, "hw_in_2", 0, Okari::MixerChannel, "a_mono", 0).gainDb = -100.0f;
    addRoute (session, Okari::HardwareInput, "hw_in_3", 0, Okari::MixerChannel, "a_mono", 0).enabled = false;
    // A's bus (its right side) into B's stereo channel, left side, in the same block.
    addRoute (session, Okari::MixerMainBus, "A", 1, Okari::MixerChannel, "b_st", 0);
    addRoute (session, Okari::MixerMainBus, "B", 0, Okari::HardwareOutput, "hw_out_0", 0);
    addRoute (session, Okari::MixerMainBus, "B", 1, Okari::HardwareOutput, "hw_out_1", 0);
    addRoute (session, Okari::MixerMainBus, "A", 1, Okari::HardwareOutput, "hw_out_2", 0);
    // Direct routes: input to output, DAW Return to output, input and bus to a DAW Send.
    addRoute (session, Okari::HardwareInput, "hw_in_4", 0, Okari::HardwareOutput, "hw_out_3", 0).gainDb = 6.0f;
    addRoute (session, Okari::DawReturn, "ipc_out_1", 0, Okari::HardwareOutput, "hw_out_4", 0);
    addRoute (session, Okari::HardwareInput, "hw_in_4", 0, Okari::DawSend, "ipc_in_3", 0);
    addRoute (session, Okari::MixerMainBus, "A", 0, Okari::DawSend, "ipc_in_3", 0);
    addRoute (session, Okari::DawReturn, "ipc_out_1", 0, Okari::DawSend, "ipc_in_2", 0);          // never allowed
    addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::HardwareOutput, "hw_out_9", 0); // no such output

    constexpr int block = 128;
    CallbackRig rig (session, block);
    fill (rig.inputStorage[0], 0.5f);
    fill (rig.inputStorage[1], 0.25f);
    fill (rig.inputStorage[2], 0.75f);
    fill (rig.inputStorage[3], 0.75f);
    fill (rig.inputStorage[4], 0.125f);
    std::vector<float> fromDaw (block, 0.5f);

    auto mixAndCheck = [&]
    {
        for (int done = 0; done <= rampFrames; done += block)
        {
            returnFromDaw (*rig.driverView, { { 1, fromDaw }, { 2, fromDaw } });
            rig.advanceDriverRings (0, 4);
            rig.run (block);
        }

        auto const unity = MixingLaws::decibelsToGain (0.0f);
        auto const monoInput = 0.25f + 0.5f * MixingLaws::decibelsToGain (-6.0f);
        auto const centre = MixingLaws::monoPanGains (0.0f, MixingLaws::monoPanLawDb);
        // A: stereo channel right side 0.5, mono channel centred.
        auto const busALeft = centre.left * monoInput;
        auto const busARight = 0.5f + centre.right * monoInput;

        EXPECT_FLOAT_EQ (rig.outputs[2][block - 1], busARight * unity);
        EXPECT_FLOAT_EQ (rig.outputs[0][block - 1], busARight);
        EXPECT_EQ (rig.outputs[1][block - 1], 0.0f);
        EXPECT_FLOAT_EQ (rig.outputs[3][block - 1], 0.125f * MixingLaws::decibelsToGain (6.0f));
        EXPECT_FLOAT_EQ (rig.outputs[4][block - 1], 0.5f);

        std::vector<float> sent (block);
        auto& sendRing = rig.driverView->inputRings[3];
        sendRing.readPosition.store (sendRing.writePosition.load() - block);
        ASSERT_TRUE (sendRing.readForDriver (sent.data(), block));
        EXPECT_FLOAT_EQ (sent.back(), 0.125f + busALeft);

        auto& returnOnlyRing = rig.driverView->inputRings[2];
        returnOnlyRing.readPosition.store (returnOnlyRing.writePosition.load() - block);
        ASSERT_TRUE (returnOnlyRing.readForDriver (sent.data(), block));
        EXPECT_TRUE (isSilent (sent.data(), block));
    };

    {
        SCOPED_TRACE ("routes resolved with the buffers");
        mixAndCheck();
    }

    {
        // A snapshot newer than the buffers: every route is looked up by id.
        SCOPED_TRACE ("routes looked up");
        rig.runtime.updateRuntimeState (block, 48000.0, true);
        mixAndCheck();
    }

    EXPECT_EQ (rig.state().errorCount.load(), 0);
}

// Outputs no route adds into are metered as the silence they hold without
// being read: every hardware output and DAW Send meter must still show its
// buffer's block peak, fed or not, also after a route is switched off or on
// between blocks and with routes looked up by id.
TEST (AudioCallbackProcessor, OutputMetersShowEveryOutputsBlockPeak)
{
    // One mixer into hardware outputs 0 and 1 and DAW Sends 0 and 1; an input
    // straight to output 5 and to DAW Send 3; outputs 2-4, 6, 7 and Send 2 unfed.
    auto session = makeCallbackSession ({ 1, 4, 0, 4 });
    addRoute (session, Okari::HardwareInput, "hw_in_6", 0, Okari::HardwareOutput, "hw_out_5", 0);
    addRoute (session, Okari::HardwareInput, "hw_in_6", 0, Okari::DawSend, "ipc_in_3", 0);
    constexpr int block = 64;
    CallbackRig rig (session, block);

    for (int i = 0; i < CallbackRig::numHardwareChannels; ++i)
        for (int j = 0; j < block; ++j)
            rig.inputStorage[(std::size_t)i][(std::size_t)j] = 0.1f * (float)(i + 1) * std::sin (0.05f * (float)(j + 1));

    auto peakDbOf = [] (const float* samples, int count)
    {
        float peak = 0.0f;

        for (int j = 0; j < count; ++j)
            peak = std::max (peak, std::abs (samples[j]));

        return peak > 0.0f ? 20.0f * std::log10 (peak) : -100.0f;
    };

    auto runAndCheck = [&] (const char* what, std::vector<bool> silentOutputs, std::vector<bool> silentSends)
    {
        SCOPED_TRACE (what);
        std::vector<float> returned (block, 0.25f);

        returnFromDaw (*rig.driverView, { { 0, returned }, { 1, returned }, { 2, returned }, { 3, returned } });

        rig.advanceDriverRings (0, 4);
        rig.run (block);

        auto const& outputMeters = rig.state().hardwareMeters.outputMeters;
        ASSERT_EQ (outputMeters.size(), (std::size_t)CallbackRig::numHardwareChannels);

        for (int k = 0; k < CallbackRig::numHardwareChannels; ++k)
        {
            auto const expected = peakDbOf (rig.outputs[(std::size_t)k], block);
            EXPECT_EQ (outputMeters[(std::size_t)k]->peakDb.load(), expected) << "output " << k;
            EXPECT_EQ (expected == -100.0f, silentOutputs[(std::size_t)k]) << "output " << k;
        }

        auto const& sendMeters = rig.state().dawMeters.inputMeters;
        ASSERT_EQ (sendMeters.size(), 4u);

        for (int k = 0; k < 4; ++k)
        {
            std::vector<float> sent (block);
            auto& ring = rig.driverView->inputRings[k];
            ring.readPosition.store (ring.writePosition.load() - block);
            ASSERT_TRUE (ring.readForDriver (sent.data(), block));
            auto const expected = peakDbOf (sent.data(), block);
            EXPECT_EQ (sendMeters[(std::size_t)k]->peakDb.load(), expected) << "send " << k;
            EXPECT_EQ (sendMeters[(std::size_t)k]->rmsDb.load(), expected) << "send " << k;
            EXPECT_EQ (expected == -100.0f, silentSends[(std::size_t)k]) << "send " << k;
        }
    };

    std::vector<bool> const silentOutputs { false, false, true, true, true, false, true, true };
    std::vector<bool> const silentSends { false, false, true, false };
    runAndCheck ("all routes on", silentOutputs, silentSends);

    // The routes of the bus's left side, switched off and on again live.
    auto const* snapshot = rig.runtime.getPublishedSnapshot();
    ASSERT_NE (snapshot, nullptr);
    std::vector<Okari::RoutingConnection*> leftSide;

    for (auto const& connection : snapshot->connections)
        if (connection.sourceType == Okari::MixerMainBus && connection.sourceChannelIndex == 0 && connection.live != nullptr)
            leftSide.push_back (connection.live);

    ASSERT_EQ (leftSide.size(), 2u);

    for (auto* route : leftSide)
        route->enabled.store (false);

    runAndCheck ("left side off", { true, false, true, true, true, false, true, true }, { true, false, true, false });

    for (auto* route : leftSide)
        route->enabled.store (true);

    runAndCheck ("left side on again", silentOutputs, silentSends);

    // Off once more: a send silent before, written since, is silent again.
    for (auto* route : leftSide)
        route->enabled.store (false);

    runAndCheck ("left side off again", { true, false, true, true, true, false, true, true }, { true, false, true, false });

    for (auto* route : leftSide)
        route->enabled.store (true);

    // A snapshot newer than the buffers: routes are looked up by id.
    rig.runtime.updateRuntimeState (block, 48000.0, true);
    runAndCheck ("routes looked up", silentOutputs, silentSends);
    EXPECT_EQ (rig.state().errorCount.load(), 0);
}

// With resolved routes a channel input is written by its first route and
// cleared only when no route wrote it; looked-up routes clear every input
// first. Both must give the same outputs bit for bit, also in blocks after a
// channel lost its first route or its only one, and in short blocks.
TEST (AudioCallbackProcessor, ChannelInputsWrittenByTheirFirstRouteMixAsClearedInputsDo)
{
    // Hardware-fed mono and stereo channels, sends, and a bus feeding the next mixer.
    auto session = makeCallbackSession ({ 3, 8, 2, 0 });

    // A stereo channel with two routes into its left side before its right one.
    auto& connections = session.routing.connections;
    auto const left = std::find_if (connections.begin(), connections.end(), [] (const Okari::RoutingConnection& c)
                                    { return c.destinationId == "mixer0_ch5" && c.destinationChannelIndex == 0; });
    ASSERT_NE (left, connections.end());
    auto second = *left;
    second.sourceId = "hw_in_7";
    second.gainDb = -4.5f;
    connections.insert (left + 1, second);

    constexpr int block = 64;
    CallbackRig firstStores (session, block), clearsAll (session, block);

    // A snapshot newer than the buffers: every route is looked up by id.
    clearsAll.runtime.updateRuntimeState (block, 48000.0, true);

    // The routes into the second mixer's first regular channel (its bus route
    // from the first mixer comes after its hardware route) and into a stereo
    // channel's left side.
    auto routesInto = [] (CallbackRig& rig, const std::string& id)
    {
        std::vector<Okari::RoutingConnection*> found;

        for (auto& connection : rig.runtime.getSession()->routing.connections)
            if (connection.destinationId == id)
                found.push_back (&connection);

        return found;
    };

    ASSERT_EQ (routesInto (firstStores, "mixer1_ch2").size(), 2u);
    ASSERT_EQ (routesInto (firstStores, "mixer0_ch3").size(), 2u);
    ASSERT_EQ (routesInto (firstStores, "mixer0_ch5").size(), 3u);

    for (int b = 0; b < 40; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        auto const frames = b % 4 == 3 ? 37 : block;

        for (auto* rig : { &firstStores, &clearsAll })
        {
            for (std::size_t i = 0; i < rig->inputStorage.size(); ++i)
                for (std::size_t j = 0; j < rig->inputStorage[i].size(); ++j)
                    rig->inputStorage[i][j] = 0.3f * std::sin (0.05f * (float)(j + 64 * (std::size_t)b + 11 * i));

            // The hardware route of mixer1_ch2 goes (its bus route becomes the
            // first), then the left side of mixer0_ch3 goes too, then all come back.
            if (b == 10)
                routesInto (*rig, "mixer1_ch2")[0]->enabled = false;

            if (b == 20)
                for (auto* connection : routesInto (*rig, "mixer0_ch3"))
                    if (connection->destinationChannelIndex == 0)
                        connection->enabled = false;

            if (b == 30)
                for (auto& connection : rig->runtime.getSession()->routing.connections)
                    connection.enabled = true;

            rig->run (frames);
        }

        for (std::size_t k = 0; k < firstStores.outputStorage.size(); ++k)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (std::memcmp (&firstStores.outputStorage[k][(std::size_t)i], &clearsAll.outputStorage[k][(std::size_t)i],
                                        sizeof (float)), 0)
                    << "output " << k << ", frame " << i << ": " << firstStores.outputStorage[k][(std::size_t)i] << " "
                    << clearsAll.outputStorage[k][(std::size_t)i];
    }

    // The session was heard at all.
    EXPECT_NE (firstStores.outputStorage[0][block - 1], 0.0f);
    EXPECT_EQ (firstStores.state().errorCount.load(), 0);
}

TEST (AudioCallbackProcessor, BlocksUseTheHardwareBuffersWhereTheDeviceHandsThemEachBlock)
{
    // Channels that read their hardware inputs themselves and a bus that
    // writes its outputs straight after the mixing, from one block to the
    // next with no setting changed, while the device hands other buffers.
    auto const session = makeCallbackSession ({ 1, 8, 0, 0 });
    constexpr int block = 64;
    CallbackRig resolved (session, block), byId (session, block);
    byId.runtime.updateRuntimeState (block, 48000.0, true);

    std::vector<std::vector<float>> moved (CallbackRig::numHardwareChannels, std::vector<float> (block));
    std::vector<std::vector<float>> movedOutputs (2, std::vector<float> (block, 5.0f));

    for (int b = 0; b < 12; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));

        for (auto* rig : { &resolved, &byId })
        {
            for (std::size_t i = 0; i < rig->inputStorage.size(); ++i)
                for (std::size_t j = 0; j < (std::size_t)block; ++j)
                    rig->inputStorage[i][j] = 0.3f * std::sin (0.05f * (float)(j + 7 * i));

            // From block 6 on the device's buffers for the even inputs are
            // elsewhere and hold another signal; the old ones keep theirs.
            // The resolved rig's first output moves too, to a buffer of its own.
            if (b == 6)
                for (std::size_t i = 0; i < moved.size(); i += 2)
                    rig->inputs[i] = moved[i].data();

            if (b == 6 && rig == &resolved)
                rig->outputs[0] = movedOutputs[0].data();

            for (std::size_t i = 0; i < moved.size(); ++i)
                for (std::size_t j = 0; j < (std::size_t)block; ++j)
                    moved[i][j] = -0.2f * std::cos (0.03f * (float)(j + 5 * i));

            rig->run (block);
        }

        for (std::size_t k = 0; k < resolved.outputs.size(); ++k)
            ASSERT_EQ (std::memcmp (resolved.outputs[k], byId.outputs[k], block * sizeof (float)), 0) << "output " << k;

        auto const& meters = resolved.runtime.getRuntimeState()->hardwareMeters.outputMeters;
        auto const& byIdMeters = byId.runtime.getRuntimeState()->hardwareMeters.outputMeters;

        for (std::size_t k = 0; k < meters.size(); ++k)
            EXPECT_TRUE (EngineTest::sameBits (meters[k]->peakDb.load(), byIdMeters[k]->peakDb.load())) << "output meter " << k;
    }

    // The moved buffers were heard: the first output is not what the old ones gave.
    auto const before = std::vector<float> (resolved.outputs[0], resolved.outputs[0] + block);
    for (std::size_t i = 0; i < moved.size(); i += 2)
        resolved.inputs[i] = resolved.inputStorage[i].data();

    resolved.run (block);
    EXPECT_NE (std::memcmp (before.data(), resolved.outputs[0], block * sizeof (float)), 0);
}

TEST (AudioCallbackProcessor, WithoutDawSendsTheHeartbeatStandsWhileTheSequenceAdvances)
{
    auto session = oneChannelMixers (1);
    CallbackRig rig (session, 64);

    for (int i = 0; i < 3; ++i)
        rig.run (64);

    EXPECT_EQ (rig.driverView->consoleHeartbeat.load(), 0u);
    EXPECT_EQ (rig.driverView->blockSequence.load(), 3u);
}

TEST (AudioCallbackProcessor, ProcessedBlockSetsFlushToZeroAndDenormalsAreZero)
{
#if defined(__SSE__) || defined(_M_X64)
    auto session = oneChannelMixers (1);
    CallbackRig rig (session, 64);
    auto const saved = _mm_getcsr();
    _mm_setcsr (saved & ~0x8040u);

    rig.run (64);
    auto const afterBlock = _mm_getcsr();
    _mm_setcsr (saved);

    EXPECT_EQ (afterBlock & 0x8040u, 0x8040u);
#else
    GTEST_SKIP() << "no MXCSR on this processor";
#endif
}

TEST (AudioCallbackProcessor, DeviceStartAllocatesMetersPreparesAndStopReleases)
{
    OkariTest::AsyncLogCapture log;
    auto session = Okari::createDefaultSession();
    CallbackRig rig (session, 256);

    OkariTest::StandInDevice device (128, 2, 8, 44100.0);
    rig.processor.setIpcChannelCounts (3, 5);
    rig.processor.audioDeviceAboutToStart (&device);

    auto& state = rig.state();
    EXPECT_TRUE (state.hardwareMeters.active);
    EXPECT_EQ (state.hardwareMeters.inputMeters.size(), 2u);
    EXPECT_EQ (state.hardwareMeters.outputMeters.size(), 8u);
    EXPECT_EQ (state.dawMeters.inputMeters.size(), 3u);
    EXPECT_EQ (state.dawMeters.outputMeters.size(), 5u);
    EXPECT_EQ (state.maxBlockSize, 128);
    EXPECT_EQ (state.totalChannelCount, 4);
    EXPECT_EQ (state.channelInputStorage.size(), 4u);
    EXPECT_EQ (state.channelInputStorage[0].size(), 256u); // "Ch 1" is stereo
    EXPECT_EQ (state.channelInputStorage[1].size(), 128u);
    EXPECT_EQ (state.dawReturnBuffers.size(), 8u); // as many as the IPC manager serves
    EXPECT_NE (state.dawReturnBuffersById.count ("ipc_out_7"), 0u);
    EXPECT_EQ (state.mixers[0]->maxBlockSize, 128u);
    EXPECT_EQ (state.mixers[0]->channelCapacity, 4u);
    EXPECT_EQ (rig.pool.getBlockSize(), 128);

    // Device start prepares a mono channel's chains with one channel.
    EXPECT_EQ (rig.runtime.getChannelPreFaderChain (0, 0)->getNumChannels(), 2);
    EXPECT_EQ (rig.runtime.getChannelPreFaderChain (0, 1)->getNumChannels(), 1);

    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: audioDeviceAboutToStart() called"));
    EXPECT_TRUE (log.contains ("  - Device: Stand-in Interface"));
    EXPECT_TRUE (log.contains ("  - Buffer Size: 128"));
    EXPECT_TRUE (log.contains ("  - Input Channels: 2"));
    EXPECT_TRUE (log.contains ("  - Output Channels: 8"));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Allocated 2 input meters, 8 output meters"));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Allocated 3 IPC input meters, 5 IPC output meters"));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Pre-allocated buffers for 4 channels, buffer size: 128"));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Prepared 10 insert chain processors"));

    rig.processor.audioDeviceStopped();
    EXPECT_FALSE (state.hardwareMeters.active);
    EXPECT_EQ (state.hardwareMeters.inputBuffers, nullptr);
    EXPECT_TRUE (state.dawMeters.active);
    EXPECT_EQ (state.dawMeters.outputMeters.size(), 5u);
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: audioDeviceStopped() called"));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Released 10 insert chain processors"));
}

// The device worker starts and stops the device on its own thread, where no
// plug-in is prepared or released: the start leaves the chains to the
// message thread, the stop leaves them as they are and drops what a start
// left waiting, so an answer after the stop prepares nothing for a device
// that is gone.
TEST (AudioCallbackProcessor, AStartAndAStopOnTheDeviceWorkerLeaveThePlugInsToTheMessageThread)
{
    auto session = oneChannelMixers (1);
    CallbackRig rig (session, 256);
    auto& channel = *rig.runtime.getSession()->mixers[0]->channels[0];
    EngineTest::FakePluginSlots plugins;
    auto& processor = *rig.runtime.getChannelPreFaderChain (0, 0);
    auto* plugin = plugins.insert (processor, channel.preFaderInserts);
    processor.prepare (48000.0, 256, 1);
    ASSERT_EQ (plugin->prepareCalls, 1);
    ASSERT_EQ (plugin->releaseCalls, 0);

    OkariTest::StandInDevice other (128, 8, 8, 44100.0);
    std::thread worker ([&]
                        {
        rig.processor.audioDeviceStopped();
        rig.processor.audioDeviceAboutToStart (&other);
        rig.processor.audioDeviceStopped(); });
    worker.join();
    EXPECT_EQ (plugin->releaseCalls, 0);
    EXPECT_EQ (plugin->prepareCalls, 1);
    EXPECT_FALSE (rig.processor.prepareInsertsLeftByDeviceStart());

    std::thread starter ([&]
                         { rig.processor.audioDeviceAboutToStart (&other); });
    starter.join();
    EXPECT_EQ (plugin->prepareCalls, 1);
    EXPECT_TRUE (rig.processor.prepareInsertsLeftByDeviceStart());
    EXPECT_EQ (plugin->prepareCalls, 2);
    EXPECT_EQ (plugin->preparedBlock, 128);
    EXPECT_FALSE (rig.processor.prepareInsertsLeftByDeviceStart());
}

TEST (AudioCallbackProcessor, InitializeTwiceIsRefusedAndShutdownDropsTheCollaborators)
{
    OkariTest::AsyncLogCapture log;
    AudioCallbackProcessor processor;
    DeviceManager devices;
    RuntimeStateManager runtime;
    ScratchBufferPool pool;

    EXPECT_TRUE (processor.initialize (&devices, &runtime, nullptr, &pool));
    EXPECT_FALSE (processor.initialize (&devices, &runtime, nullptr, &pool));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Initialized successfully"));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Already initialized"));

    processor.shutdown();
    EXPECT_FALSE (processor.isInitialized());
    EXPECT_EQ (processor.getIpcManager(), nullptr);
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Shutting down..."));
    EXPECT_TRUE (log.contains ("AudioCallbackProcessor: Shutdown complete"));
}

//==============================================================================
TEST (AudioCallbackProcessor, LargestBenchmarkSessionNeitherAllocatesNorLocks)
{
    // 16 mixers of 64 channels with 8 aux channels each, 256 DAW channels each way.
    auto const session = makeCallbackSession ({ 16, 64, 8, 256 });
    constexpr int block = 64;
    CallbackRig rig (session, block);
    ASSERT_TRUE (rig.ipcReady);

    for (auto& input : rig.inputStorage)
        fill (input, 0.1f);

    for (int i = 0; i < 8; ++i)
    {
        rig.advanceDriverRings (block, 256);
        OkariTest::RealtimeGuard guard;
        rig.run (block);
        ASSERT_TRUE (guard.isClean()) << "block " << i << ": " << guard.describe();
    }

    // A driver that reads in step and tags its blocks: every DAW Send block
    // goes into the rings all together, every DAW Return block is read at its
    // moment.
    auto const readBefore = rig.driverView->outputRings[0].readPosition.load();

    for (int i = 0; i < 8; ++i)
    {
        rig.advanceTaggingDriverRings (block, 256);
        OkariTest::RealtimeGuard guard;
        rig.run (block);
        ASSERT_TRUE (guard.isClean()) << "tagged block " << i << ": " << guard.describe();
    }

    EXPECT_GT (rig.driverView->outputRings[0].readPosition.load(), readBefore) << "the tagged blocks were read";

    // A block of this session can take longer under a sanitizer on a loaded
    // machine than the drivers make up for: the console then moves the
    // sequence on by whole turns of the block signal, as after a stalled
    // device. Every block was published all the same.
    auto const sequence = rig.driverView->blockSequence.load();
    EXPECT_GE (sequence, 16u);
    EXPECT_EQ ((sequence - 16u) % BlockSignal::slots, 0u);
    EXPECT_EQ (rig.driverView->consoleHeartbeat.load(), 16u);
    EXPECT_EQ (rig.state().errorCount.load(), 0);
    EXPECT_GT (rig.state().hardwareMeters.inputMeters[0]->peakDb.load(), -100.0f);
}

// Blocks mixed with routes resolved for the buffers take every shortcut the
// callback has (first routes store, peaks taken while a source is read, ...);
// a snapshot newer than the buffers makes the same processor look every route
// up by id, clear every input and meter every source in a pass of its own.
// Both must give the same outputs, DAW Sends and levels bit for bit, with
// signed zeros, denormals and a NaN among the inputs, through live route
// edits, value edits on settled channels and short blocks; only the resolved
// blocks take a settled channel's noted road.
// A mixer whose channels all stood last block takes their noted roads
// without checking them; a plug-in that starts on one of them, mono or
// stereo, with no setting changed, must still be heard in the next block.
TEST (AudioCallbackProcessor, SettledMixerHearsAPlugInPutOnOneOfItsChannels)
{
    constexpr int block = 64;

    for (std::size_t j : { 2u, 3u })
    {
        SCOPED_TRACE ("channel " + std::to_string (j));

        struct Side
        {
            std::shared_ptr<Okari::InsertChain> chain;
            std::unique_ptr<CallbackRig> rig;
        };

        Side resolved, lookedUp;
        auto stereo = false;

        for (auto* side : { &resolved, &lookedUp })
        {
            auto session = makeCallbackSession ({ 1, 8, 2, 0 });
            side->chain = std::make_shared<Okari::InsertChain> ("chain_pre", Okari::InsertChain::PreFader);
            session.mixers[0]->channels[j]->preFaderInserts = side->chain;
            stereo = session.mixers[0]->channels[j]->channelType != Okari::ChannelConfig::Mono;
            side->rig = std::make_unique<CallbackRig> (session, block);
        }

        // A snapshot newer than the buffers: every block of this rig takes the full road.
        lookedUp.rig->runtime.updateRuntimeState (block, 48000.0, true);
        float peakBefore = 0.0f;

        // The ramps stand from the 16th block (rampFrames): from then on every road is noted.
        for (int b = 0; b < 32; ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));

            for (auto* side : { &resolved, &lookedUp })
            {
                auto& rig = *side->rig;

                for (std::size_t i = 0; i < rig.inputStorage.size(); ++i)
                    std::fill (rig.inputStorage[i].begin(), rig.inputStorage[i].end(), 0.1f + 0.05f * (float)i);

                if (b == 24)
                {
                    side->chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_0", 0));
                    auto* processor = rig.runtime.getChannelPreFaderChain (0, j);
                    ASSERT_NE (processor, nullptr);
                    processor->addSlotWithInstance (side->chain, std::make_unique<OkariTest::FakePlugin> (0.5f, stereo ? 2 : 1));
                    processor->prepare (48000.0, block, stereo ? 2 : 1);
                }

                rig.run (block);
            }

            for (std::size_t k = 0; k < resolved.rig->outputStorage.size(); ++k)
                ASSERT_EQ (std::memcmp (resolved.rig->outputStorage[k].data(), lookedUp.rig->outputStorage[k].data(),
                                        sizeof (float) * (std::size_t)block),
                           0)
                    << "hardware output " << k;

            auto const& meter = resolved.rig->state().mixers[0]->channels[j]->outputMeterLeft;
            EXPECT_EQ (meter.peakDb.load(), lookedUp.rig->state().mixers[0]->channels[j]->outputMeterLeft.peakDb.load());

            if (b == 23)
            {
                ASSERT_TRUE (resolved.rig->state().mixers[0]->settledMixer.valid) << "every road was noted before the plug-in";
                peakBefore = meter.peakDb.load();
            }
        }

        // The plug-in halves the channel's signal: 6 dB down at its output.
        EXPECT_NEAR (resolved.rig->state().mixers[0]->channels[j]->outputMeterLeft.peakDb.load(), peakBefore - 6.02f, 0.05f);
    }
}

// A mono aux channel (only a loaded file makes one) is mixed as stereo from
// its stereo aux bus; a plug-in placed before its fader must run there, on
// both sides of the bus, as the engine prepares it at the device's start.
TEST (AudioCallbackProcessor, AMonoAuxChannelRunsItsPreFaderPlugInOnBothSidesOfItsBus)
{
    constexpr int block = 64;
    constexpr std::size_t aux = 0;

    // The first aux channel of a callback session is mono; the stereo
    // channel after it sends into it before its fader.
    auto session = makeCallbackSession ({ 1, 3, 1, 0 });
    ASSERT_EQ (session.mixers[0]->channels[aux]->channelKind, Okari::ChannelConfig::Aux);
    ASSERT_EQ (session.mixers[0]->channels[aux]->channelType, Okari::ChannelConfig::Mono);

    CallbackRig plain (makeCallbackSession ({ 1, 3, 1, 0 }), block);
    auto chain = std::make_shared<Okari::InsertChain> ("chain_pre", Okari::InsertChain::PreFader);
    session.mixers[0]->channels[aux]->preFaderInserts = chain;
    CallbackRig inserted (session, block);

    chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_0", 0));
    auto* processor = inserted.runtime.getChannelPreFaderChain (0, aux);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getNumChannels(), 2) << "prepared for the bus it reads";
    auto plugin = std::make_unique<OkariTest::FakePlugin> (0.5f, 2);
    auto const* const gain = plugin.get();
    processor->addSlotWithInstance (chain, std::move (plugin));

    for (int b = 0; b < 24; ++b)
    {
        for (auto* rig : { &plain, &inserted })
        {
            for (std::size_t i = 0; i < rig->inputStorage.size(); ++i)
                for (std::size_t j = 0; j < (std::size_t)block; ++j)
                    rig->inputStorage[i][j] = 0.3f * std::sin (0.05f * (float)(j + 64 * (std::size_t)b) + (float)i);

            rig->run (block);
        }
    }

    ASSERT_GT (gain->processCalls.load(), 0) << "the plug-in before the fader ran";
    EXPECT_EQ (gain->lastChannels.load(), 2);

    // Halved before the fader: half the channel's output on both sides.
    auto const& expected = plain.state().mixers[0]->channelOutputs[aux];
    auto const& heard = inserted.state().mixers[0]->channelOutputs[aux];
    ASSERT_EQ (heard.size(), expected.size());
    float loudest = 0.0f;

    for (std::size_t k = 0; k < 2 * (std::size_t)block; ++k)
    {
        ASSERT_NEAR (heard[k], 0.5f * expected[k], 1.0e-6f * std::abs (expected[k])) << "sample " << k / 2 << ", side " << k % 2;
        loudest = std::max (loudest, std::abs (expected[k]));
    }

    EXPECT_GT (loudest, 0.01f) << "the aux bus was fed";
}

TEST (AudioCallbackProcessor, SettledMixerAddsEachChannelsSendsToItsOwnBuses)
{
    // Every regular channel sends to the four aux channels, two before and
    // two after its fader. In the first session channel 5 taps the other two
    // before its fader, so its groups differ from its neighbours'; in the
    // second all tap the same, so the first two channels' pass writes every
    // aux bus first and stores into the buses, which are not cleared.
    constexpr int block = 64;

    for (int variant : { 0, 1 })
    {
        SCOPED_TRACE ("session " + std::to_string (variant));
        auto session = makeCallbackSession ({ 1, 8, 4, 0 });

        for (std::size_t c = 4; c < 8; ++c)
        {
            for (std::size_t s = 0; s < 4; ++s)
            {
                auto& send = *session.mixers[0]->channels[c]->auxSends[s];
                send.tapPoint = static_cast<std::int32_t> ((s + (variant == 0 && c == 5 ? 1 : 0)) % 2);
            }
        }

        CallbackRig resolved (session, block), byId (session, block);
        byId.runtime.updateRuntimeState (block, 48000.0, true);

        // The ramps stand from the 16th block: from then on the mixer is noted.
        for (int b = 0; b < 32; ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));

            for (auto* rig : { &resolved, &byId })
            {
                for (std::size_t i = 0; i < rig->inputStorage.size(); ++i)
                    for (std::size_t j = 0; j < (std::size_t)block; ++j)
                        rig->inputStorage[i][j] = 0.3f * std::sin (0.07f * (float)(j + 64 * (std::size_t)b) + (float)i);

                rig->run (block);
            }

            for (std::size_t k = 0; k < resolved.outputStorage.size(); ++k)
                ASSERT_EQ (std::memcmp (resolved.outputStorage[k].data(), byId.outputStorage[k].data(), block * sizeof (float)), 0)
                    << "output " << k;

            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_EQ (resolved.state().mixers[0]->channels[c]->outputMeterLeft.peakDb.load(),
                           byId.state().mixers[0]->channels[c]->outputMeterLeft.peakDb.load())
                    << "aux channel " << c;
        }

        // Whether the mixer could be noted depends on where its buffers were
        // made: sends are grouped only while no channel's buffer lies among
        // the aux buses. Noted, only the second session's first pair stores.
        if (auto const& mixer = *resolved.state().mixers[0]; mixer.settledMixer.valid)
        {
            EXPECT_EQ (mixer.firstPairStores, variant == 1);
        }

        EXPECT_GT (resolved.state().mixers[0]->channels[0]->outputMeterLeft.peakDb.load(), -60.0f) << "the aux buses were fed";
    }
}

TEST (AudioCallbackProcessor, SourceLevelsAreTheirBlockPeaksWhateverReadsThem)
{
    // Hardware inputs and DAW Returns read by the channels, whose meters a
    // settled mixer's passes can give their levels: every level must be the
    // source's own block peak in every block, read at unity or not, through
    // a plug-in or not, whether the meters keep peaks or not.
    constexpr int block = 64;

    for (int meterType : { MeteringSettings::peakAndRms, MeteringSettings::rmsOnly })
    {
        for (int daw : { 0, 8 })
        {
            SCOPED_TRACE ("meter type " + std::to_string (meterType) + ", " + std::to_string (daw) + " DAW channels");
            auto session = makeCallbackSession ({ 1, 8, 0, daw });
            session.meterConfig.type = meterType;
            CallbackRig rig (session, block);
            auto* const connections = &rig.runtime.getSession()->routing.connections;
            std::vector<std::vector<float>> returns ((std::size_t)daw, std::vector<float> (block));
            std::shared_ptr<Okari::InsertChain> chain;

            for (int b = 0; b < 40; ++b)
            {
                SCOPED_TRACE ("block " + std::to_string (b));

                // A different loudness each block, so a stale level shows.
                auto const level = 0.05f + 0.02f * (float)(b % 7);

                for (std::size_t i = 0; i < rig.inputStorage.size(); ++i)
                    for (std::size_t j = 0; j < (std::size_t)block; ++j)
                        rig.inputStorage[i][j] = level * (float)(i + 1) * std::sin (0.1f * (float)(j + 3 * i));

                for (std::size_t k = 0; k < returns.size(); ++k)
                    for (std::size_t j = 0; j < (std::size_t)block; ++j)
                        returns[k][j] = -level * (float)(k + 1) * std::cos (0.07f * (float)(j + 5 * k));

                // Settled from block 16; then the route into the first
                // channel leaves unity and comes back, and a plug-in goes on it.
                if (b == 24 || b == 28)
                    for (auto& connection : *connections)
                        if (connection.destinationId == "mixer0_ch0")
                            connection.gainDb = b == 24 ? -6.0f : 0.0f;

                if (b == 32)
                {
                    chain = std::make_shared<Okari::InsertChain> ("chain_pre", Okari::InsertChain::PreFader);
                    rig.runtime.getSession()->mixers[0]->channels[0]->preFaderInserts = chain;
                    chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_0", 0));
                    auto* processor = rig.runtime.getChannelPreFaderChain (0, 0);
                    ASSERT_NE (processor, nullptr);
                    processor->addSlotWithInstance (chain, std::make_unique<OkariTest::FakePlugin> (0.5f, 1));
                    processor->prepare (48000.0, block, 1);
                }

                for (std::size_t k = 0; k < returns.size(); ++k)
                    returnFromDaw (*rig.driverView, { { (int)k, returns[k] } });

                rig.run (block);

                auto peakOf = [] (const std::vector<float>& samples)
                {
                    float peak = 0.0f;

                    for (auto x : samples)
                        peak = std::max (peak, std::abs (x));

                    return MeterState::toDb (peak);
                };

                for (std::size_t i = 0; i < rig.inputStorage.size(); ++i)
                    ASSERT_EQ (rig.state().hardwareMeters.inputMeters[i]->peakDb.load(), peakOf (rig.inputStorage[i]))
                        << "hardware input " << i;

                for (std::size_t k = 0; k < returns.size(); ++k)
                    ASSERT_EQ (rig.state().dawMeters.outputMeters[k]->peakDb.load(), peakOf (returns[k])) << "DAW Return " << k;

                if (b == 23)
                {
                    ASSERT_TRUE (rig.state().mixers[0]->settledMixer.valid) << "every road was noted before the edits";
                }

                // Then a new session whose routes are not found yet: its
                // blocks look them up by id, and the old session's records,
                // long reclaimed, are not read for its levels.
                if (b == 36)
                {
                    rig.runtime.setSession (std::make_unique<Okari::SessionConfig> (makeCallbackSession ({ 1, 8, 0, daw })));

                    for (int rebuilds = 0; rebuilds < 7; ++rebuilds)
                    {
                        rig.runtime.updateRuntimeState (block, 48000.0, true);

                        for (std::size_t k = 0; k < returns.size(); ++k)
                            returnFromDaw (*rig.driverView, { { (int)k, returns[k] } });

                        rig.run (block);
                    }
                }
            }

            EXPECT_EQ (rig.state().errorCount.load(), 0);
        }
    }
}

TEST (AudioCallbackProcessor, ResolvedBlocksMatchLookedUpBlocksBitForBit)
{
    struct Case
    {
        const char* name;
        CallbackSessionShape shape;
        bool extraRoutes;
    };

    Case const cases[] = {
        { "1 x 8, hardware inputs", { 1, 8, 0, 0 }, false },
        { "3 x 8, 2 aux, hardware inputs", { 3, 8, 2, 0 }, true },
        { "2 x 16, 2 aux, 8 DAW channels", { 2, 16, 2, 8 }, false },
        { "2 x 12, 3 aux, 6 DAW channels, extra routes", { 2, 12, 3, 6 }, true },
    };

    constexpr int block = 64;

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto session = makeCallbackSession (c.shape);
        auto const daw = c.shape.dawChannels;
        auto const sourceType = daw > 0 ? Okari::DawReturn : Okari::HardwareInput;
        auto sourceId = [daw] (int i) { return daw > 0 ? makeIpcOutId (i % daw) : "hw_in_" + std::to_string (i % 8); };

        if (c.extraRoutes)
        {
            // A second route into a mono input and into a stereo side, a source
            // read by nothing else, an input straight out, a route that gets cut.
            addRoute (session, sourceType, sourceId (5), 0, Okari::MixerChannel, "mixer0_ch" + std::to_string (c.shape.auxPerMixer + 1), 0)
                .gainDb = -4.5f;
            addRoute (session, sourceType, sourceId (2), 0, Okari::MixerChannel, "mixer0_ch" + std::to_string (c.shape.auxPerMixer + 1), 1);
            addRoute (session, Okari::HardwareInput, "hw_in_6", 0, Okari::HardwareOutput, "hw_out_7", 0);
            addRoute (session, Okari::HardwareInput, "hw_in_7", 0, Okari::MixerChannel, "mixer1_ch" + std::to_string (c.shape.auxPerMixer + 2), 0)
                .gainDb = 6.0f;

            if (daw > 0)
                addRoute (session, Okari::HardwareInput, "hw_in_6", 0, Okari::DawSend, "ipc_in_" + std::to_string (daw - 1), 0);
        }

        CallbackRig resolved (session, block), lookedUp (session, block);
        ASSERT_TRUE (! daw || (resolved.ipcReady && lookedUp.ipcReady));
        lookedUp.runtime.updateRuntimeState (block, 48000.0, true);

        // The live routes of a rig, in the session's order.
        auto routes = [] (CallbackRig& rig) { return &rig.runtime.getSession()->routing.connections; };

        for (int b = 0; b < 48; ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));
            auto const frames = b % 5 == 4 ? 37 : (b % 7 == 6 ? 3 : block);

            auto sample = [b] (std::size_t source, int j) -> float
            {
                auto const k = (std::size_t)j + (std::size_t)b * 131 + source * 17;

                switch (k % 23)
                {
                    case 3: return -0.0f;
                    case 7: return 0.0f;
                    case 11: return 1.0e-39f;
                    case 13: return -3.0e-41f;
                    default: return (source % 3 == 1 ? -0.4f : 0.3f) * std::sin (0.05f * (float)k);
                }
            };

            for (auto* rig : { &resolved, &lookedUp })
            {
                for (std::size_t i = 0; i < rig->inputStorage.size(); ++i)
                    for (int j = 0; j < frames; ++j)
                        rig->inputStorage[i][(std::size_t)j] = sample (i, j);

                // One NaN into hardware input 4 for one block.
                if (b == 40)
                    rig->inputStorage[4][1] = std::numeric_limits<float>::quiet_NaN();

                if (daw > 0)
                {
                    for (int i = 0; i < daw; ++i)
                    {
                        std::vector<float> returned ((std::size_t)frames);

                        for (int j = 0; j < frames; ++j)
                            returned[(std::size_t)j] = sample (100 + (std::size_t)i, j);

                        ASSERT_TRUE (rig->driverView->outputRings[i].write (returned.data(), frames));
                    }

                    rig->driverView->incrementDriverCallbackCount();
                }

                // Live edits: a route off and on, a route gain, a whole source's routes off.
                auto& connections = *routes (*rig);

                if (b == 10)
                    connections[1].enabled = false;

                if (b == 15)
                    connections[0].gainDb = -2.5f;

                if (b == 20)
                    for (auto& connection : connections)
                        if (connection.sourceId == sourceId (3))
                            connection.enabled = false;

                if (b == 30)
                    for (auto& connection : connections)
                        connection.enabled = true;

                // Value edits once every ramp stands (from block 18), each on a
                // channel whose last block took the metered pass: fader, pan
                // and mute on channels of both kinds, then a solo and its end.
                auto& channels = rig->runtime.getSession()->mixers[0]->channels;
                auto const n = channels.size();

                if (b == 22)
                {
                    channels[n - 1]->gainDb = 2.0f;
                    channels[n - 2]->gainDb = -9.0f;
                    channels[n - 5]->mute = true;
                }

                if (b == 23)
                {
                    channels[n - 3]->pan = -0.5f;
                    channels[n - 4]->pan = 0.8f;
                }

                if (b == 26 || b == 31)
                    channels[n - 6]->solo = b == 26;

                // Structural edits: a second route into a channel its one route
                // fed, then that route gone again. The resolved rig rebuilds as
                // the engine does; the other keeps looking routes up.
                if (b == 36 || b == 42)
                {
                    auto& edited = *rig->runtime.getSession();

                    if (b == 36)
                        addRoute (edited, sourceType, sourceId (4), 0, Okari::MixerChannel,
                                  "mixer0_ch" + std::to_string (c.shape.auxPerMixer), 0)
                            .gainDb = -6.0f;
                    else
                        edited.routing.connections.pop_back();

                    rig->runtime.updateRuntimeState (block, 48000.0, true);

                    if (rig == &resolved)
                        rig->processor.preallocateBuffers (block);
                }

                rig->run (frames);
            }

            for (std::size_t k = 0; k < resolved.outputStorage.size(); ++k)
                ASSERT_EQ (std::memcmp (resolved.outputStorage[k].data(), lookedUp.outputStorage[k].data(),
                                        sizeof (float) * (std::size_t)frames),
                           0)
                    << "hardware output " << k;

            for (int k = 0; k < daw; ++k)
            {
                std::vector<float> sent[2];

                for (auto* rig : { &resolved, &lookedUp })
                {
                    auto& out = sent[rig == &resolved ? 0 : 1];
                    out.resize ((std::size_t)frames);
                    ASSERT_TRUE (rig->driverView->inputRings[k].readForDriver (out.data(), frames));
                }

                ASSERT_EQ (std::memcmp (sent[0].data(), sent[1].data(), sizeof (float) * (std::size_t)frames), 0)
                    << "DAW Send " << k;
            }

            // Levels: peak and RMS of every meter (holds follow the wall clock).
            auto sameLevel = [] (const MeterState& a, const MeterState& b, const std::string& what)
            {
                auto const pa = a.peakDb.load(), pb = b.peakDb.load(), ra = a.rmsDb.load(), rb = b.rmsDb.load();
                EXPECT_EQ (std::memcmp (&pa, &pb, sizeof (float)), 0) << what << " peak " << pa << " " << pb;
                EXPECT_EQ (std::memcmp (&ra, &rb, sizeof (float)), 0) << what << " RMS " << ra << " " << rb;
            };

            auto sameMeters = [&] (const std::vector<std::unique_ptr<MeterState>>& a,
                                   const std::vector<std::unique_ptr<MeterState>>& b, const std::string& what)
            {
                ASSERT_EQ (a.size(), b.size());

                for (std::size_t k = 0; k < a.size(); ++k)
                    sameLevel (*a[k], *b[k], what + " " + std::to_string (k));
            };

            auto& r = resolved.state();
            auto& l = lookedUp.state();
            sameMeters (r.hardwareMeters.inputMeters, l.hardwareMeters.inputMeters, "hardware input");
            sameMeters (r.hardwareMeters.outputMeters, l.hardwareMeters.outputMeters, "hardware output");
            sameMeters (r.dawMeters.outputMeters, l.dawMeters.outputMeters, "DAW Return");
            sameMeters (r.dawMeters.inputMeters, l.dawMeters.inputMeters, "DAW Send");
            ASSERT_EQ (r.mixers.size(), l.mixers.size());

            for (std::size_t m = 0; m < r.mixers.size(); ++m)
            {
                sameLevel (r.mixers[m]->busMeterLeft, l.mixers[m]->busMeterLeft, "bus left " + std::to_string (m));
                sameLevel (r.mixers[m]->busMeterRight, l.mixers[m]->busMeterRight, "bus right " + std::to_string (m));

                for (std::size_t j = 0; j < r.mixers[m]->channels.size(); ++j)
                {
                    auto const& a = *r.mixers[m]->channels[j];
                    auto const& e = *l.mixers[m]->channels[j];
                    auto const where = std::to_string (m) + "/" + std::to_string (j);
                    sameLevel (a.inputMeter, e.inputMeter, "input " + where);
                    sameLevel (a.inputMeterLeft, e.inputMeterLeft, "input left " + where);
                    sameLevel (a.inputMeterRight, e.inputMeterRight, "input right " + where);
                    sameLevel (a.outputMeterLeft, e.outputMeterLeft, "output left " + where);
                    sameLevel (a.outputMeterRight, e.outputMeterRight, "output right " + where);
                }
            }
        }

        // The session was heard at all, and its sources were metered.
        EXPECT_NE (std::memcmp (resolved.outputStorage[0].data(), std::vector<float> (block, 0.0f).data(), sizeof (float) * 3), 0);
        EXPECT_GT (resolved.state().hardwareMeters.inputMeters[0]->peakDb.load(), -100.0f);
        EXPECT_EQ (resolved.state().errorCount.load(), 0);
        EXPECT_EQ (lookedUp.state().errorCount.load(), 0);
    }
}

// Before a session is replaced every hardware output and DAW Send falls to
// silence along one 20 ms ramp and stays silent until a snapshot of the
// switch's generation is mixed, from which it rises again. The waiting
// message thread learns of the silence from the blocks, and neither a device
// that is not running nor one whose blocks stop coming keeps it waiting.
TEST (AudioCallbackProcessor, OutputsFadeOutBeforeASessionSwitchAndInAfterIt)
{
    Okari::SessionConfig session;
    session.ipcConfig.setChannelCounts (2, 2);
    session.mixers.push_back (EngineTest::makeMixer ("m", { makeChannel ("c", 0) }));
    addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::HardwareOutput, Okari::makeHwOutId (2), 0);
    addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::DawSend, "ipc_in_0", 0);
    constexpr int block = 256;
    CallbackRig rig (session, block);
    ASSERT_TRUE (rig.ipcReady);
    fill (rig.inputStorage[0], 0.5f);

    std::vector<float> output, send;
    auto runBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            {
                OkariTest::RealtimeGuard guard;
                rig.run (block);
                ASSERT_TRUE (guard.isClean()) << guard.describe();
            }

            rig.advanceDriverRings (block, 2);
            output.insert (output.end(), rig.outputs[2], rig.outputs[2] + block);
            auto const* sent = rig.state().dawSendBuffers[0];
            send.insert (send.end(), sent, sent + block);
        }
    };

    auto whilePaused = [&] (const std::function<void()>& step)
    {
        auto const previous = rig.devices.pauseAudio();
        step();
        rig.devices.resumeAudio (previous);
    };

    runBlocks (4);
    ASSERT_EQ (output.back(), 0.5f);
    ASSERT_EQ (send.back(), 0.5f);

    // Asked while paused, so this thread need not wait for the blocks it runs.
    whilePaused ([&]
                 { EXPECT_FALSE (rig.processor.fadeOutputsOut()) << "a device not running is not waited for"; });
    runBlocks (6);

    // The switch as the engine makes it; the old snapshot's blocks stay silent.
    whilePaused ([&]
                 {
                     rig.runtime.setSession (std::make_unique<Okari::SessionConfig> (session));
                     rig.processor.endOutputFadeAt (rig.runtime.getGeneration()); });
    runBlocks (2);
    whilePaused ([&]
                 {
                     rig.runtime.updateRuntimeState (block, 48000.0, true);
                     rig.processor.preallocateBuffers (block); });
    runBlocks (24);

    EXPECT_TRUE (OkariTest::fadesOutThenIn (output, 0.5f, 1.0f));
    EXPECT_TRUE (OkariTest::fadesOutThenIn (send, 0.5f, 1.0f));

    // A running device: the waiter returns once a whole block was silent.
    std::atomic<bool> done{ false };
    bool faded = false;
    std::thread waiter ([&]
                        {
                            faded = rig.processor.fadeOutputsOut();
                            done = true; });

    while (! done.load())
    {
        rig.run (block);
        rig.advanceDriverRings (block, 2);
    }

    waiter.join();
    EXPECT_TRUE (faded);
    EXPECT_TRUE (isSilent (rig.outputs[2], block));

    // Blocks that stop coming end the wait without the silence.
    EXPECT_FALSE (rig.processor.fadeOutputsOut());
}

#include "DeviceAnswer.h"
#include "support/RunningDeviceFixture.h"

#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "plugins/FakePlugin.h"
#include "plugins/InsertChainProcessor.h"
#include "support/AsyncLogCapture.h"
#include "support/FadeShape.h"
#include "support/RouteFixtures.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

using namespace OkariTest;

namespace
{
    /** Stands in for a DAW streaming through the driver: keeps the first two
        DAW Return rings fed with a constant and drains the DAW Send rings. */
    class FakeDriver
    {
    public:
        explicit FakeDriver (IPCSharedMemory& memory)
            : block (memory)
            , thread ([this]
                      { run(); })
        {
        }

        ~FakeDriver()
        {
            running = false;
            thread.join();
        }

    private:
        void run()
        {
            std::vector<float> samples (256, 0.5f);

            while (running.load())
            {
                for (int ring = 0; ring < 2; ++ring)
                {
                    auto& output = block.outputRings[ring];

                    if (output.writePosition.load() - output.readPosition.load() < 1024)
                        output.write (samples.data(), 256);
                }

                for (int ring = 0; ring < IPCLayout::maxChannels; ++ring)
                    block.inputRings[ring].skipToWritePosition();

                block.driverCallbackCount.fetch_add (1);

                block.driverCallbackCount.fetch_add (1);

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        IPCSharedMemory& block;
        std::atomic<bool> running{ true };
        std::thread thread;
    };

    class AudioEngineTest : public RunningEngineFixture
    {
    protected:
        AudioEngine::Completion answerInto (DeviceAnswer& answer)
        {
            return [this, &answer] (bool success, const juce::String& message)
            {
                answer = { true, success, message, engine->getDeviceState() };
            };
        }

        /** Opens a device the way the application does: the DAW counts are set
            in the completion, the runtime state is rebuilt once it runs. */
        bool openAndRebuild (const juce::String& name, int bufferSize, DeviceAnswer& answer)
        {
            auto completion = answerInto (answer);
            engine->openDeviceAsync (name, bufferSize, [this, completion] (bool success, const juce::String& message)
                                     {
                completion (success, message);

                if (success)
                    engine->setIpcChannelCounts (8, 8); });

            if (! pumpUntil ([&]
                             { return answer.done; }))
                return false;

            if (answer.success)
                engine->updateRuntimeState();

            return true;
        }

        /** The default session mixing on the running interface, as after start-up. */
        void startRunning()
        {
            ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));
            DeviceAnswer answer;
            ASSERT_TRUE (openAndRebuild ("Simulated Interface", 256, answer));
            ASSERT_TRUE (answer.success) << answer.message;
        }

        /** Whether the console announces this many more blocks to the driver. */
        bool blocksKeepComing (int count) const
        {
            auto const before = blockSequence();
            return pumpUntil ([&]
                              { return blockSequence() > before + (std::uint64_t)count; });
        }

        std::uint64_t blockSequence() const
        {
            DriverView driver;
            return driver.view != nullptr ? driver.view->blockSequence.load() : 0;
        }

        /** Puts a plug-in into the first channel's pre-fader chain of the
            running session, through a paused rebuild; its slot comes back. */
        std::shared_ptr<Okari::PluginSlot> insertIntoFirstChannel (std::unique_ptr<juce::AudioPluginInstance> plugin)
        {
            auto& channel = *engine->getSession()->mixers.front()->channels.front();
            auto* processor = engine->getChannelPreFaderChain (0, 0);

            if (processor == nullptr || channel.preFaderInserts == nullptr)
                return nullptr;

            auto const previous = engine->pauseAudio();
            auto slot = std::make_shared<Okari::PluginSlot> ("slot_0", 0);
            channel.preFaderInserts->addSlot (slot);
            processor->addSlotWithInstance (channel.preFaderInserts, std::move (plugin));
            engine->updateRuntimeState();
            engine->resumeAudio (previous);
            return slot;
        }
    };

TEST_F (AudioEngineTest, OpensTheInterfaceAndMixesTheDefaultSession)
{
    ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::idle);
    EXPECT_EQ (engine->getCurrentDeviceName(), "[None]");
    EXPECT_FALSE (engine->isDriverActive());
    EXPECT_EQ (engine->getIpcManager(), nullptr);
    EXPECT_TRUE (engine->getAvailableAsioDrivers().contains ("Simulated Interface"));

    DeviceAnswer answer;
    engine->openDeviceAsync ("Simulated Interface", 256, answerInto (answer));
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::opening);
    ASSERT_TRUE (pumpUntil ([&]
                            { return answer.done; }));
    ASSERT_TRUE (answer.success) << answer.message;
    EXPECT_EQ (answer.stateSeen, DeviceManager::opening);
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    EXPECT_EQ (engine->getDeviceStatus(), "Ready!");
    EXPECT_EQ (engine->getDeviceStatusMessage(), "Device opened successfully");

    EXPECT_EQ (engine->getCurrentDeviceName(), "Simulated Interface");
    EXPECT_EQ (engine->getActiveInputChannelCount(), 8);
    EXPECT_EQ (engine->getActiveOutputChannelCount(), 8);
    EXPECT_EQ (engine->getCurrentBufferSize(), 256);
    EXPECT_EQ (engine->getCurrentSampleRate(), 48000.0);
    EXPECT_TRUE (engine->isDevicePlaying());

    // The shared memory exists from the first open on, with the device's format.
    ASSERT_NE (engine->getIpcManager(), nullptr);
    DriverView driver;
    ASSERT_NE (driver.view, nullptr);
    EXPECT_TRUE (driver.view->isServerReady());
    EXPECT_EQ (driver.view->sampleRate.load(), 48000);
    EXPECT_EQ (driver.view->blockSize.load(), 256);
    EXPECT_EQ (driver.view->numInputChannels.load(), 8);
    EXPECT_EQ (driver.view->numOutputChannels.load(), 8);

    engine->updateRuntimeState();
    FakeDriver daw (*driver.view);

    // DAW Returns 1 and 2 feed channel 1, whose mixer bus reaches outputs 1 and 2.
    auto* bus = engine->getMainBusMeterLeft (0);
    auto* output = engine->getHardwareOutputMeter (0);
    auto* input = engine->getHardwareInputMeter (7);
    ASSERT_NE (bus, nullptr);
    ASSERT_NE (output, nullptr);
    ASSERT_NE (input, nullptr);
    EXPECT_NE (engine->getHardwareOutputMeter (7), nullptr);
    EXPECT_TRUE (pumpUntil ([&]
                            { return bus->peakDb.load() > -20.0f && output->peakDb.load() > -20.0f; }));
    EXPECT_TRUE (pumpUntil ([&]
                            { return input->peakDb.load() > -60.0f; }));

    EXPECT_TRUE (blocksKeepComing (20));
    EXPECT_EQ (engine->getRuntimeStateManager().getRuntimeState()->errorCount.load(), 0);

    // The DAW link: the driver's callback count moves (each look waits one
    // short window for it, which a loaded machine may let pass unmoved).
    EXPECT_TRUE (pumpUntil ([&]
                            { return engine->isDriverActive(); }));
    engine->updateDriverActive();
    EXPECT_TRUE (pumpUntil ([&]
                            {
        engine->updateDriverActive();
        return engine->isDriverConnected(); }));
}

namespace
{
    /** Remembers the threads that released, prepared and destroyed it; it
        outlives the test's body, so what it writes into is shared. */
    struct ThreadRecordingPlugin : OkariTest::FakePlugin
    {
        struct Threads
        {
            std::atomic<std::thread::id> released{}, prepared{}, destroyed{};
        };

        explicit ThreadRecordingPlugin (std::shared_ptr<Threads> where)
            : threads (std::move (where))
        {
        }

        ~ThreadRecordingPlugin() override { threads->destroyed = std::this_thread::get_id(); }

        void releaseResources() override
        {
            FakePlugin::releaseResources();
            threads->released = std::this_thread::get_id();
        }

        void prepareToPlay (double rate, int block) override
        {
            FakePlugin::prepareToPlay (rate, block);
            threads->prepared = std::this_thread::get_id();
        }

        std::shared_ptr<Threads> threads;
    };
} // namespace

// A switch, whose device closes and opens on the device worker, keeps the
// plug-ins: their state is stored and they are released and prepared again
// on the message thread (a VST3 plug-in's setup must run there).
TEST_F (AudioEngineTest, ASwitchKeepsPluginsAndReleasesAndPreparesThemOnTheMessageThread)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());

    auto const threads = std::make_shared<ThreadRecordingPlugin::Threads>();
    auto plugin = std::make_unique<ThreadRecordingPlugin> (threads);
    auto* instance = plugin.get();
    auto const slot = insertIntoFirstChannel (std::move (plugin));
    ASSERT_NE (slot, nullptr);
    auto* processor = engine->getChannelPreFaderChain (0, 0);
    ASSERT_EQ (processor->getNumSlots(), 1u);
    EXPECT_EQ (slot->pluginState.getSize(), 0u);
    threads->prepared = std::thread::id();
    auto const preparesBefore = instance->prepareCalls;

    DeviceAnswer second;
    engine->openDeviceAsync ("Simulated Interface", 256, answerInto (second));
    ASSERT_TRUE (pumpUntil ([&]
                            { return second.done; }));
    EXPECT_TRUE (second.success);

    ASSERT_NE (processor->getSlot (0), nullptr);
    EXPECT_EQ (processor->getSlot (0)->instance.get(), instance);
    EXPECT_TRUE (processor->getSlot (0)->prepared);
    EXPECT_EQ (slot->pluginState.toString(), "fake");
    EXPECT_EQ (threads->released.load(), std::this_thread::get_id());
    EXPECT_GT (instance->prepareCalls, preparesBefore);
    EXPECT_EQ (threads->prepared.load(), std::this_thread::get_id());
    EXPECT_EQ (threads->destroyed.load(), std::thread::id());
}

namespace
{
    /** Counts the prepares and releases that reach it off the message thread
        or while a block may reach it: the device state lets the callback mix,
        or a block runs in the plug-in meanwhile. Counts only while it is
        given the device state to look at. */
    struct BlockWitnessPlugin : OkariTest::FakePlugin
    {
        struct Counts
        {
            std::atomic<const std::atomic<std::int32_t>*> deviceState{ nullptr };
            std::atomic<int> onMessageThread{ 0 }, offMessageThread{ 0 }, whileMixing{ 0 }, besideABlock{ 0 };
        };

        explicit BlockWitnessPlugin (std::shared_ptr<Counts> into)
            : counts (std::move (into))
        {
        }

        void prepareToPlay (double rate, int block) override
        {
            witness ([&]
                     { FakePlugin::prepareToPlay (rate, block); });
        }

        void releaseResources() override
        {
            witness ([&]
                     { FakePlugin::releaseResources(); });
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            inBlock.store (true);
            FakePlugin::processBlock (buffer, midi);
            inBlock.store (false);
        }

        template <typename Call>
        void witness (Call&& call)
        {
            auto const* state = counts->deviceState.load();

            if (state == nullptr)
            {
                call();
                return;
            }

            auto const blocksBefore = processCalls.load();
            auto const mixingBefore = state->load() == DeviceManager::running;
            auto const inBlockBefore = inBlock.load();

            // A device that mixes may reach it at any moment: a block gets
            // the time to show that it does while the call is under way.
            if (mixingBefore)
            {
                auto const end = std::chrono::steady_clock::now() + std::chrono::seconds (1);

                while (processCalls.load() == blocksBefore && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
            }

            call();
            auto const mixing = mixingBefore || state->load() == DeviceManager::running;
            auto const beside = inBlockBefore || inBlock.load() || processCalls.load() != blocksBefore;

            auto* const messages = juce::MessageManager::getInstanceWithoutCreating();
            ++(messages != nullptr && messages->isThisTheMessageThread() ? counts->onMessageThread : counts->offMessageThread);

            if (mixing)
                ++counts->whileMixing;

            if (beside)
                ++counts->besideABlock;
        }

        std::shared_ptr<Counts> counts;
        std::atomic<bool> inBlock{ false };
    };

    /** Waits without pumping messages for what another thread sets, looking
        every millisecond (the order it steers needs no quicker answer); false
        when it was not set within the time. */
    bool waitForFlag (const std::atomic<bool>& flag)
    {
        return OkariTest::pollUntil ([&flag]
                                     { return flag.load(); },
                                     10000);
    }
} // namespace

// A second device request in the gap between the first worker's end and its
// answer on the message thread, forced through the status reports, in both
// orders the first answer and the second worker could take: the second
// worker opening while the first answer lets the device mix, so the second
// answer prepares beside blocks; and the first answer preparing before the
// second worker closes the device. No plug-in is prepared or released off
// the message thread, while the device mixes or beside one of its blocks.
TEST_F (AudioEngineTest, ARequestBeforeTheLastAnswerTouchesNoPlugInOffTheMessageThreadOrBesideABlock)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());
    auto const counts = std::make_shared<BlockWitnessPlugin::Counts>();
    auto plugin = std::make_unique<BlockWitnessPlugin> (counts);
    auto* instance = plugin.get();
    ASSERT_NE (insertIntoFirstChannel (std::move (plugin)), nullptr);
    ASSERT_TRUE (pumpUntil ([&]
                            { return instance->processCalls.load() > 0; }));

    enum class Order
    {
        secondWorkerOpensAfterTheFirstAnswer,
        firstAnswerBeforeTheSecondWorkerCloses
    };

    auto& devices = engine->getDeviceManager();
    auto const engineStatus = devices.statusCallback;

    // Steered by the status reports, on the message thread and the workers.
    std::atomic<Order> order{};
    std::atomic<bool> forceGap{ false }, secondAsked{ false }, secondAccepted{ false }, secondWorkerWaits{ false },
        firstAnswerDone{ false }, firstDone{ false };
    std::atomic<int> gapsForced{ 0 }, ordersMissed{ 0 };
    DeviceAnswer first, second;

    auto askSecond = [&]
    {
        // The first worker has finished; its answer is queued behind this.
        devices.waitUntilNoWorkerRuns();

        if (! firstDone.load())
            ++gapsForced;

        secondAsked = true;
        engine->openDeviceAsync (interfaceName, 256, answerInto (second));

        // The second worker closes the first device before the first answer runs.
        if (secondAccepted.load() && order.load() == Order::secondWorkerOpensAfterTheFirstAnswer
            && ! waitForFlag (secondWorkerWaits))
            ++ordersMissed;
    };

    devices.statusCallback = [&, engineStatus] (const juce::String& status, const juce::String& message)
    {
        engineStatus (status, message);

        if (message == "Device manager initialized successfully" && forceGap.exchange (false))
        {
            juce::MessageManager::callAsync (askSecond);
        }
        else if (message == "Closing current device..." && secondAsked.load())
        {
            // Inside the accepted second request, before its worker starts.
            secondAccepted = true;

            if (order.load() == Order::firstAnswerBeforeTheSecondWorkerCloses
                && ! runMessagesUntil ([&]
                                       { return firstDone.load(); }))
                ++ordersMissed;
        }
        else if (message == "Initializing device manager (ASIO only)..." && secondAccepted.load()
                 && order.load() == Order::secondWorkerOpensAfterTheFirstAnswer && ! secondWorkerWaits.load())
        {
            // The second worker, its old device closed: the first answer
            // lets the device mix before this worker opens its own.
            secondWorkerWaits = true;

            if (! waitForFlag (firstAnswerDone))
                ++ordersMissed;
        }
    };

    counts->deviceState = &devices.getStateAtomic();
    constexpr int rounds = 5;

    for (int round = 0; round < rounds; ++round)
    {
        for (auto const how : { Order::secondWorkerOpensAfterTheFirstAnswer, Order::firstAnswerBeforeTheSecondWorkerCloses })
        {
            SCOPED_TRACE ("round " + std::to_string (round) + ", order " + std::to_string ((int)how));
            first = {};
            second = {};
            order = how;
            secondAsked = secondAccepted = secondWorkerWaits = firstAnswerDone = firstDone = false;
            forceGap = true;

            engine->openDeviceAsync (interfaceName, 256, [&] (bool success, const juce::String& message)
                                     {
                first = { true, success, message, engine->getDeviceState() };
                firstDone = true;
                juce::MessageManager::callAsync ([&]
                                                 { firstAnswerDone = true; }); });

            ASSERT_TRUE (pumpUntil ([&]
                                    { return first.done && second.done && firstAnswerDone.load(); }));
            ASSERT_TRUE (first.success) << first.message;
            EXPECT_EQ (first.stateSeen, DeviceManager::opening);
            EXPECT_FALSE (second.success);
            EXPECT_EQ (second.message, "Device operation already in progress");

            // Whatever was answered, the device mixes the plug-in again.
            ASSERT_TRUE (pumpUntil ([&]
                                    { return engine->getDeviceState() == DeviceManager::running
                                             && ! devices.isOperationInProgress(); }));
            auto const blocks = instance->processCalls.load();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return instance->processCalls.load() > blocks + 10; }))
                << "the plug-in does not run after the requests";
        }
    }

    counts->deviceState = nullptr;
    devices.statusCallback = engineStatus;

    std::printf ("[ answer gap ] %d gaps forced, %d orders missed: %d prepares or releases on the message thread, "
                 "%d off it, %d while the device mixed, %d beside a block\n",
                 gapsForced.load(), ordersMissed.load(), counts->onMessageThread.load(), counts->offMessageThread.load(),
                 counts->whileMixing.load(), counts->besideABlock.load());

    EXPECT_EQ (gapsForced.load(), 2 * rounds);
    EXPECT_EQ (ordersMissed.load(), 0);
    EXPECT_GE (counts->onMessageThread.load(), 2 * rounds) << "each switch releases and prepares the plug-in";
    EXPECT_EQ (counts->offMessageThread.load(), 0);
    EXPECT_EQ (counts->whileMixing.load(), 0);
    EXPECT_EQ (counts->besideABlock.load(), 0);
}

TEST_F (AudioEngineTest, AMissingDriverEndsInErrorWithoutADawLink)
{
    ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));

    DeviceAnswer answer;
    engine->openDeviceAsync ("Missing Interface", 256, answerInto (answer));
    ASSERT_TRUE (pumpUntil ([&]
                            { return answer.done; }));
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Target device 'Missing Interface' not found");
    EXPECT_EQ (answer.stateSeen, DeviceManager::error);
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::error);
    EXPECT_EQ (engine->getDeviceStatus(), "Error");
    EXPECT_EQ (engine->getIpcManager(), nullptr);
    EXPECT_EQ (engine->getCurrentDeviceName(), "[None]");
}

TEST_F (AudioEngineTest, ASwitchRewritesTheHeaderBeforeTheServerIsReadyAgain)
{
    registerAlias ("Second Interface");
    ASSERT_NO_FATAL_FAILURE (startRunning());

    DriverView driver;
    ASSERT_NE (driver.view, nullptr);
    auto* ipc = engine->getIpcManager();

    // What a driver starting at any moment of the switch would read.
    std::atomic<bool> watching{ true }, switching{ false };
    std::atomic<int> staleReady{ 0 };
    std::thread watcher ([&]
                         {
        while (watching.load())
        {
            if (switching.load() && driver.view->isServerReady()
                && (driver.view->sampleRate.load() != 96000 || driver.view->blockSize.load() != 128))
                ++staleReady;

            std::this_thread::yield();
        } });

    writeSettings ("clock = realtime\ninputs = 8\noutputs = 8\nsampleRate = 96000\nbufferSize = 128\n");
    DeviceAnswer second;
    bool readyInCompletion = true;
    int rateInCompletion = 0;
    engine->openDeviceAsync ("Second Interface", 128, [&] (bool success, const juce::String& message)
                             {
        second = { true, success, message, engine->getDeviceState() };
        readyInCompletion = driver.view->isServerReady();
        rateInCompletion = driver.view->sampleRate.load(); });
    switching = true;
    ASSERT_TRUE (pumpUntil ([&]
                            { return second.done; }));
    watching = false;
    watcher.join();

    ASSERT_TRUE (second.success) << second.message;
    EXPECT_EQ (engine->getIpcManager(), ipc);
    EXPECT_FALSE (readyInCompletion);
    EXPECT_EQ (rateInCompletion, 96000);
    EXPECT_EQ (staleReady.load(), 0);
    EXPECT_TRUE (driver.view->isServerReady());
    EXPECT_EQ (driver.view->sampleRate.load(), 96000);
    EXPECT_EQ (driver.view->blockSize.load(), 128);
    EXPECT_EQ (engine->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (engine->getCurrentBufferSize(), 128);
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
}

// The interface changes its format from its own control panel: it asks for a
// reset (buffer size) or reports a new rate, the device is rebuilt under the
// engine, and the block tells every driver the format it runs at now, as a
// switch by the user does.
TEST_F (AudioEngineTest, AFormatChangeFromTheInterfaceReachesTheBlock)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());
    DriverView driver;
    ASSERT_NE (driver.view, nullptr);
    ASSERT_EQ (driver.view->blockSize.load(), 256);

    struct Case
    {
        int rate;
        int buffer;
    };

    for (auto const& c : { Case{ 48000, 512 }, Case{ 44100, 512 } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.buffer) + " samples");
        writeSettings (realTimeSettingsWith (8, 8, c.rate, c.buffer));
        auto* const device = engine->getDeviceManager().getAudioDeviceManager()->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        device->showControlPanel();

        EXPECT_TRUE (pumpUntil ([&]
                                { return driver.view->blockSize.load() == c.buffer && driver.view->sampleRate.load() == c.rate; }));
        EXPECT_TRUE (driver.view->isServerReady());
        EXPECT_EQ (engine->getCurrentBufferSize(), c.buffer);
        EXPECT_EQ (engine->getCurrentSampleRate(), (double)c.rate);
        EXPECT_TRUE (blocksKeepComing (10)) << "the console stopped after the reset";
    }
}

TEST_F (AudioEngineTest, DawChannelCountsAreClampedEverywhereWhileAudioRuns)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());

    AsyncLogCapture log;
    engine->setIpcChannelCounts (-1, 300);

    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    EXPECT_TRUE (log.contains ("AudioEngine: Resized IPC meter states - Inputs: 0, Outputs: 256"));
    EXPECT_TRUE (log.contains ("AudioEngine: IPC channel counts updated - Inputs: 0, Outputs: 256"));
    EXPECT_EQ (engine->getIpcInputCount(), 0);
    EXPECT_EQ (engine->getIpcOutputCount(), 256);
    EXPECT_EQ (engine->getSession()->ipcConfig.inputs.size(), 0u);
    EXPECT_EQ (engine->getSession()->ipcConfig.outputs.size(), 256u);
    EXPECT_EQ (engine->getCallbackProcessor().getIpcInputChannelCount(), 0);
    EXPECT_EQ (engine->getCallbackProcessor().getIpcOutputChannelCount(), 256);
    EXPECT_EQ (engine->getIpcManager()->getNumInputChannels(), 0);
    EXPECT_EQ (engine->getIpcManager()->getNumOutputChannels(), 256);
    EXPECT_EQ (engine->getDawSendMeter (0), nullptr);
    EXPECT_NE (engine->getDawReturnMeter (255), nullptr);
    EXPECT_EQ (engine->getDawReturnMeter (256), nullptr);

    // Counts and rebuilds back and forth while blocks keep coming.
    for (int round = 0; round < 40; ++round)
    {
        engine->setIpcChannelCounts (round % 2 == 0 ? 8 : 256, round % 3 == 0 ? 0 : 300);

        if (round % 4 == 0)
            engine->updateRuntimeState();
    }

    EXPECT_TRUE (blocksKeepComing (10));
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
}

// The X-runs field's figure holds the DAW Send blocks a DAW's host lost, as
// its driver tells them (a driver that counts them, or one that predates the
// count by its late switches), beside what the callback counted itself.
TEST_F (AudioEngineTest, TheDropoutCountHoldsTheDawSendBlocksADriverTellsLost)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());
    DriverView driver;
    ASSERT_NE (driver.view, nullptr);
    auto& block = *driver.view;
    auto* const ipc = engine->getIpcManager();
    ASSERT_NE (ipc, nullptr);

    // The count less the callback's dropouts and the DAW Returns' lost blocks,
    // read while neither moved (each only grows): a loaded machine may add
    // some at any moment.
    auto const beyondCallbackAndReturns = [&]() -> std::optional<std::uint64_t>
    {
        auto const& callback = engine->getCallbackProcessor().getDropoutCounts();

        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            auto const own = callback.total();
            auto const returns = ipc->getLostReturnBlocks();
            auto const count = engine->getDropoutCount();

            if (own == callback.total() && returns == ipc->getLostReturnBlocks())
                return count - own - returns;
        }

        return std::nullopt;
    };

    struct Case
    {
        const char* driver;
        std::uint8_t followsTags;
        std::uint64_t lost;
        int lateSwitches;
        std::uint64_t counted;
    };

    for (auto const& c : { Case{ "a driver that counts them, whose late switch stands for the same blocks", 1, 5, 1, 5 },
                           Case{ "a driver that predates the count, a late switch a wake", 0, 0, 3, 3 } })
    {
        SCOPED_TRACE (c.driver);
        auto const before = beyondCallbackAndReturns();
        ASSERT_TRUE (before.has_value());

        block.driverFollowsTags.store (c.followsTags);
        block.outputRings[0].lostInputBlocks.fetch_add (c.lost);

        for (int i = 0; i < c.lateSwitches; ++i)
            block.countLateSwitch();

        // The audio thread looks before each block it publishes: the first
        // block seen may have looked before the driver told anything, and a
        // leap of the clock past a stall shows before its block's look.
        ASSERT_NO_FATAL_FAILURE (blocksPass (3));

        auto const after = beyondCallbackAndReturns();
        ASSERT_TRUE (after.has_value());
        EXPECT_EQ (*after - *before, c.counted);
    }
}

TEST_F (AudioEngineTest, AThousandStructuralRebuildsWhileTheInterfaceRuns)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());

    DriverView driver;
    ASSERT_NE (driver.view, nullptr);
    FakeDriver daw (*driver.view);

    auto* session = engine->getSession();
    auto& mixer = *session->mixers.front();
    double longestMs = 0.0, totalMs = 0.0;
    constexpr int rebuilds = 1000;

    // The session is edited only while processing is paused, the way the
    // structural-change hook does it: records the published snapshot points
    // into must not go away under a running block. Every edit is followed by
    // a rebuild inside that pause, and every pause by a rebuild of the running
    // device, which pauses by itself.
    for (int i = 0; i < rebuilds; ++i)
    {
        auto const start = std::chrono::steady_clock::now();
        auto const previous = engine->pauseAudio();
        ASSERT_EQ (previous, DeviceManager::running);

        if (i % 2 == 0)
        {
            auto channel = std::make_shared<Okari::ChannelConfig> ("ch_extra", "Extra", Okari::ChannelConfig::Stereo,
                                                                   Okari::ChannelConfig::Regular);
            channel->parentMixerId = mixer.id;
            mixer.channels.push_back (channel);
            RoutingConnection route;
            route.sourceType = Okari::HardwareInput;
            route.sourceId = "hw_in_0";
            route.destinationType = Okari::MixerChannel;
            route.destinationId = "ch_extra";
            session->routing.connections.push_back (route);
        }
        else
        {
            mixer.channels.pop_back();
            session->routing.connections.pop_back();
        }

        engine->updateRuntimeState();
        engine->resumeAudio (previous);
        auto const ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        totalMs += ms;
        longestMs = std::max (longestMs, ms);

        engine->updateRuntimeState();
        ASSERT_EQ (engine->getDeviceState(), DeviceManager::running);
    }

    // One block of 256 frames at 48 kHz lasts 5.33 ms; the gap is the paused
    // rebuild plus the block that is silenced because its generation changed.
    std::cout << "[ rebuild  ] mean " << totalMs / rebuilds << " ms, longest " << longestMs << " ms ("
              << longestMs / (256.0 / 48.0) << " blocks of 256 at 48 kHz)" << std::endl;

    EXPECT_TRUE (blocksKeepComing (20));
    EXPECT_TRUE (pumpUntil ([&]
                            { return engine->getMainBusMeterLeft (0)->peakDb.load() > -20.0f; }));
    EXPECT_EQ (engine->getRuntimeStateManager().getRuntimeState()->errorCount.load(), 0);
}

// Opening a session or a new one: the outgoing session fades to silence over
// 20 ms before it is replaced, with no frame stepping, and the new one fades
// in. Input 1 carries a constant, straight to output 1 (no ramp of its own)
// and through a channel and its bus to output 2 (whose new records fade in
// with it).
TEST_F (AudioEngineTest, ReplacingTheSessionFadesTheOutputsOutThenTheNewOneIn)
{
    auto const constant = folder / "constant.f32";
    {
        std::vector<float> samples (64, 0.5f);
        std::ofstream (constant, std::ios::binary).write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    }

    writeSettings (std::string (realTimeSettings) + "input1 = file:" + constant.string() + "\ncapture = "
                   + captureFolder().string() + "\n");

    auto makeSession = []
    {
        Okari::SessionConfig session;
        auto mixer = std::make_shared<Okari::MixerConfig> ("m", "M");
        mixer->addChannel (std::make_shared<Okari::ChannelConfig> ("c", "C", 0, 0));
        session.mixers.push_back (mixer);
        addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::HardwareOutput, Okari::makeHwOutId (0), 0);
        addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "c", 0);
        addRoute (session, Okari::MixerMainBus, "m", 0, Okari::HardwareOutput, Okari::makeHwOutId (1), 0);
        return session;
    };

    auto bothHeard = [&]
    {
        auto* first = engine->getHardwareOutputMeter (0);
        auto* second = engine->getHardwareOutputMeter (1);
        return first != nullptr && second != nullptr && first->peakDb.load() > -10.0f && second->peakDb.load() > -10.0f;
    };

    ASSERT_TRUE (engine->initialize (makeSession()));
    ASSERT_TRUE (openDeviceOn (*engine));
    engine->updateRuntimeState();
    ASSERT_TRUE (pumpUntil (bothHeard));
    ASSERT_TRUE (blocksKeepComing (10));

    engine->setSession (std::make_unique<Okari::SessionConfig> (makeSession()));
    engine->updateRuntimeState();
    ASSERT_TRUE (pumpUntil (bothHeard));
    ASSERT_TRUE (blocksKeepComing (30));

    // Closing the device closes the capture.
    engine.reset();
    auto const direct = capturedOutput (0);
    auto const mixed = capturedOutput (1);
    ASSERT_FALSE (direct.empty());
    ASSERT_FALSE (mixed.empty());

    // The direct route rises along the outputs' ramp alone; the channel's
    // new records multiply it by their fader, pan and bus ramps.
    EXPECT_TRUE (fadesOutThenIn (direct, 0.5f, 1.0f));
    EXPECT_TRUE (fadesOutThenIn (mixed, *std::max_element (mixed.begin(), mixed.end()), 4.0f));
}

TEST_F (AudioEngineTest, RebuildsLeaveAStateTheyDidNotPauseAsTheyFoundIt)
{
    ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));

    {
        AsyncLogCapture log;
        engine->updateRuntimeState();
        EXPECT_TRUE (log.contains ("AudioEngine: updateRuntimeState() - audio already paused"));
        EXPECT_FALSE (log.contains ("AudioEngine: Audio processing resumed"));
        EXPECT_EQ (engine->getDeviceState(), DeviceManager::idle);
    }

    DeviceAnswer answer;
    ASSERT_TRUE (openAndRebuild ("Simulated Interface", 256, answer));

    {
        AsyncLogCapture log;
        auto const previous = engine->pauseAudio();
        EXPECT_EQ (previous, DeviceManager::running);
        engine->updateRuntimeState();
        EXPECT_EQ (engine->getDeviceState(), DeviceManager::closingOrPaused);
        EXPECT_TRUE (log.contains ("AudioEngine: updateRuntimeState() - audio already paused"));
        engine->resumeAudio (previous);
        EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    }

    {
        // A running device is not paused: a block takes the new state in.
        AsyncLogCapture log;
        auto const before = engine->getHandOverStats().count;
        engine->updateRuntimeState();
        EXPECT_FALSE (log.contains ("AudioEngine: updateRuntimeState() - audio processing paused"));
        EXPECT_TRUE (log.contains ("AudioEngine: Runtime state handed over"));
        EXPECT_EQ (engine->getHandOverStats().count, before + 1);
        EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    }

    // A rebuild asked for while an open runs waits for its worker and leaves
    // the state to the open's answer, which ends the open.
    DeviceAnswer reopen;
    engine->openDeviceAsync ("Simulated Interface", 256, answerInto (reopen));
    engine->updateRuntimeState();
    EXPECT_FALSE (engine->getDeviceManager().isWorkerRunning());
    EXPECT_TRUE (engine->getDeviceManager().isOperationInProgress());
    ASSERT_TRUE (pumpUntil ([&]
                            { return reopen.done; }));
    EXPECT_TRUE (reopen.success);
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    EXPECT_FALSE (engine->getDeviceManager().isOperationInProgress());
}

TEST_F (AudioEngineTest, ShutdownWithdrawsTheServerAndLeavesNoBlockBehind)
{
    ASSERT_NO_FATAL_FAILURE (startRunning());

    {
        DriverView driver;
        ASSERT_NE (driver.view, nullptr);
        EXPECT_TRUE (driver.view->isServerReady());

        AsyncLogCapture log;
        engine->shutdown();
        engine->shutdown();
        EXPECT_EQ (log.count ("AudioEngine: Shutting down..."), 2u);
        EXPECT_EQ (log.count ("AudioEngine: Shutdown complete."), 2u);

        // A driver still holding the block reads that the console is gone.
        EXPECT_FALSE (driver.view->isServerReady());
        EXPECT_EQ (engine->getDeviceState(), DeviceManager::idle);
        EXPECT_EQ (engine->getIpcManager(), nullptr);
        EXPECT_EQ (engine->getCurrentDeviceName(), "[None]");
    }

    EXPECT_EQ (IPCBlockMapping::openMapping(), nullptr);

    // Everything was released: the engine starts again.
    EXPECT_TRUE (engine->initialize (Okari::createDefaultSession()));
}

TEST_F (AudioEngineTest, ASessionNamingTheDeviceOpensItDuringInitialisation)
{
    auto session = Okari::createDefaultSession();
    session.hwConfig.deviceName = "Simulated Interface";
    session.hwConfig.bufferSize = 256;

    ASSERT_TRUE (engine->initialize (session));
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    EXPECT_EQ (engine->getIpcInputCount(), 8);
    EXPECT_EQ (engine->getIpcOutputCount(), 8);
    EXPECT_EQ (engine->getCallbackProcessor().getIpcInputChannelCount(), 8);
    EXPECT_NE (engine->getHardwareInputMeter (7), nullptr);
    EXPECT_NE (engine->getHardwareOutputMeter (7), nullptr);
    ASSERT_NE (engine->getIpcManager(), nullptr);
    DriverView driver;
    ASSERT_NE (driver.view, nullptr);
    EXPECT_TRUE (driver.view->isServerReady());
}

TEST_F (AudioEngineTest, AFailedInitialisationLeavesNoFlagOfTheOldRuntimeStateBehind)
{
    auto session = Okari::createDefaultSession();
    session.hwConfig.deviceName = "Missing Interface";

    AsyncLogCapture log;
    EXPECT_FALSE (engine->initialize (session));
    EXPECT_TRUE (log.contains ("AudioEngine: Failed to open ASIO device: Target device 'Missing Interface' not found"));
    EXPECT_EQ (engine->getDeviceManager().isProcessing.load(), nullptr);
    EXPECT_FALSE (engine->getRuntimeStateManager().isInitialized());

    // A pause after the failure waits on nothing freed, and a new start works.
    engine->getDeviceManager().waitForAudioCallbackToComplete();
    ASSERT_NO_FATAL_FAILURE (startRunning());
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
}

TEST_F (AudioEngineTest, AStartThatCannotMapTheDawBlockLeavesTheOpenedDeviceToBeClosed)
{
    auto session = Okari::createDefaultSession();
    session.hwConfig.deviceName = "Simulated Interface";
    session.hwConfig.bufferSize = 256;

    // A name the system refuses: the DAW block cannot be made after the device opened.
    auto const goodPrefix = std::string (std::getenv ("OKARI_SHM_PREFIX"));
    ::setenv ("OKARI_SHM_PREFIX", "no/such/", 1);

    AsyncLogCapture log;
    EXPECT_FALSE (engine->initialize (session));
    ::setenv ("OKARI_SHM_PREFIX", goodPrefix.c_str(), 1);
    EXPECT_TRUE (log.contains ("AudioEngine: ERROR - IPCManager initialization failed"));
    EXPECT_EQ (engine->getIpcManager(), nullptr);

    // The device is not left paused: shutting down closes it and unhooks the engine.
    EXPECT_EQ (engine->getDeviceState(), DeviceManager::running);
    engine->shutdown();
    EXPECT_FALSE (log.contains ("DeviceManager: Already shutting down, ignoring duplicate call"));
    EXPECT_TRUE (log.contains ("DeviceManager: Shutdown complete"));
    EXPECT_EQ (engine->getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
}

} // namespace

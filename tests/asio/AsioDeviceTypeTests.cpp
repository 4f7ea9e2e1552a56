/*
 * Runs the ASIO device type against a simulated driver whose behaviour each test writes into a
 * settings file, alone or under a JUCE AudioDeviceManager. A probe serves as the audio callback:
 * it compares each input with the signal expected, plays known signals back and counts starts,
 * stops, blocks and mismatches. Settings must be written before the driver is loaded, and most
 * results are read after the device has been closed, when no callback can still change them. Many
 * tests end by checking that the driver library is unloaded and the callback slots are free again.
 */
#include "SimulatedInterfaceFixture.h"
#include "StreamProbe.h"
#include "support/RealtimeGuard.h"
#include "support/TestEnvironment.h"

#include "engine/AsioAudioIODevice.h"
#include "engine/AsioAudioIODeviceType.h"
#include "engine/AudioCallbackProcessor.h"
#include "engine/AudioDeviceTypes.h"

#include <dirent.h>
#include <thread>

using namespace OkariTest;

namespace
{
    // Inputs 4 to 7 are left out on purpose, so the interface falls back to its defaults for them.
    // eightExpectedInputs lists the same signals channel by channel and must be changed together
    // with this text.
    constexpr const char* eightChannelSettings = "clock = test\ninputs = 8\noutputs = 8\n"
                                                 "input1 = ramp:16777216:16777216\ninput2 = sine:440:0.5\n"
                                                 "input3 = impulse:100:0.75\ninput8 = ramp:777\n";

    // The signals the probe should receive for eightChannelSettings, in channel order. For the
    // inputs without a setting the frequency is 110 times the channel number: index 3 gives
    // "sine:440:0.25" and index 6 gives "sine:770:0.25".
    std::vector<std::string> eightExpectedInputs()
    {
        std::vector<std::string> signals{ StreamProbe::positionRamp, "sine:440:0.5", "impulse:100:0.75" };

        // Inputs without a setting carry the interface's default sine.
        for (int channel = 3; channel < 7; ++channel)
            signals.push_back ("sine:" + std::to_string (110 * (channel + 1)) + ":0.25");

        signals.push_back ("ramp:777");
        return signals;
    }

    // Each output gets a ramp with its own length and level, so swapped channels cannot pass for
    // each other: the first is "ramp:500:0.1" and the last "ramp:507:0.8". The level is made by
    // putting the channel number after "0.", which works up to nine channels; a tenth would get
    // 0.10, the level of the first.
    std::vector<std::string> eightOutputSignals()
    {
        std::vector<std::string> signals;

        for (int channel = 0; channel < 8; ++channel)
            signals.push_back ("ramp:" + std::to_string (500 + channel) + ":0." + std::to_string (channel + 1));

        return signals;
    }

    // Counts "." and ".." too and, for /proc/self/fd, the descriptor that reading the folder
    // itself opens. The result is therefore only good for comparison with another count of the
    // same folder. A folder that cannot be opened counts as 0.
    int countEntries (const char* folder)
    {
        int count = 0;

        if (auto* dir = ::opendir (folder))
        {
            while (::readdir (dir) != nullptr)
                ++count;

            ::closedir (dir);
        }

        return count;
    }

    // A mask with the lowest count bits set, meaning the first count channels; 0 gives an empty
    // mask.
    juce::BigInteger channels (int count)
    {
        juce::BigInteger bits;
        bits.setRange (0, count, true);
        return bits;
    }

    /** A JUCE device manager that knows the "ASIO" type and nothing else. */
    struct AsioOnlyManager
    {
        // JUCE adds the platform's own device types only while its list is empty, so adding this
        // one first keeps the others out.
        AsioOnlyManager() { manager.addAudioDeviceType (createAsioDeviceType()); }

        /** What the console does on its device thread: initialise with the
            saved setup, then apply the wanted rate, size and channels. */
        juce::String open (const juce::String& name, double rate, int bufferSize, int ins, int outs)
        {
            juce::XmlElement setup ("DEVICESETUP");
            setup.setAttribute ("deviceType", "ASIO");
            setup.setAttribute ("audioOutputDeviceName", name);
            setup.setAttribute ("audioInputDeviceName", name);
            // The false turns off the fallback to a default device, so a device that does not open
            // is reported instead of being replaced by another.
            auto error = manager.initialise (2, 2, &setup, false, {}, nullptr);

            if (error.isNotEmpty())
                return error;

            // The setup is read back after initialising and then changed, so fields not set here
            // keep the values the manager chose.
            auto config = manager.getAudioDeviceSetup();
            // One ASIO driver serves both directions, so input and output must carry the same
            // name.
            config.inputDeviceName = config.outputDeviceName = name;
            config.sampleRate = rate;
            config.bufferSize = bufferSize;
            // While these flags are set, JUCE replaces the channel masks with its default ones,
            // and the masks below would have no effect.
            config.useDefaultInputChannels = config.useDefaultOutputChannels = false;
            config.inputChannels = channels (ins);
            config.outputChannels = channels (outs);
            return manager.setAudioDeviceSetup (config, true);
        }

        /** open() and then the callback, both on a worker thread of their own. */
        juce::String openOnWorker (const juce::String& name, double rate, int bufferSize, int ins, int outs,
                                   juce::AudioIODeviceCallback& callback)
        {
            // Written on the worker and read here only after the join, which makes the plain
            // variable sufficient.
            juce::String error;
            std::thread worker ([&]
                                {
                error = open (name, rate, bufferSize, ins, outs);

                if (error.isEmpty())
                    manager.addAudioCallback (&callback); });
            worker.join();
            return error;
        }

        // The callback is removed while the device is still open, so it gets its stop call from
        // the removal, and the device is closed after that. Once this returns, the worker has
        // finished and the probe's results are final.
        void closeOnWorker (juce::AudioIODeviceCallback& callback)
        {
            std::thread worker ([&]
                                {
                manager.removeAudioCallback (&callback);
                manager.closeAudioDevice(); });
            worker.join();
        }

        juce::AudioDeviceManager manager;
    };

    // Waits for the thread to end before returning, so the function may capture the caller's
    // locals by reference.
    template <typename Function>
    void onWorkerThread (Function function)
    {
        std::thread worker (function);
        worker.join();
    }

    using DeviceSlots = AsioCallbackSlots<AsioAudioIODevice, AsioAudioIODevice::maxOpenDevices>;
} // namespace

using AsioDeviceTypeTests = SimulatedInterfaceFixture;

// Listing reads the registered names and class ids alone; a driver is loaded when a device is
// created for it. That is why a driver that cannot be loaded still appears in the list, and its
// problem shows up later as the device's last error.
TEST_F (AsioDeviceTypeTests, ListsRegisteredDriversWithoutLoadingAny)
{
    // This class id is well formed but has no class behind it, so the entry is listed and fails on
    // loading. The next one is no class id at all and is left out of the list.
    registerDriverName ("Broken Interface", "{0BADF00D-0000-0000-0000-000000000000}");
    registerDriverName ("No Class Id", "not a class id");

    AsioOnlyManager asio;
    ASSERT_EQ (asio.manager.getAvailableDeviceTypes().size(), 1);
    auto* type = asio.manager.getAvailableDeviceTypes().getFirst();
    EXPECT_EQ (type->getTypeName(), "ASIO");
    EXPECT_FALSE (type->hasSeparateInputsAndOutputs());

    type->scanForDevices();
    EXPECT_EQ (type->getDeviceNames (false), juce::StringArray ("Broken Interface", "Simulated Interface"));
    EXPECT_EQ (type->getDeviceNames (true), type->getDeviceNames (false));
    EXPECT_FALSE (isLibraryLoaded());

    // Two different names are refused with a null result, since a device is a single driver for
    // both directions. An unknown name gives null too.
    EXPECT_EQ (type->createDevice ("Simulated Interface", "Broken Interface"), nullptr);
    EXPECT_EQ (type->createDevice ("Nothing Like It", {}), nullptr);

    // Naming just one direction is enough, here the input. A driver that fails to load still gives
    // a device object, which carries the error text; COM error 0x80040154 means the class is not
    // registered.
    std::unique_ptr<juce::AudioIODevice> broken (type->createDevice ({}, "Broken Interface"));
    ASSERT_NE (broken, nullptr);
    EXPECT_EQ (broken->getLastError(), "Cannot load the ASIO driver \"Broken Interface\" (COM error 0x80040154)");
}

// Follows audio both ways through the manager, with opening and closing done on worker threads.
// The probe checks the inputs as they arrive, and the outputs are compared afterwards with what
// the interface captured.
TEST_F (AsioDeviceTypeTests, OpensOnAWorkerThreadAndStreamsSampleExactBothWays)
{
    writeSettings (std::string (eightChannelSettings) + "capture = " + captureFolder().string() + "\n");
    // The probe is declared before the manager, so it outlives the manager that holds a pointer to
    // it.
    StreamProbe probe (eightExpectedInputs(), eightOutputSignals(), 48000.0);
    AsioOnlyManager asio;
    ASSERT_EQ (asio.openOnWorker ("Simulated Interface", 48000.0, 256, 8, 8, probe), juce::String());
    // 2000 blocks of 256 frames are 512000 frames per channel.
    ASSERT_TRUE (StreamProbe::pumpUntil ([&]
                                         { return probe.blocks.load() >= 2000; }));

    auto* device = asio.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Simulated Interface");
    EXPECT_EQ (device->getTypeName(), "ASIO");
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (device->getActiveInputChannels(), channels (8));
    EXPECT_EQ (device->getActiveOutputChannels(), channels (8));
    EXPECT_EQ (device->getInputLatencyInSamples(), 288);
    EXPECT_EQ (device->getOutputLatencyInSamples(), 320);
    EXPECT_EQ (probe.startBufferSize.load(), 256);

    // Closing comes before the results are read, so the probe's counters and the captured outputs
    // no longer change.
    asio.closeOnWorker (probe);

    EXPECT_EQ (probe.mismatches.load(), 0u);
    EXPECT_EQ (probe.stops.load(), 1);
    EXPECT_FALSE (isLibraryLoaded());

    // Before the probe was added the manager played silence; from its first
    // block on, every output carries the probe's signal at the position of
    // the input it answered.
    const auto first = (std::size_t)probe.firstPosition.load();
    // lastPosition is where the last block begins, so one block is added to get the end. If that
    // block began at 511744, the end would be 512000.
    const auto end = (std::size_t)probe.lastPosition.load() + 256;
    const auto outputSignals = eightOutputSignals();

    for (int channel = 0; channel < 8; ++channel)
    {
        const auto captured = capturedOutput (channel);
        // The capture may run past the probe's last block, so it has to be at least this long, not
        // exactly. Stopping here also keeps the ranges below inside the captured data.
        ASSERT_GE (captured.size(), end) << channel;
        EXPECT_EQ (firstDifference (std::vector<float> (captured.begin(), captured.begin() + (long)first), std::vector<float> (first, 0.0f)), -1) << channel;
        // The expected signal starts at the sample position first, not at 0, because the probe
        // plays each output according to the interface's position. A result of -1 means that no
        // sample differs.
        EXPECT_EQ (firstDifference (std::vector<float> (captured.begin() + (long)first, captured.begin() + (long)end),
                                    signalSamples (outputSignals[(std::size_t)channel], 48000.0, end - first, first)),
                   -1)
            << channel;
    }
}

TEST_F (AsioDeviceTypeTests, RealTimeClockKeepsTheNominalRate)
{
    // The one slow test: ten seconds of real time at 48 kHz in blocks of 256.
    // A starved host misses periods, as on a real interface, so the clock is
    // read from the positions it reports, not from how many blocks arrived.
    writeSettings ("clock = realtime\ninputs = 2\noutputs = 2\ninput1 = ramp:16777216:16777216\n");
    StreamProbe probe ({ StreamProbe::positionRamp }, {}, 48000.0);
    // 48000 * 10 / 256 is 1875 blocks. The probe is told to keep one more time than that.
    const std::uint64_t blocksInTenSeconds = 48000 * 10 / 256;
    probe.keepBlockTimes (blocksInTenSeconds + 1);
    AsioOnlyManager asio;
    // The clock starts after this, so no position can arrive before its
    // time has passed since; the probe's first block can come late, though.
    const auto beforeOpen = std::chrono::steady_clock::now();
    ASSERT_EQ (asio.openOnWorker ("Simulated Interface", 48000.0, 256, 2, 2, probe), juce::String());
    // The wait is for a position, not a number of blocks, because missed blocks still move the
    // position on. Ten seconds of audio get up to twenty seconds to arrive.
    EXPECT_TRUE (StreamProbe::pumpUntil ([&]
                                         { return probe.lastPosition.load() >= 48000 * 10; },
                                         20000));

    // lastTime is read without any synchronisation below, so the stream has to be closed first.
    asio.closeOnWorker (probe);

    const auto seconds = std::chrono::duration<double> (probe.lastTime - beforeOpen).count();
    // The tolerance of 480 Hz is one percent of the nominal rate.
    EXPECT_NEAR (probe.fittedSampleRate(), 48000.0, 480.0)
        << "over " << seconds << " s, blocks " << probe.blocks.load() << ", positions "
        << probe.firstPosition.load() << ".." << probe.lastPosition.load();
    // A block at position 480000 cannot arrive sooner than ten seconds after the clock started.
    // beforeOpen was taken earlier still, so the elapsed time can be longer than the position says
    // but not shorter.
    EXPECT_GE (seconds, (double)probe.lastPosition.load() / 48000.0);
    EXPECT_EQ (probe.mismatches.load(), 0u);
}

// The device is driven directly here, without an AudioDeviceManager, because the manager takes a
// lock of its own around each callback. What the probe counts is then the work of the device and
// the probe.
TEST_F (AsioDeviceTypeTests, CallbackPathAllocatesNothingAndTakesNoLock)
{
    writeSettings (eightChannelSettings);
    AsioAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Simulated Interface", "Simulated Interface"));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open (channels (8), channels (8), 48000.0, 128), juce::String());

    StreamProbe probe (eightExpectedInputs(), eightOutputSignals(), 48000.0);
    // Guards 2000 blocks and leaves out the first ten, so work done once at the start of the
    // stream is not counted.
    probe.guardBlocks (10, 2010);
    device->start (&probe);
    // The probe raises this flag itself when the guarded range is over, so the device is not
    // stopped halfway through it.
    ASSERT_TRUE (StreamProbe::pumpUntil ([&]
                                         { return probe.guardDone.load(); }));
    device->stop();
    device->close();

    EXPECT_EQ (probe.mismatches.load(), 0u);
    EXPECT_EQ (probe.guardAllocations.load(), 0u);
    EXPECT_EQ (probe.guardLocks.load(), 0u);
}

// The settings describe an interface with uneven figures, so values that come from the driver can
// be told from values assumed by the device. The channel names, rates and sizes are available
// before the device is opened.
TEST_F (AsioDeviceTypeTests, OffersWhatTheDriverOffersAndFallsBackToItsPreferredSize)
{
    writeSettings ("clock = test\ninputs = 3\noutputs = 5\nbufferSize = 200\nminBufferSize = 64\nmaxBufferSize = 512\n"
                   "sampleRate = 44100\ninputLatency = 11\noutputLatency = 22\n");
    AsioAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Simulated Interface", {}));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getLastError(), juce::String());

    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ("Input 1", "Input 2", "Input 3"));
    EXPECT_EQ (device->getOutputChannelNames().size(), 5);
    EXPECT_EQ (device->getOutputChannelNames()[4], "Output 5");
    EXPECT_EQ (device->getAvailableSampleRates(), juce::Array<double> (44100.0, 48000.0, 96000.0));
    // The sizes are the powers of two from 64 to 512 with the preferred size 200 sorted in among
    // them.
    EXPECT_EQ (device->getAvailableBufferSizes(), juce::Array<int> (64, 128, 200, 256, 512));
    EXPECT_EQ (device->getDefaultBufferSize(), 200);
    EXPECT_EQ (device->getCurrentBitDepth(), 32);
    EXPECT_TRUE (device->hasControlPanel());
    EXPECT_FALSE (device->isOpen());

    // Channels beyond the driver's are ignored; an unoffered size gives way
    // to the driver's preferred one.
    ASSERT_EQ (device->open (channels (2), channels (9), 96000.0, 300), juce::String());
    EXPECT_TRUE (device->isOpen());
    // Opening prepares the stream, but the device does not count as playing until start is called.
    EXPECT_FALSE (device->isPlaying());
    // 300 is not in the list above, so the preferred 200 is used and open still succeeds.
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 200);
    EXPECT_EQ (device->getCurrentSampleRate(), 96000.0);
    // Nine outputs were asked for and five exist, so the mask is cut to the first five.
    EXPECT_EQ (device->getActiveOutputChannels(), channels (5));
    EXPECT_EQ (device->getInputLatencyInSamples(), 11);
    EXPECT_EQ (device->getOutputLatencyInSamples(), 22);
    device->close();
    EXPECT_FALSE (device->isOpen());
    // The device object still exists here: closing it is enough to unload the driver, without
    // deleting it.
    EXPECT_FALSE (isLibraryLoaded());
}

// Covers a driver that does not start, a sample rate it does not offer and a request without
// channels. Each must give a readable text, leave the device closed and let go of the driver.
TEST_F (AsioDeviceTypeTests, ReportsOpenFailuresAsTextAndUnloadsTheDriver)
{
    struct Case
    {
        std::string settings;
        double rate;
        int inputs, outputs;
        juce::String error;
    };

    const Case cases[] = {
        { "clock = test\ntestBlocks = x\n", 48000.0, 2, 2,
          "The ASIO driver \"Simulated Interface\" did not start: " + settingsProblem ("line 2: testBlocks must be a whole number, 0 or more") },
        { "clock = test\n", 88200.0, 2, 2, "The ASIO driver \"Simulated Interface\" cannot run at 88200 Hz" },
        { "clock = test\n", 48000.0, 0, 0, "No channels of \"Simulated Interface\" are active" },
    };

    AsioAudioIODeviceType type;
    type.scanForDevices();

    for (const auto& c : cases)
    {
        writeSettings (c.settings);
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Simulated Interface", {}));
        ASSERT_NE (device, nullptr);
        auto error = device->getLastError();

        // A driver that could not start has already left its error on the device, so open is tried
        // only when there is none. Either way the first error reported is the one compared.
        if (error.isEmpty())
            error = device->open (channels (c.inputs), channels (c.outputs), c.rate, 256);

        EXPECT_EQ (error, c.error);
        EXPECT_FALSE (device->isOpen());
        // The device is deleted before the library check, so nothing in this loop still holds the
        // driver when the next case writes its settings.
        device.reset();
        EXPECT_FALSE (isLibraryLoaded()) << c.error;
    }
}

// Opens and closes the same device a hundred times on one worker thread and compares threads, file
// descriptors and callback slots with the state before. The probe stays registered with the
// manager throughout, so each opening starts it and each closing stops it.
TEST_F (AsioDeviceTypeTests, HundredOpenCloseCyclesLeakNothingAndUnloadTheDriverEachTime)
{
    writeSettings ("clock = test\ninputs = 2\noutputs = 2\ninput1 = ramp:16777216:16777216\n");
    StreamProbe probe ({ StreamProbe::positionRamp }, {}, 48000.0);
    AsioOnlyManager asio;
    asio.manager.addAudioCallback (&probe);

    // Warm up once, so everything created on first use already exists.
    ASSERT_EQ (asio.open ("Simulated Interface", 48000.0, 256, 2, 2), juce::String());
    asio.manager.closeAudioDevice();

    // The baselines are taken after the warm-up and with the device closed, so threads and files
    // that are made once and kept are part of them.
    const auto threadsBefore = threadIds();
    ASSERT_TRUE (threadsBefore.has_value());
    const auto filesBefore = countEntries ("/proc/self/fd");
    // Plain counters are enough: the worker changes them and they are read after it has been
    // joined.
    int unloaded = 0, streamed = 0;

    onWorkerThread ([&]
                    {
        for (int cycle = 0; cycle < 100; ++cycle)
        {
            // The rate, size and channels are still those of the warm-up, since the manager keeps
            // its setup when the device is closed; only the names are set again.
            auto config = asio.manager.getAudioDeviceSetup();
            config.inputDeviceName = config.outputDeviceName = "Simulated Interface";

            // A failed opening ends the loop, and the counts of 100 expected below then fail. The
            // worker does not have to report anything itself.
            if (asio.manager.setAudioDeviceSetup (config, true).isNotEmpty())
                break;

            // The probe's block count runs on over all cycles, so each cycle waits for three more
            // blocks than it started with.
            const auto blocksBefore = probe.blocks.load();
            streamed += StreamProbe::pumpUntil ([&] { return probe.blocks.load() >= blocksBefore + 3; }) ? 1 : 0;
            asio.manager.closeAudioDevice();
            unloaded += isLibraryLoaded() ? 0 : 1;
        } });

    asio.manager.removeAudioCallback (&probe);
    EXPECT_EQ (streamed, 100);
    EXPECT_EQ (unloaded, 100);
    // A finished thread may take a moment to disappear from the system's list, so the check lets
    // the threads settle instead of comparing once.
    EXPECT_TRUE (threadsSettleAmong (*threadsBefore));
    // Both counts include the descriptor used for counting, so the difference is what the cycles
    // left open.
    EXPECT_EQ (countEntries ("/proc/self/fd"), filesBefore);
    EXPECT_EQ (DeviceSlots::countInUse(), 0u);
    // The number of starts is not fixed here, but each of them must have been matched by a stop.
    EXPECT_EQ (probe.starts.load(), probe.stops.load());
    EXPECT_EQ (probe.mismatches.load(), 0u);
}

// ASIO callbacks carry no pointer to the device they belong to, so each open device needs callback
// functions of its own, taken from a limited set of slots. Two streams at once show that the
// blocks of one do not reach the other.
TEST_F (AsioDeviceTypeTests, TwoInterfacesStreamAtOnceThroughTheirOwnCallbackSlots)
{
    writeSettings ("clock = test\ninputs = 1\noutputs = 1\ninput1 = ramp:16777216:16777216\n");
    // Both names carry the same class id, so one simulated driver appears as two interfaces.
    registerDriverName ("Second Interface", guidToString (listAsioDrivers().front().classId));

    AsioAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> first (type.createDevice ("Simulated Interface", {}));
    std::unique_ptr<juce::AudioIODevice> second (type.createDevice ("Second Interface", {}));
    // The two block sizes differ on purpose: a block delivered to the wrong probe would show in
    // its lastBlockSize.
    ASSERT_EQ (first->open (channels (1), channels (1), 48000.0, 64), juce::String());
    ASSERT_EQ (second->open (channels (1), channels (1), 48000.0, 128), juce::String());

    StreamProbe firstProbe ({ StreamProbe::positionRamp }, {}, 48000.0);
    StreamProbe secondProbe ({ StreamProbe::positionRamp }, {}, 48000.0);
    first->start (&firstProbe);
    second->start (&secondProbe);
    EXPECT_TRUE (StreamProbe::pumpUntil ([&]
                                         { return firstProbe.blocks.load() > 500 && secondProbe.blocks.load() > 500; }));
    first->close();
    second->close();

    EXPECT_EQ (firstProbe.lastBlockSize.load(), 64);
    EXPECT_EQ (secondProbe.lastBlockSize.load(), 128);
    EXPECT_EQ (firstProbe.mismatches.load() + secondProbe.mismatches.load(), 0u);
    EXPECT_EQ (DeviceSlots::countInUse(), 0u);
}

// Slots are taken by open, not by creating the device. The device beyond the limit can therefore
// be created, is refused on opening, and can be opened later through the same object once a slot
// is free.
TEST_F (AsioDeviceTypeTests, EveryCallbackSlotInUseRefusesAnotherStream)
{
    writeSettings ("clock = test\ntestBlocks = 10\ninputs = 1\noutputs = 1\n");
    const auto classId = guidToString (listAsioDrivers().front().classId);

    for (std::size_t i = 0; i < AsioAudioIODevice::maxOpenDevices; ++i)
        registerDriverName ("Interface " + std::to_string (i), classId);

    AsioAudioIODeviceType type;
    type.scanForDevices();
    // Holds the devices until the end of the test, because a device that went away would give its
    // slot back and spoil the count.
    std::vector<std::unique_ptr<juce::AudioIODevice>> devices;

    for (std::size_t i = 0; i < AsioAudioIODevice::maxOpenDevices; ++i)
    {
        devices.emplace_back (type.createDevice ("Interface " + juce::String ((int)i), {}));
        ASSERT_EQ (devices.back()->open (channels (1), channels (1), 48000.0, 64), juce::String());
    }

    std::unique_ptr<juce::AudioIODevice> oneMore (type.createDevice ("Simulated Interface", {}));
    EXPECT_EQ (oneMore->open (channels (1), channels (1), 48000.0, 64), "Too many ASIO devices are open at once");

    // Closing any one device must be enough, and the refused attempt must not have left oneMore
    // unusable.
    devices.front()->close();
    EXPECT_EQ (oneMore->open (channels (1), channels (1), 48000.0, 64), juce::String());
}

// The driver can change its size, rate or latencies while it streams. The first two need the
// stream to be stopped and built again, which the callback sees as a second start; new latencies
// are taken over while the stream keeps running.
TEST_F (AsioDeviceTypeTests, DriverChangesRebuildTheStreamOnTheMessageThread)
{
    // changedSettings is the whole new settings text, not just the difference. The other fields
    // are what the device must report once the change is through, with unchanged values listed as
    // well.
    struct Case
    {
        std::string changedSettings;
        bool restarts;
        int bufferSize;
        double sampleRate;
        int outputLatency;
    };

    const std::string base = "clock = test\ninputs = 1\noutputs = 1\ninput1 = ramp:16777216:16777216\n";
    const Case cases[] = {
        { base + "bufferSize = 512\n", true, 512, 48000.0, 320 },     // the panel changed the size: reset request
        { base + "sampleRate = 96000\n", true, 256, 96000.0, 320 },   // the clock changed: rate change
        { base + "outputLatency = 999\n", false, 256, 48000.0, 999 }, // only the figures: latencies changed
    };

    for (const auto& c : cases)
    {
        writeSettings (base);
        AsioAudioIODeviceType type;
        type.scanForDevices();
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Simulated Interface", {}));
        ASSERT_EQ (device->open (channels (1), channels (1), 48000.0, 256), juce::String());
        StreamProbe probe ({ StreamProbe::positionRamp }, {}, 48000.0);
        device->start (&probe);
        // Blocks must be flowing before the change, so that it meets a running stream and not one
        // that is still starting.
        ASSERT_TRUE (StreamProbe::pumpUntil ([&]
                                             { return probe.blocks.load() > 10; }));

        writeSettings (c.changedSettings);
        // The new settings reach the running driver through this call, which stands for a user
        // changing them in the driver's panel.
        EXPECT_TRUE (device->showControlPanel());

        // The change is handled on the message thread, which runs while the test waits here. All
        // three figures are awaited together, so the checks below do not catch the device halfway
        // through.
        EXPECT_TRUE (StreamProbe::pumpUntil ([&]
                                             { return device->getOutputLatencyInSamples() == c.outputLatency
                                                      && device->getCurrentBufferSizeSamples() == c.bufferSize
                                                      && device->getCurrentSampleRate() == c.sampleRate; }))
            << c.changedSettings;

        // Ten more blocks from this point show that the stream is alive after the change and did
        // not just report the new figures.
        const auto blocksNow = probe.blocks.load();
        EXPECT_TRUE (StreamProbe::pumpUntil ([&]
                                             { return probe.blocks.load() > blocksNow + 10; }))
            << c.changedSettings;
        // One start comes from the test itself; a rebuild adds the second.
        EXPECT_EQ (probe.starts.load(), c.restarts ? 2 : 1) << c.changedSettings;
        EXPECT_EQ (probe.lastBlockSize.load(), c.bufferSize) << c.changedSettings;
        EXPECT_EQ (probe.startSampleRate.load(), c.sampleRate) << c.changedSettings;
        EXPECT_EQ (probe.mismatches.load(), 0u) << c.changedSettings;
        EXPECT_TRUE (device->isPlaying());
        device->close();
    }
}

// A reset requested by the driver waits for the message thread. If the device is deleted before
// that thread gets to it, the request must come to nothing instead of reaching an object that no
// longer exists.
TEST_F (AsioDeviceTypeTests, ADeviceDeletedOnAWorkerWithAResetPendingIgnoresTheReset)
{
    const std::string base = "clock = test\ninputs = 1\noutputs = 1\ninput1 = ramp:16777216:16777216\n";
    writeSettings (base);
    AsioAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Simulated Interface", {}));
    ASSERT_EQ (device->open (channels (1), channels (1), 48000.0, 256), juce::String());
    StreamProbe probe ({ StreamProbe::positionRamp }, {}, 48000.0);
    device->start (&probe);
    ASSERT_TRUE (StreamProbe::pumpUntil ([&]
                                         { return probe.blocks.load() > 10; }));

    writeSettings (base + "bufferSize = 512\n");
    EXPECT_TRUE (device->showControlPanel()); // the driver asks for a reset
    // The message thread waits for the worker to finish, so it cannot handle the queued reset
    // until the device is gone. That fixes the order this test needs.
    onWorkerThread ([&]
                    { device.reset(); });

    // Let the message thread deliver whatever is queued: no rebuild may touch
    // the deleted device, and the callback was stopped exactly once.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // A rebuild would have started the probe a second time.
    EXPECT_EQ (probe.starts.load(), 1);
    EXPECT_EQ (probe.stops.load(), 1);
    EXPECT_FALSE (isLibraryLoaded());
}

// Drivers may ask these questions before any stream exists, so the device is only constructed here
// and not opened.
TEST_F (AsioDeviceTypeTests, AnswersTheHostMessagesDriversAsk)
{
    AsioAudioIODevice device ("Simulated Interface", listAsioDrivers().front().classId);

    // Each row is a selector with its value, followed by the answer expected. For
    // kAsioSelectorSupported the value names the selector asked about, and the answer is 1 or 0.
    // Time code is answered with 0 both when asked whether the selector is supported and when
    // asked directly.
    const std::pair<std::pair<LONG, LONG>, LONG> answers[] = {
        { { kAsioSelectorSupported, kAsioEngineVersion }, 1 },
        { { kAsioSelectorSupported, kAsioResetRequest }, 1 },
        { { kAsioSelectorSupported, kAsioSupportsTimeInfo }, 1 },
        { { kAsioSelectorSupported, kAsioSupportsTimeCode }, 0 },
        { { kAsioSelectorSupported, kAsioOverload }, 0 },
        { { kAsioEngineVersion, 0 }, 2 },
        { { kAsioSupportsTimeInfo, 0 }, 1 },
        { { kAsioSupportsTimeCode, 0 }, 0 },
        { { kAsioMMCCommand, 0 }, 0 },
    };

    for (const auto& [message, expected] : answers)
        EXPECT_EQ (device.asioMessage (message.first, message.second, nullptr, nullptr), expected)
            << message.first << "/" << message.second;
}

namespace
{
    /** Notes the blocks the interface's position skipped before each
        callback, and hands each callback on to the console's callback
        processor (never initialised: it only notes what the device tells);
        one callback sleeps, as a console that stalled. */
    struct SkipProbe final : juce::AudioIODeviceCallback
    {
        // Not owned, and read in each callback, so it must be set before the device is started.
        AsioAudioIODevice* device = nullptr;
        AudioCallbackProcessor console;
        // Counted from 0, so the sixth callback is the one that sleeps. Its effect shows in the
        // callback after it.
        int stallAt = 5;
        std::atomic<int> blocks{ 0 };
        // The size is fixed before the stream starts, so noting a value allocates nothing in the
        // callback. Callbacks after the 64th are counted in skippedInAll alone.
        std::vector<std::uint64_t> skipped = std::vector<std::uint64_t> (64, 0); // written before `blocks` counts the callback
        std::atomic<std::uint64_t> skippedInAll{ 0 };
        std::atomic<int> skipsNotClean{ 0 }; // blocks after a skip whose console callback allocated or locked

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& context) override
        {
            auto const block = blocks.load();
            auto const skips = device->getSkippedBlocks();

            if (block < (int)skipped.size())
                skipped[(std::size_t)block] = skips;

            // A load and a store do here without an atomic addition because the audio callback is
            // the only writer; the atomic is for the test thread that reads the total.
            skippedInAll.store (skippedInAll.load() + skips);

            {
                // The guard's scope holds the console's callback and nothing else, so the sleep
                // below and the probe's own notes are not measured.
                RealtimeGuard guard;
                console.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);

                // Only callbacks that follow a skip are judged, as these take the path that
                // records the lost blocks. The check has to be made before the guard goes out of
                // scope.
                if (skips > 0 && ! guard.isClean())
                    skipsNotClean.store (skipsNotClean.load() + 1);
            }

            // Longer than the interface absorbs: it moves its position on.
            if (block == stallAt)
                std::this_thread::sleep_for (std::chrono::milliseconds (700));

            // Stored last, so a test that sees the count at n can read the first n entries of
            // skipped.
            blocks.store (block + 1);
        }

        // The start and stop are passed on as well, so the console's processor knows which device
        // its callbacks come from.
        void audioDeviceAboutToStart (juce::AudioIODevice* started) override { console.audioDeviceAboutToStart (started); }
        void audioDeviceStopped() override { console.audioDeviceStopped(); }
    };
} // namespace

// An interface whose host fell too far behind moves its sample position on;
// the device tells the callback how many blocks it skipped, from the
// positions the interface gives with each block, and the console counts
// each of them as a block it could not deliver (the status bar's X-runs).
TEST_F (AsioDeviceTypeTests, TellsTheCallbackHowManyBlocksTheInterfacesPositionSkipped)
{
    writeSettings ("clock = realtime\nsampleRate = 48000\nbufferSize = 256\ninputs = 2\noutputs = 2\n");
    AsioAudioIODevice device ("Simulated Interface", listAsioDrivers().front().classId);
    ASSERT_EQ (device.open (channels (2), channels (2), 48000.0, 256), juce::String());

    SkipProbe probe;
    probe.device = &device;
    device.start (&probe);
    // With the stall at index 5 this waits for eight callbacks, so index 6, the first after the
    // stall, is certainly noted.
    ASSERT_TRUE (StreamProbe::pumpUntil ([&]
                                         { return probe.blocks.load() >= probe.stallAt + 3; }));
    // The probe is declared after the device and so is destroyed first; the stream must have ended
    // by then. Stopping also settles the counters read below.
    device.stop();
    device.close();

    // The stalled callback is included, because it notes its skips before it sleeps. The gap
    // appears at index 6, where the bound is 700 * 48 / 256 - 2: at 48 frames a millisecond 700 ms
    // are 33600 frames, or 131 whole blocks, which leaves 129.
    for (int block = 0; block <= probe.stallAt; ++block)
        EXPECT_EQ (probe.skipped[(std::size_t)block], 0u) << block;

    // 700 ms late: past the interface's half second, at least 0.7 s of blocks less the two in flight.
    EXPECT_GE (probe.skipped[(std::size_t)probe.stallAt + 1], 700u * 48 / 256 - 2);

    // Every block skipped is counted once (a loaded machine may add skips of its own).
    auto const& counts = probe.console.getDropoutCounts();
    EXPECT_EQ (counts.skippedBlocks.load(), probe.skippedInAll.load());
    // The total takes in the other kinds of dropout too, which a stall can also cause, so it may
    // be higher than the skipped blocks but not lower.
    EXPECT_GE (counts.total(), probe.skippedInAll.load());
    EXPECT_EQ (probe.skipsNotClean.load(), 0);
}

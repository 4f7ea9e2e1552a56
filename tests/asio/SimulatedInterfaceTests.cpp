/*
 * Drives the simulated ASIO driver through the same steps a host takes, then checks the settings
 * and test signal parsers directly. The driver tests write a settings file first, create the
 * driver through the registry that the fixture filled, and call init before asking it anything
 * else. Streaming then goes createBuffers, start, stop, disposeBuffers, and the refusal tests
 * break that order on purpose. ASIO callbacks carry no context pointer, so what they observe lands
 * in static atomics, which a test must reset before it starts a driver.
 */
#include "SimulatedInterfaceFixture.h"

#include "engine/AsioDrivers.h"
#include "platform/Events.h"
#include "platform/Registry.h"
#include "platform/Threads.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <sched.h>

using namespace OkariTest;

namespace
{
    // Failures come back as marker strings, so a failed comparison shows whether the key or the
    // value was missing. A value of a type other than REG_SZ counts as missing too.
    std::string readValue (HKEY root, const std::string& keyPath, const char* valueName)
    {
        HKEY key = nullptr;

        if (RegOpenKeyExA (root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<no key>";

        char data[1024]{};
        // The buffer starts zeroed and its last byte is withheld from the query, so the text ends
        // even if the stored data has no terminator. Data longer than 1023 bytes makes the query
        // fail and reads as "<no value>".
        DWORD size = sizeof (data) - 1;
        DWORD type = 0;
        const auto result = RegQueryValueExA (key, valueName, nullptr, &type, reinterpret_cast<BYTE*> (data), &size);
        RegCloseKey (key);
        return result == ERROR_SUCCESS && type == REG_SZ ? std::string (data) : "<no value>";
    }

    // Owns one driver for the length of a scope. Fatal gtest assertions cannot be used in a
    // constructor, so the outcome is kept in result, and a test must check it before touching
    // driver. With an empty driver list, result stays E_FAIL and driver stays null.
    struct DriverHandle
    {
        DriverHandle()
        {
            const auto drivers = listAsioDrivers();
            EXPECT_EQ (drivers.size(), 1u);

            if (! drivers.empty())
                result = createAsioDriver (drivers.front().classId, &driver);
        }

        // Runs on the early return of a failed ASSERT as well, so the object does not keep the
        // library loaded for the next test.
        ~DriverHandle() { releaseAsioDriver (driver); }

        // Needs a created driver, as the pointer is used unchecked. The text belongs to the latest
        // failure, so read it before the next call that may fail.
        std::string errorMessage() const
        {
            char text[128]{};
            driver->getErrorMessage (text);
            return text;
        }

        HRESULT result = E_FAIL;
        IASIO* driver = nullptr;
    };

    // Counts block switches. The counter is atomic because the driver's clock may switch on
    // another thread while the test reads it, and static, so it keeps its value between tests.
    struct CallCounter
    {
        static inline std::atomic<int> switches{ 0 };
        static void bufferSwitch (LONG, ASIOBool) { ++switches; }
        static LONG message (LONG, LONG, void*, double*) { return 0; }
        // The null entries are the sample rate notice and the switch with time info. The message
        // callback answers 0 to every selector, which in ASIO means unsupported, so a driver that
        // asks about time info is told to use the plain bufferSwitch.
        static ASIOCallbacks callbacks() { return { &bufferSwitch, nullptr, &message, nullptr }; }
    };
} // namespace

using SimulatedInterfaceTests = SimulatedInterfaceFixture;

TEST_F (SimulatedInterfaceTests, RegistersUnderItsPlainNameAndUnregistersTwice)
{
    const auto drivers = listAsioDrivers();
    ASSERT_EQ (drivers.size(), 1u);
    EXPECT_EQ (drivers[0].name, "Simulated Interface");

    // Built from the listed class id while the driver is still registered. The same path is read
    // again after unregistering to show that the key is gone.
    const auto classKey = "CLSID\\" + guidToString (drivers[0].classId);
    EXPECT_EQ (readValue (HKEY_CLASSES_ROOT, classKey, nullptr), "Simulated Interface");
    EXPECT_EQ (readValue (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", nullptr), std::string (libraryPath));
    EXPECT_EQ (readValue (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ (readValue (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Simulated Interface", "Description"), "Simulated Interface");

    EXPECT_EQ (callServer ("DllUnregisterServer"), S_OK);
    EXPECT_TRUE (listAsioDrivers().empty());
    EXPECT_EQ (readValue (HKEY_CLASSES_ROOT, classKey, nullptr), "<no key>");
    // Nothing is left to remove by now, and that must still count as success.
    EXPECT_EQ (callServer ("DllUnregisterServer"), S_OK);
}

TEST_F (SimulatedInterfaceTests, ReportsItsConfiguredShape)
{
    // Replaces the whole file, including the fixture's test clock line. It is written before the
    // driver is created, so the driver cannot pick up the fixture's settings instead.
    writeSettings ("inputs = 4\noutputs = 6\nsampleRate = 96000\nbufferSize = 128\nminBufferSize = 64\n"
                   "maxBufferSize = 512\ninputLatency = 100\noutputLatency = 120\n");
    DriverHandle handle;
    ASSERT_EQ (handle.result, S_OK);
    auto* driver = handle.driver;
    ASSERT_EQ (driver->init (nullptr), ASIOTrue);

    char name[32]{};
    driver->getDriverName (name);
    EXPECT_STREQ (name, "Simulated Interface");

    LONG ins = 0, outs = 0;
    ASSERT_EQ (driver->getChannels (&ins, &outs), ASE_OK);
    EXPECT_EQ (ins, 4);
    EXPECT_EQ (outs, 6);

    LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    ASSERT_EQ (driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity), ASE_OK);
    EXPECT_EQ (minSize, 64);
    EXPECT_EQ (maxSize, 512);
    EXPECT_EQ (preferred, 128);
    // In ASIO a granularity of -1 means powers of two between the limits, here 64, 128, 256 and
    // 512.
    EXPECT_EQ (granularity, -1);

    ASIOSampleRate rate = 0.0;
    ASSERT_EQ (driver->getSampleRate (&rate), ASE_OK);
    EXPECT_EQ (rate, 96000.0);

    // 44100.5 shows that a rate close to a supported one is refused, not rounded to it.
    for (auto [candidate, expected] : { std::pair{ 44100.0, ASE_OK }, { 48000.0, ASE_OK }, { 96000.0, ASE_OK }, { 88200.0, ASE_NoClock }, { 44100.5, ASE_NoClock } })
        EXPECT_EQ (driver->canSampleRate (candidate), expected) << candidate;

    LONG inLatency = 0, outLatency = 0;
    ASSERT_EQ (driver->getLatencies (&inLatency, &outLatency), ASE_OK);
    EXPECT_EQ (inLatency, 100);
    EXPECT_EQ (outLatency, 120);

    ASIOChannelInfo info{};
    // Channel indexes start at 0 but names count from 1, so index 3 is "Input 4". It is inactive
    // because no buffers have been created.
    info.channel = 3;
    info.isInput = ASIOTrue;
    ASSERT_EQ (driver->getChannelInfo (&info), ASE_OK);
    EXPECT_STREQ (info.name, "Input 4");
    EXPECT_EQ (info.type, ASIOSTFloat32LSB);
    EXPECT_EQ (info.isActive, ASIOFalse);

    // Six outputs have the indexes 0 to 5, so 6 is the first one out of range.
    info.channel = 6;
    info.isInput = ASIOFalse;
    EXPECT_EQ (driver->getChannelInfo (&info), ASE_InvalidParameter);
}

TEST_F (SimulatedInterfaceTests, RefusesWhatItCannotDoWithItsReason)
{
    DriverHandle handle;
    ASSERT_EQ (handle.result, S_OK);
    auto* driver = handle.driver;
    ASSERT_EQ (driver->init (nullptr), ASIOTrue);
    auto callbacks = CallCounter::callbacks();

    EXPECT_EQ (driver->start(), ASE_InvalidMode);
    EXPECT_EQ (handle.errorMessage(), "start needs buffers: call createBuffers first");

    struct Case
    {
        int size;
        ASIOBufferInfo info;
        ASIOError expected;
        std::string message;
    };

    // The first two rows fail on the size: 300 is not a power of two, and 4096 is refused although
    // it is one. The other two use 256, which passes the size check, so that the channel index is
    // what fails.
    for (const auto& c : { Case{ 300, { ASIOTrue, 0, {} }, ASE_InvalidMode, "Unsupported buffer size 300" },
                           Case{ 4096, { ASIOTrue, 0, {} }, ASE_InvalidMode, "Unsupported buffer size 4096" },
                           Case{ 256, { ASIOTrue, 8, {} }, ASE_InvalidParameter, "No such input channel: 8" },
                           Case{ 256, { ASIOFalse, -1, {} }, ASE_InvalidParameter, "No such output channel: -1" } })
    {
        // createBuffers takes a pointer it may write buffer addresses through, while the row is
        // const, so it gets a copy.
        auto info = c.info;
        EXPECT_EQ (driver->createBuffers (&info, 1, c.size, &callbacks), c.expected) << c.message;
        EXPECT_EQ (handle.errorMessage(), c.message);
    }

    // Output 1 is asked for twice in one call. The repetition itself must be refused.
    ASIOBufferInfo twice[2] = { { ASIOFalse, 1, {} }, { ASIOFalse, 1, {} } };
    EXPECT_EQ (driver->createBuffers (twice, 2, 256, &callbacks), ASE_InvalidParameter);
    EXPECT_EQ (driver->setSampleRate (88200.0), ASE_NoClock);
    // Every createBuffers call above failed, so there must be nothing to dispose of: a refused
    // call may not leave buffers behind.
    EXPECT_EQ (driver->disposeBuffers(), ASE_InvalidMode);
}

TEST_F (SimulatedInterfaceTests, InitFailsWithTheSettingsProblemAsItsMessage)
{
    writeSettings ("inputs = 4\nsampleRate = 22050\n");
    DriverHandle handle;
    ASSERT_EQ (handle.result, S_OK);
    EXPECT_EQ (handle.driver->init (nullptr), ASIOFalse);
    EXPECT_EQ (handle.errorMessage(), settingsProblem ("line 2: sampleRate must be 44100, 48000 or 96000"));

    // After a failed init the object still exists and gives its message, but it reports no device
    // to a call that needs one.
    LONG ins = 0, outs = 0;
    EXPECT_EQ (handle.driver->getChannels (&ins, &outs), ASE_NotPresent);
}

TEST_F (SimulatedInterfaceTests, LibraryStaysWhileAnObjectLivesAndGoesAfter)
{
    // SetUp has already loaded the library to register the driver, so this also checks that
    // callServer unloaded it again.
    EXPECT_FALSE (isLibraryLoaded());

    {
        DriverHandle handle;
        ASSERT_EQ (handle.result, S_OK);
        // COM may unload idle libraries here, and the live driver object has to prevent that.
        CoFreeUnusedLibraries();
        EXPECT_TRUE (isLibraryLoaded());

        // The driver object answers to its own class id and to IUnknown only.
        void* other = &handle;
        // The pointer starts out non-null, so the check after this call proves that a refused
        // QueryInterface clears it, as COM requires.
        EXPECT_EQ (handle.driver->QueryInterface (IID_IClassFactory, &other), E_NOINTERFACE);
        EXPECT_EQ (other, nullptr);
    }

    // The test does not call CoFreeUnusedLibraries after the scope, so the release in the handle's
    // destructor must be enough to unload the library.
    EXPECT_FALSE (isLibraryLoaded());
}

TEST_F (SimulatedInterfaceTests, StreamsBlocksAndStopsAtItsTestBlockLimit)
{
    writeSettings ("clock = test\ntestBlocks = 25\ninputs = 1\noutputs = 1\n");
    DriverHandle handle;
    ASSERT_EQ (handle.result, S_OK);
    auto* driver = handle.driver;
    ASSERT_EQ (driver->init (nullptr), ASIOTrue);

    auto callbacks = CallCounter::callbacks();
    ASIOBufferInfo info{ ASIOFalse, 0, {} };
    // Reset before start, since the count is static and the first switch may come as soon as the
    // driver runs.
    CallCounter::switches = 0;
    ASSERT_EQ (driver->createBuffers (&info, 1, 64, &callbacks), ASE_OK);
    ASSERT_NE (info.buffers[0], nullptr);
    ASSERT_NE (info.buffers[1], nullptr);
    ASSERT_EQ (driver->start(), ASE_OK);

    // Polls for at least five seconds before giving up, and leaves early once the 25th switch has
    // arrived.
    for (int i = 0; i < 5000 && CallCounter::switches < 25; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Leaves time for a 26th switch to show up if the limit did not hold.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (CallCounter::switches.load(), 25);

    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASSERT_EQ (driver->getSamplePosition (&position, &stamp), ASE_OK);
    // The position is the start of the latest block, not the end: 25 blocks are numbered 0 to 24,
    // so the last one starts at 24 * 64 = 1536. It can still be read after the limit because stop
    // has not been called.
    EXPECT_EQ (asioToUint64 (position.hi, position.lo), 24u * 64u);

    EXPECT_EQ (driver->stop(), ASE_OK);
    EXPECT_EQ (driver->getSamplePosition (&position, &stamp), ASE_SPNotAdvancing);
    EXPECT_EQ (driver->disposeBuffers(), ASE_OK);
}

namespace
{
    /** Notes the scheduling policy of the thread that makes the first switch. */
    struct ClockPolicyProbe
    {
        // -1 marks that no switch has been seen; it equals neither policy the test expects.
        static inline std::atomic<int> policy{ -1 };
        static inline HANDLE firstSwitch = nullptr;

        static void bufferSwitch (LONG, ASIOBool)
        {
            int none = -1;

            // The exchange succeeds only while policy is still -1, so later switches leave the
            // first result alone. The policy is stored before the event is set, so a woken test
            // reads the finished value. A failed exchange overwrites none, which is why it is a
            // fresh local in each call.
            if (policy.compare_exchange_strong (none, ::sched_getscheduler (0)))
                SetEvent (firstSwitch);
        }

        static LONG message (LONG, LONG, void*, double*) { return 0; }
        static ASIOCallbacks callbacks() { return { &bufferSwitch, nullptr, &message, nullptr }; }
    };

    // Tries it out on a thread of its own, so the raised priority ends with that thread and the
    // test thread keeps its policy. It looks at the policy actually in force, not at what
    // SetThreadPriority returns. Joining first makes it safe to read allowed.
    bool processMayUseRealTimeScheduling()
    {
        bool allowed = false;
        std::thread probe ([&]
                           {
                               SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
                               allowed = ::sched_getscheduler (0) == SCHED_FIFO; });
        probe.join();
        return allowed;
    }
} // namespace

// Only the real-time clock has deadlines to keep. The test clock never
// blocks, so at real-time priority it would hold its core against every
// normal thread beside it; it runs at normal priority even when the host
// starts it from a real-time thread of its own, whose policy it inherits.
TEST_F (SimulatedInterfaceTests, OnlyTheRealTimeClockRunsAtRealTimePriority)
{
    // Without it every clock runs at normal priority, a test clock that asks
    // for real time too, and no row could fail.
    if (! processMayUseRealTimeScheduling())
        GTEST_SKIP() << "the system refuses real-time scheduling to this process";

    struct Case
    {
        const char* clock;
        bool startedFromRealTimeThread;
        int expectedPolicy;
    };

    const Case cases[] = {
        { "realtime", false, SCHED_FIFO },
        { "test", false, SCHED_OTHER },
        { "test", true, SCHED_OTHER },
    };

    // A manual-reset event, unsignalled at first. It stays set once a switch has signalled it, so
    // each row has to reset it.
    ClockPolicyProbe::firstSwitch = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE (ClockPolicyProbe::firstSwitch, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.clock) + (c.startedFromRealTimeThread ? ", started from a real-time thread" : ""));
        writeSettings (std::string ("clock = ") + c.clock + "\ninputs = 1\noutputs = 1\n");
        DriverHandle handle;
        ASSERT_EQ (handle.result, S_OK);
        auto* driver = handle.driver;
        ASSERT_EQ (driver->init (nullptr), ASIOTrue);

        auto callbacks = ClockPolicyProbe::callbacks();
        ASIOBufferInfo info{ ASIOFalse, 0, {} };
        ASSERT_EQ (driver->createBuffers (&info, 1, 64, &callbacks), ASE_OK);
        // Both are cleared before start, or this row could pass on the policy or the signal left
        // by the row before. That row's driver has been stopped by then.
        ClockPolicyProbe::policy = -1;
        ResetEvent (ClockPolicyProbe::firstSwitch);

        ASIOError started = ASE_NotPresent;
        // start runs on a separate thread so that a new clock thread can inherit a real-time
        // policy from it without raising the test thread. The result is checked after the join,
        // because an ASSERT inside the lambda would leave only the lambda.
        std::thread host ([&]
                          {
                              if (c.startedFromRealTimeThread)
                                  SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

                              started = driver->start(); });
        host.join();
        ASSERT_EQ (started, ASE_OK);

        // The limit only turns a clock that never switches into a failure.
        EXPECT_EQ (WaitForSingleObject (ClockPolicyProbe::firstSwitch, 60000), WAIT_OBJECT_0);
        EXPECT_EQ (ClockPolicyProbe::policy.load(), c.expectedPolicy);
        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_EQ (driver->disposeBuffers(), ASE_OK);
    }

    // Closed after the loop, when each completed row has stopped its driver, so no switch is left
    // to signal a closed handle.
    CloseHandle (ClockPolicyProbe::firstSwitch);
}

TEST (SimulatedInterfaceSettingsTests, ReadsEveryKeyAndRejectsMistakesByLine)
{
    SimulatedInterfaceSettings settings;
    std::string error;
    // The text also covers a comment line and a key without spaces around its equals sign. The
    // preferred size of 100 is accepted although it is not a power of two; it only has to lie
    // between 16 and 1024.
    ASSERT_TRUE (SimulatedInterfaceSettings::parse ("# interface\ninputs = 2\noutputs=3\nsampleRate = 44100\nbufferSize = 100\n"
                                                    "minBufferSize = 16\nmaxBufferSize = 1024\ninputLatency = 7\noutputLatency = 9\n"
                                                    "clock = test\ntestBlocks = 12\ncapture = /tmp/x\ninput2 = impulse:10\n",
                                                    "f", settings, error))
        << error;
    EXPECT_EQ (settings.numInputs, 2);
    EXPECT_EQ (settings.numOutputs, 3);
    EXPECT_EQ (settings.sampleRate, 44100.0);
    EXPECT_EQ (settings.preferredBufferSize, 100);
    EXPECT_EQ (settings.minBufferSize, 16);
    EXPECT_EQ (settings.maxBufferSize, 1024);
    EXPECT_EQ (settings.inputLatency, 7);
    EXPECT_EQ (settings.outputLatency, 9);
    EXPECT_EQ (settings.clock, SimulatedInterfaceSettings::Clock::test);
    EXPECT_EQ (settings.testBlocks, 12u);
    EXPECT_EQ (settings.captureFolder, "/tmp/x");
    // The key input2 counts from 1 and the stored map from 0, so its signal is found at 1.
    EXPECT_EQ (settings.inputSignalTexts.at (1), "impulse:10");

    const std::pair<const char*, const char*> mistakes[] = {
        { "inputs = 257", "f, line 1: inputs must be a whole number from 0 to 256" },
        { "outputs = two", "f, line 1: outputs must be a whole number from 0 to 256" },
        { "\nsampleRate = 88200", "f, line 2: sampleRate must be 44100, 48000 or 96000" },
        { "bufferSize = 0", "f, line 1: bufferSize must be a whole number from 1 to 8192" },
        { "bufferSize = 4096", "f: buffer sizes must satisfy minBufferSize <= bufferSize <= maxBufferSize" },
        { "clock = fast", "f, line 1: clock must be realtime or test" },
        { "inputs = 2\ninput3 = sine:440", "f: input3 names a channel the interface does not have" },
        { "input1 = sine:30000", "f: sine frequency must be a number from 0 to below half the sample rate: sine:30000" },
        { "colour = red", "f, line 1: unknown key colour" },
        { "inputs", "f, line 1: expected key = value" },
    };

    // The same error string serves all rows, so a failing parse must replace the old message, not
    // add to it.
    for (const auto& [text, expected] : mistakes)
    {
        EXPECT_FALSE (SimulatedInterfaceSettings::parse (text, "f", settings, error)) << text;
        EXPECT_EQ (error, expected) << text;
    }
}

TEST (TestSignalTests, EverySampleIsAFunctionOfItsPosition)
{
    TempFolder folder;
    const auto rawFile = folder / "signal.f32";
    const float raw[] = { 0.5f, -0.25f, 1.0f };
    // The stream is a temporary, closed at the end of this statement, so the samples are in the
    // file before a signal reads it.
    std::ofstream (rawFile, std::ios::binary).write (reinterpret_cast<const char*> (raw), sizeof (raw));

    struct Case
    {
        std::string text;
        std::uint64_t position;
        float expected;
    };

    // Periodic signals follow from the remainder of the position. An impulse every 100 samples
    // sounds at 200 and not at 201; ramp:4 at 6 gives 2 / 4 = 0.5, and ramp:4:2 at 3 gives 3 / 4 *
    // 2 = 1.5. The three file samples repeat, so position 4 reads index 1, -0.25. The second sine
    // sits one hour plus three quarter cycles in, where lost precision in the phase would show.
    const Case cases[] = {
        { "silence", 12345, 0.0f },
        { "impulse:100", 200, 1.0f },
        { "impulse:100:0.5", 201, 0.0f },
        { "ramp:4", 6, 0.5f },
        { "ramp:4:2", 3, 1.5f },
        { "sine:12000", 1, 0.5f }, // a quarter cycle at 48 kHz
        { "sine:12000:1", 48000 * 3600 + 3, -1.0f },
        { "file:" + rawFile.string(), 4, -0.25f },
    };

    for (const auto& c : cases)
    {
        TestSignal signal;
        std::string error;
        ASSERT_TRUE (TestSignal::parse (c.text, 48000.0, signal, error)) << c.text << ": " << error;
        EXPECT_NEAR (signal.sampleAt (c.position), c.expected, 1.0e-6) << c.text;

        float block[8]{};
        signal.fill (block, 8, c.position);
        // Compared exactly, unlike the expected value above: a block must hold the same floats as
        // single samples, so the way a stream is split into blocks cannot change it.
        EXPECT_EQ (block[0], signal.sampleAt (c.position)) << c.text;
        EXPECT_EQ (block[7], signal.sampleAt (c.position + 7)) << c.text;
    }

    // Covers an unknown kind, a missing or unreadable number, a zero period, a fractional period,
    // a bad level and a missing file. All must fail in parse, with a message, before any sample is
    // asked for.
    for (const char* bad : { "noise", "sine", "sine:x", "ramp:0", "impulse:1.5", "ramp:4:loud", "file:/no/such/file" })
    {
        TestSignal signal;
        std::string error;
        EXPECT_FALSE (TestSignal::parse (bad, 48000.0, signal, error)) << bad;
        EXPECT_FALSE (error.empty()) << bad;
    }
}

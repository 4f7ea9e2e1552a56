/*
 * Checks what the driver object answers when a host calls it directly: opening, error texts,
 * reported configuration, reference counts, log file and behaviour on bad input. A typical test
 * makes a ConsoleBlock that stands for the console's shared memory, creates a driver through the
 * fixture, runs init and compares the answers, often after changing fields of the block under the
 * live driver. Init succeeds only while the block clock moves, so tests that expect success go
 * through initWhileStreaming, and the tests of a missing, deviceless or dead console call init
 * directly. The driver is a raw, reference-counted pointer, so a test gives it back with Release.
 */
#include "driver/DriverTestSupport.h"
#include "platform/FilePaths.h"
#include "platform/ShellFolders.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <vector>

#include <sys/stat.h>

using OkariTest::ConsoleBlock;
using OkariTest::DriverTest;

namespace
{
    // Both texts are compared whole with the driver's error message, so a change of wording in the
    // driver has to be made here too.
    constexpr const char* notRunningText = "Okari Console is not running. Start it and open an audio device, then select this driver.";
    constexpr const char* noDeviceText = "Okari Console is running but no audio device is open. Open a device in Okari Console, then select this driver.";
} // namespace

TEST_F (DriverTest, InitWithoutAConsoleFailsFastWithTheNotRunningText)
{
    auto* driver = createDriver();
    ASSERT_NE (driver, nullptr);

    // Starts as the opposite of the expected answer, so the check below fails if the timed lambda
    // never stored a result.
    ASIOBool result = ASIOTrue;
    auto const ms = millisecondsOf ([&]
                                    { result = driver->init (nullptr); });
    EXPECT_EQ (result, ASIOFalse);
    // The lower bound shows that init waits for a console rather than giving up at its first look.
    // The upper one adds 2000 ms of slack to 450 ms, so a loaded machine does not fail the test.
    EXPECT_GE (ms, 180.0);
    EXPECT_LT (ms, 450.0 + 2000.0);
    EXPECT_EQ (errorMessage (driver), notRunningText);

    // Failing calls treat their outputs differently: getChannels must overwrite the 5s with 0,
    // while getBufferSize must leave its -7 alone. The odd starting values make either behaviour
    // visible.
    LONG inputs = 5, outputs = 5;
    EXPECT_EQ (driver->getChannels (&inputs, &outputs), ASE_NotPresent);
    EXPECT_EQ (inputs, 0);
    EXPECT_EQ (outputs, 0);
    LONG a = -7, b = -7, c = -7, d = -7;
    EXPECT_EQ (driver->getBufferSize (&a, &b, &c, &d), ASE_NotPresent);
    EXPECT_EQ (a, -7); // outputs untouched
    ASIOSampleRate rate = 0;
    EXPECT_EQ (driver->getSampleRate (&rate), ASE_NotPresent);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ (driver->getSamplePosition (&position, &stamp), ASE_NotPresent);

    // A refused start replaces the text init left, so the host reads the reason for its latest
    // failure.
    EXPECT_EQ (driver->start(), ASE_NotPresent);
    EXPECT_EQ (errorMessage (driver), "Okari Server not running.");
    // createDriver handed over one reference, so a single Release must bring the count to 0.
    EXPECT_EQ (driver->Release(), 0u);
}

TEST_F (DriverTest, InitWithAConsoleButNoDeviceWaitsAboutHalfASecond)
{
    // Here the block exists but its console is not ready, and init must give the no-device text. A
    // block with the ready flag set and a clock that stands still gives the not-running text
    // instead, as the last test in these cases shows.
    ConsoleBlock console (false);
    ASSERT_TRUE (console.isValid());
    auto* driver = createDriver();

    ASIOBool result = ASIOTrue;
    auto const ms = millisecondsOf ([&]
                                    { result = driver->init (nullptr); });
    EXPECT_EQ (result, ASIOFalse);
    // The floor sits 20 ms under the 500 ms limit to allow for timer rounding; the ceiling is the
    // limit plus 2000 ms for a busy machine.
    EXPECT_GE (ms, 480.0);
    EXPECT_LT (ms, 500.0 + 2000.0);
    EXPECT_EQ (errorMessage (driver), noDeviceText);

    // The text of a failure stays after a later success.
    console->serverReady.store (1);
    // The same driver object is opened a second time: a failed init does not spoil it for a later
    // one.
    EXPECT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
    EXPECT_EQ (errorMessage (driver), noDeviceText);
    driver->Release();
}

TEST_F (DriverTest, InitWithAReadyConsoleSucceedsAtOnceAndTakesItsCounts)
{
    ConsoleBlock console;
    auto* driver = createDriver();

    // "At once" counted on the console's own clock, which ticks at most once
    // a millisecond while init runs: a driver that sat out its 500 ms limit
    // would see some 500 ticks on an idle machine. A loaded one ticks less,
    // so the count can only err towards passing.
    auto const ticksBefore = console->loadBlockSequence();
    EXPECT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
    // 250 is half of the roughly 500 ticks a full wait would show, which leaves room on both
    // sides. The difference is taken because the clock's absolute value says nothing about how
    // long init took.
    EXPECT_LT (console->loadBlockSequence() - ticksBefore, 250u);

    LONG inputs = 0, outputs = 0;
    EXPECT_EQ (driver->getChannels (&inputs, &outputs), ASE_OK);
    EXPECT_EQ (inputs, 8);
    EXPECT_EQ (outputs, 6);
    // On success the driver writes the counts it accepted back into the block, where the console
    // can see which layout this host was given.
    EXPECT_EQ (console->driverInputChannels.load(), 8);
    EXPECT_EQ (console->driverOutputChannels.load(), 6);

    // The console lowering its count later: the accepted count stays, the
    // channel names follow the console.
    console->numInputChannels.store (4);
    EXPECT_EQ (driver->getChannels (&inputs, &outputs), ASE_OK);
    EXPECT_EQ (inputs, 8);
    ASIOChannelInfo info{};
    info.isInput = ASIOTrue;
    // With the console's count down to 4 the valid input indices are 0 to 3, so index 4 is the
    // first one refused, although getChannels still reports 8.
    info.channel = 4;
    EXPECT_EQ (driver->getChannelInfo (&info), ASE_InvalidParameter);
    driver->Release();
}

TEST_F (DriverTest, InitRefusesABlockItCannotTrust)
{
    struct Case
    {
        std::uint32_t version;
        int inputs, outputs;
        const char* text;
    };

    // Each row spoils one field and keeps the others acceptable, so the error text shows which
    // check refused the block. The counts are tried on both sides of the range: 257 and 300 are
    // too many, -1 is negative.
    for (auto const& c : { Case{ 1, 8, 8, "Shared memory version mismatch. Please restart both Console and Driver." },
                           Case{ 2, 257, 8, "Invalid input channel count from Console." },
                           Case{ 2, -1, 8, "Invalid input channel count from Console." },
                           Case{ 2, 8, 300, "Invalid output channel count from Console." } })
    {
        SCOPED_TRACE (c.text);
        // A new block for each row keeps the bad values of one row out of the next.
        ConsoleBlock console;
        console->structureVersion.store (c.version);
        console->numInputChannels.store (c.inputs);
        console->numOutputChannels.store (c.outputs);

        auto* driver = createDriver();
        EXPECT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOFalse);
        EXPECT_EQ (errorMessage (driver), c.text);
        driver->Release();
    }
}

TEST_F (DriverTest, ReportsTheConsolesConfiguration)
{
    ConsoleBlock console;
    auto* driver = createDriver();
    ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);

    LONG input = 0, output = 0;
    EXPECT_EQ (driver->getLatencies (&input, &output), ASE_OK);
    // A latency is two blocks plus the hardware's own share: 2 * 256 + 100 = 612 for input and 2 *
    // 256 + 120 = 632 for output.
    EXPECT_EQ (input, 612);
    EXPECT_EQ (output, 632);

    // Minimum, maximum and preferred size must all be the console's block size, which leaves the
    // host no other choice. Granularity starts at -1 to show that the driver really writes the 0.
    LONG minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    EXPECT_EQ (driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity), ASE_OK);
    EXPECT_EQ (minSize, 256);
    EXPECT_EQ (maxSize, 256);
    EXPECT_EQ (preferred, 256);
    EXPECT_EQ (granularity, 0);

    ASIOSampleRate rate = 0;
    EXPECT_EQ (driver->getSampleRate (&rate), ASE_OK);
    EXPECT_EQ (rate, 48000.0);

    // The comparison is exact: 44100.0001 is refused although 44100 passes. The answer does not
    // depend on the current rate either, since 44100 and 96000 are accepted while the console runs
    // at 48000.
    for (auto [candidate, expected] : { std::pair{ 44100.0, ASE_OK }, std::pair{ 48000.0, ASE_OK }, std::pair{ 96000.0, ASE_OK },
                                        std::pair{ 44100.0001, ASE_NoClock }, std::pair{ 88200.0, ASE_NoClock }, std::pair{ 0.0, ASE_NoClock } })
        EXPECT_EQ (driver->canSampleRate (candidate), expected) << candidate;

    // ASIO has a separate success value for future calls, so ASE_OK would be the wrong expectation
    // here.
    EXPECT_EQ (driver->future (kAsioSetOutputGain, nullptr), ASE_SUCCESS);
    EXPECT_EQ (driver->future (kAsioCanTimeInfo, nullptr), ASE_NotPresent);
    // The rate is the console's to choose: even 44100, which canSampleRate accepts, cannot be set
    // through the driver.
    EXPECT_EQ (driver->setSampleRate (44100.0), ASE_NotPresent);
    EXPECT_EQ (driver->setClockSource (0), ASE_NotPresent);
    EXPECT_EQ (driver->controlPanel(), ASE_NotPresent);
    EXPECT_EQ (driver->outputReady(), ASE_NotPresent);

    char name[32];
    // Filling the array first exposes a missing terminator. The expected name takes 20 characters
    // and its terminator, which fits the 32 bytes.
    std::memset (name, 'x', sizeof (name));
    driver->getDriverName (name);
    EXPECT_STREQ (name, "Okari Console v1.0.0");
    EXPECT_EQ (driver->getDriverVersion(), 1000);

    ASIOClockSource clocks[4]{};
    LONG count = 0;
    EXPECT_EQ (driver->getClockSources (clocks, &count), ASE_OK);
    EXPECT_EQ (count, 1);
    EXPECT_EQ (clocks[0].index, 0);
    // In ASIO, -1 marks a clock source that belongs to no particular channel or group.
    EXPECT_EQ (clocks[0].associatedChannel, -1);
    EXPECT_EQ (clocks[0].associatedGroup, -1);
    EXPECT_EQ (clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ (clocks[0].name, "Internal");

    driver->Release();
}

TEST_F (DriverTest, ChannelInfoNamesTheConsolesChannels)
{
    ConsoleBlock console;
    // No init is called in this test, yet the driver answers from the ready block. After a refused
    // init the same call gives ASE_NotPresent instead.
    auto* driver = createDriver();

    struct Case
    {
        ASIOBool isInput;
        LONG channel;
        ASIOError result;
        const char* name;
    };

    // Indices count from 0 and names from 1, so input 7 is "Input 8". With 8 inputs and 6 outputs,
    // indices 8 and 6 are the first past the end. The empty names of the refused rows are not
    // compared.
    for (auto const& c : { Case{ ASIOTrue, 0, ASE_OK, "Input 1" }, Case{ ASIOTrue, 7, ASE_OK, "Input 8" },
                           Case{ ASIOFalse, 5, ASE_OK, "Output 6" }, Case{ ASIOTrue, 8, ASE_InvalidParameter, "" },
                           Case{ ASIOFalse, 6, ASE_InvalidParameter, "" }, Case{ ASIOFalse, -1, ASE_InvalidParameter, "" } })
    {
        ASIOChannelInfo info{};
        info.isInput = c.isInput;
        info.channel = c.channel;
        // 77 and 3 are arbitrary marks: the driver must leave these two fields as the caller set
        // them.
        info.isActive = 77;
        info.channelGroup = 3;
        EXPECT_EQ (driver->getChannelInfo (&info), c.result) << c.channel;

        if (c.result == ASE_OK)
        {
            EXPECT_STREQ (info.name, c.name);
            EXPECT_EQ (info.type, ASIOSTFloat32LSB);
            EXPECT_EQ (info.isActive, 77);
            EXPECT_EQ (info.channelGroup, 3);
        }
    }

    // Clearing the ready flag takes effect on the next call of a live driver. Input 0 was answered
    // a moment ago, so the flag is the sole reason for the refusal, and getLatencies must also
    // zero its outputs.
    console->serverReady.store (0);
    ASIOChannelInfo info{};
    info.isInput = ASIOTrue;
    EXPECT_EQ (driver->getChannelInfo (&info), ASE_NotPresent);
    LONG input = 1, output = 1;
    EXPECT_EQ (driver->getLatencies (&input, &output), ASE_NotPresent);
    EXPECT_EQ (input, 0);
    EXPECT_EQ (output, 0);
    driver->Release();
}

TEST_F (DriverTest, InterfacesAndReferences)
{
    ConsoleBlock console;
    auto* driver = createDriver();

    void* other = nullptr;
    // An ASIO host passes the driver's class id as the interface id too, so both that id and
    // IUnknown must lead to the same object.
    EXPECT_EQ (driver->QueryInterface (DriverModule::classId, &other), S_OK);
    EXPECT_EQ (other, driver);
    EXPECT_EQ (driver->QueryInterface (IID_IUnknown, &other), S_OK);
    // Set to a valid pointer first, so the null check proves that a refused query clears the
    // output.
    other = driver;
    EXPECT_EQ (driver->QueryInterface (IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ (other, nullptr);

    EXPECT_EQ (library.canUnloadNow(), S_FALSE);
    // createDriver gave one reference and the two successful queries one each, which makes 3; the
    // refused query added none. The releases therefore count down 2, 1, 0, and the library may be
    // unloaded only after the last.
    EXPECT_EQ (driver->Release(), 2u);
    EXPECT_EQ (driver->Release(), 1u);
    EXPECT_EQ (driver->Release(), 0u);
    EXPECT_EQ (library.canUnloadNow(), S_OK);
}

TEST_F (DriverTest, TheDriversLogFileIsPrivateToItsUser)
{
    // Creating and releasing a driver comes first because the checks below need the log file to
    // exist on disk.
    auto* driver = createDriver();
    driver->Release();

    auto const path = FilePaths::native (DriverModule::asyncLogFilePath());
    EXPECT_EQ (path.filename(), "Okari_Driver_v1_Log.txt");
    EXPECT_TRUE (path.is_absolute());

#if defined(_WIN32)
    // Private through the user's own local application data, not file modes.
    auto const local = FilePaths::native (getSpecialFolderPath (SpecialFolder::userLocalApplicationData));
    // With an empty folder path, the expected parent below would shrink to the relative path
    // "Okari".
    ASSERT_FALSE (local.empty());
    EXPECT_EQ (path.parent_path(), local / "Okari");
    EXPECT_TRUE (std::filesystem::is_regular_file (std::filesystem::symlink_status (path)));
#else
    struct stat info
    {
    };
    // lstat looks at the entry itself instead of following it, so a symbolic link in place of the
    // file or its folder fails the type checks.
    ASSERT_EQ (::lstat (path.c_str(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    // Exactly read and write for the owner, with nothing for group or others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::lstat (path.parent_path().c_str(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    // For the folder only the write bits of group and others matter: 0755 passes, while 0775
    // leaves 0020 and fails.
    EXPECT_EQ (info.st_mode & 0022, 0u);
#endif
}

// The block's header is written by another process and may hold anything: no
// value may make a driver call undefined, and latencies that make no sense
// are not reported at all.
TEST_F (DriverTest, HostileHeaderValuesLeaveEveryCallDefined)
{
    constexpr auto big = std::numeric_limits<std::int32_t>::max();
    constexpr auto small = std::numeric_limits<std::int32_t>::min();

    struct Case
    {
        std::int32_t blockSize, hwInput, hwOutput;
        ASIOError result;
        LONG input, output;
    };

    // The sum is tested right at its edge: 2 * 256 + (big - 512) is exactly big and is reported,
    // while big - 511 would give big + 1 and is refused. A block size of 1 << 30 already overflows
    // when doubled. One bad side zeroes both outputs, as in the row with 100 and big, where the
    // input alone would have been 612.
    for (auto const& c : { Case{ 256, 100, 120, ASE_OK, 612, 632 }, Case{ 2048, 0, 0, ASE_OK, 4096, 4096 },
                           Case{ 256, big - 512, 0, ASE_OK, big, 512 }, Case{ 256, big - 511, 0, ASE_NotPresent, 0, 0 },
                           Case{ 1 << 30, 100, 120, ASE_NotPresent, 0, 0 }, Case{ 256, big, 120, ASE_NotPresent, 0, 0 },
                           Case{ 256, 100, big, ASE_NotPresent, 0, 0 }, Case{ big, big, big, ASE_NotPresent, 0, 0 },
                           Case{ small, small, small, ASE_NotPresent, 0, 0 }, Case{ 0, 100, 120, ASE_NotPresent, 0, 0 },
                           Case{ -256, 100, 120, ASE_NotPresent, 0, 0 }, Case{ 256, -1, 120, ASE_NotPresent, 0, 0 },
                           Case{ 256, 100, small, ASE_NotPresent, 0, 0 } })
    {
        SCOPED_TRACE (std::to_string (c.blockSize) + " " + std::to_string (c.hwInput) + " " + std::to_string (c.hwOutput));
        ConsoleBlock console;
        auto* driver = createDriver();
        // Init runs on the block's good values and the bad ones are stored afterwards, so the
        // driver has to check the latencies at every call and cannot rely on what init saw.
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
        console->blockSize.store (c.blockSize);
        console->hwInputLatency.store (c.hwInput);
        console->hwOutputLatency.store (c.hwOutput);

        LONG input = -7, output = -7;
        EXPECT_EQ (driver->getLatencies (&input, &output), c.result);
        EXPECT_EQ (input, c.input);
        EXPECT_EQ (output, c.output);
        driver->Release();
    }

    // Every field at each extreme, with the counts init needs and without:
    // every call answers, none misbehaves (a sanitizer build checks that).
    for (auto const value : { small, -1, 0, 1, big })
    {
        // With valid counts, init gets past its count check and the later calls meet the extreme
        // values in the other fields. Without them, a count such as -1 makes init refuse, and the
        // same calls run on a driver that was never opened.
        for (bool validCounts : { true, false })
        {
            SCOPED_TRACE (std::to_string (value) + (validCounts ? " with valid counts" : ""));
            ConsoleBlock console;

            for (auto* field : { &console->sampleRate, &console->blockSize, &console->numInputChannels, &console->numOutputChannels,
                                 &console->hwInputLatency, &console->hwOutputLatency, &console->driverInputChannels,
                                 &console->driverOutputChannels })
                field->store (value);

            // Has to follow the loop above, which overwrites the two counts along with the other
            // fields.
            if (validCounts)
            {
                console->numInputChannels.store (2);
                console->numOutputChannels.store (2);
            }

            auto* driver = createDriver();
            // The result is ignored on purpose of coverage: depending on the value, either outcome
            // is right, and the calls below must cope with both.
            OkariTest::initWhileStreaming (driver, console);

            LONG a = 0, b = 0, c = 0, d = 0;
            driver->getChannels (&a, &b);
            driver->getLatencies (&a, &b);
            driver->getBufferSize (&a, &b, &c, &d);
            ASIOSampleRate rate = 0;
            driver->getSampleRate (&rate);

            // Channel names are numbered index + 1, so the largest LONG would overflow if a name
            // were built before the range check; the smallest one covers negative indices.
            for (LONG channel : std::initializer_list<LONG>{ 0, 1, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::min() })
            {
                ASIOChannelInfo info{};
                info.channel = channel;
                info.isInput = ASIOTrue;
                driver->getChannelInfo (&info);
                info.isInput = ASIOFalse;
                driver->getChannelInfo (&info);
            }

            std::vector<ASIOBufferInfo> infos{ { ASIOTrue, 0, {} }, { ASIOFalse, 1, {} } };
            // No callback is set, so a stream that does start has no host function to call.
            ASIOCallbacks callbacks{};
            // Of the values tried only 1 is a usable size, and then the request equals the
            // header's block size. For the others 256 is asked for, which the header does not
            // match.
            auto const size = value >= 1 && value <= 2048 ? value : 256;
            driver->createBuffers (infos.data(), 2, size, &callbacks);
            driver->start();
            // Moves the clock by several blocks at once, so a worker that did start has switches
            // to catch up on while the header holds the extreme values.
            console->blockSequence.fetch_add (3);
            ASIOSamples position{};
            ASIOTimeStamp stamp{};
            driver->getSamplePosition (&position, &stamp);
            // Stop comes before disposeBuffers, because the driver refuses to dispose of buffers
            // while it streams.
            driver->stop();
            driver->disposeBuffers();
            driver->Release();
        }
    }
}

// A refused block is not half accepted: until an init succeeds, the driver
// answers as it does with no console at all.
TEST_F (DriverTest, AfterARefusedInitNothingStreams)
{
    struct Case
    {
        std::uint32_t version;
        int inputs, outputs;
    };

    for (auto const& c : { Case{ 1, 8, 8 }, Case{ 2, 257, 8 }, Case{ 2, -1, 8 }, Case{ 2, 8, 300 } })
    {
        SCOPED_TRACE (std::to_string (c.version) + " " + std::to_string (c.inputs) + " " + std::to_string (c.outputs));
        ConsoleBlock console;
        auto* driver = createDriver();

        // Accepted once, then refused: nothing of the first init remains.
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
        // The block is changed under a driver that already accepted it, so the second init must
        // withdraw what the first one granted.
        console->structureVersion.store (c.version);
        console->numInputChannels.store (c.inputs);
        console->numOutputChannels.store (c.outputs);
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOFalse);

        EXPECT_EQ (driver->start(), ASE_NotPresent);
        std::vector<ASIOBufferInfo> infos{ { ASIOTrue, 0, {} } };
        ASIOCallbacks callbacks{};
        EXPECT_EQ (driver->createBuffers (infos.data(), 1, 256, &callbacks), ASE_NotPresent);
        LONG a = 5, b = 5, c2 = 5, d = 5;
        EXPECT_EQ (driver->getChannels (&a, &b), ASE_NotPresent);
        // Both variables held 5 before the call, so the sum also shows that the refusal wrote
        // zeros.
        EXPECT_EQ (a + b, 0);
        EXPECT_EQ (driver->getLatencies (&a, &b), ASE_NotPresent);
        EXPECT_EQ (driver->getBufferSize (&a, &b, &c2, &d), ASE_NotPresent);
        ASIOSampleRate rate = 0;
        EXPECT_EQ (driver->getSampleRate (&rate), ASE_NotPresent);
        ASIOChannelInfo info{};
        info.isInput = ASIOTrue;
        EXPECT_EQ (driver->getChannelInfo (&info), ASE_NotPresent);

        // A sound block and a successful init bring it all back.
        console->structureVersion.store (2);
        console->numInputChannels.store (8);
        console->numOutputChannels.store (6);
        // The driver that was refused is opened again, so recovery needs no new object.
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
        EXPECT_EQ (driver->getChannels (&a, &b), ASE_OK);
        // No buffers exist at this point, since createBuffers was refused above; start does not
        // require them.
        EXPECT_EQ (driver->start(), ASE_OK);
        EXPECT_EQ (driver->stop(), ASE_OK);
        driver->Release();
    }
}

// A console that died leaves its block with the ready flag set, kept alive by
// any driver still holding it. Only a moving block clock counts as a console.
TEST_F (DriverTest, InitAgainstADeadConsolesBlockSaysTheConsoleIsNotRunning)
{
    ConsoleBlock console;
    console->blockSequence.store (123456); // where the dead console stopped
    auto* driver = createDriver();

    ASIOBool result = ASIOTrue;
    // Init is called directly here, so nothing moves the clock during the wait. The count of
    // 123456 shows that a value other than zero is no sign of life by itself.
    auto const ms = millisecondsOf ([&]
                                    { result = driver->init (nullptr); });
    EXPECT_EQ (result, ASIOFalse);
    EXPECT_EQ (errorMessage (driver), notRunningText);
    EXPECT_LT (ms, 500.0 + 2000.0);
    EXPECT_EQ (driver->start(), ASE_NotPresent);

    // The console started again: its clock moves and init succeeds.
    EXPECT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
    driver->Release();
}

#include "driver/DriverTestSupport.h"

#include <cstring>

#include <sys/stat.h>

using OkariTest::ConsoleBlock;
using OkariTest::DriverTest;

namespace
{
    constexpr const char* notRunningText = "Okari Console is not running. Start it and open an audio device, then select this driver.";
    constexpr const char* noDeviceText = "Okari Console is running but no audio device is open. Open a device in Okari Console, then select this driver.";
} // namespace

TEST_F (DriverTest, InitWithoutAConsoleFailsFastWithTheNotRunningText)
{
    auto* driver = createDriver();
    ASSERT_NE (driver, nullptr);

    ASIOBool result = ASIOTrue;
    auto const ms = millisecondsOf ([&]
                                    { result = driver->init (nullptr); });
    EXPECT_EQ (result, ASIOFalse);
    EXPECT_GE (ms, 180.0);
    EXPECT_LT (ms, 450.0 + 2000.0);
    EXPECT_EQ (errorMessage (driver), notRunningText);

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

    EXPECT_EQ (driver->start(), ASE_NotPresent);
    EXPECT_EQ (errorMessage (driver), "Okari Server not running.");
    EXPECT_EQ (driver->Release(), 0u);
}

TEST_F (DriverTest, InitWithAConsoleButNoDeviceWaitsAboutHalfASecond)
{
    ConsoleBlock console (false);
    ASSERT_TRUE (console.isValid());
    auto* driver = createDriver();

    ASIOBool result = ASIOTrue;
    auto const ms = millisecondsOf ([&]
                                    { result = driver->init (nullptr); });
    EXPECT_EQ (result, ASIOFalse);
    EXPECT_GE (ms, 480.0);
    EXPECT_LT (ms, 500.0 + 2000.0);
    EXPECT_EQ (errorMessage (driver), noDeviceText);

    // The text of a failure stays after a later success.
    console->serverReady.store (1);
    EXPECT_EQ (driver->init (nullptr), ASIOTrue);
    EXPECT_EQ (errorMessage (driver), noDeviceText);
    driver->Release();
}

TEST_F (DriverTest, InitWithAReadyConsoleSucceedsAtOnceAndTakesItsCounts)
{
    ConsoleBlock console;
    auto* driver = createDriver();

    ASIOBool result = ASIOFalse;
    auto const ms = millisecondsOf ([&]
                                    { result = driver->init (nullptr); });
    EXPECT_EQ (result, ASIOTrue);
    EXPECT_LT (ms, 400.0);

    LONG inputs = 0, outputs = 0;
    EXPECT_EQ (driver->getChannels (&inputs, &outputs), ASE_OK);
    EXPECT_EQ (inputs, 8);
    EXPECT_EQ (outputs, 6);
    EXPECT_EQ (console->driverInputChannels.load(), 8);
    EXPECT_EQ (console->driverOutputChannels.load(), 6);

    // The console lowering its count later: the accepted count stays, the
    // channel names follow the console.
    console->numInputChannels.store (4);
    EXPECT_EQ (driver->getChannels (&inputs, &outputs), ASE_OK);
    EXPECT_EQ (inputs, 8);
    ASIOChannelInfo info{};
    info.isInput = ASIOTrue;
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

    for (auto const& c : { Case{ 1, 8, 8, "Shared memory version mismatch. Please restart both Console and Driver." },
                           Case{ 2, 257, 8, "Invalid input channel count from Console." },
                           Case{ 2, -1, 8, "Invalid input channel count from Console." },
                           Case{ 2, 8, 300, "Invalid output channel count from Console." } })
    {
        SCOPED_TRACE (c.text);
        ConsoleBlock console;
        console->structureVersion.store (c.version);
        console->numInputChannels.store (c.inputs);
        console->numOutputChannels.store (c.outputs);

        auto* driver = createDriver();
        EXPECT_EQ (driver->init (nullptr), ASIOFalse);
        EXPECT_EQ (errorMessage (driver), c.text);
        driver->Release();
    }
}

TEST_F (DriverTest, ReportsTheConsolesConfiguration)
{
    ConsoleBlock console;
    auto* driver = createDriver();
    ASSERT_EQ (driver->init (nullptr), ASIOTrue);

    LONG input = 0, output = 0;
    EXPECT_EQ (driver->getLatencies (&input, &output), ASE_OK);
    EXPECT_EQ (input, 612);
    EXPECT_EQ (output, 632);

    LONG minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    EXPECT_EQ (driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity), ASE_OK);
    EXPECT_EQ (minSize, 256);
    EXPECT_EQ (maxSize, 256);
    EXPECT_EQ (preferred, 256);
    EXPECT_EQ (granularity, 0);

    ASIOSampleRate rate = 0;
    EXPECT_EQ (driver->getSampleRate (&rate), ASE_OK);
    EXPECT_EQ (rate, 48000.0);

    for (auto [candidate, expected] : { std::pair{ 44100.0, ASE_OK }, std::pair{ 48000.0, ASE_OK }, std::pair{ 96000.0, ASE_OK },
                                        std::pair{ 44100.0001, ASE_NoClock }, std::pair{ 88200.0, ASE_NoClock }, std::pair{ 0.0, ASE_NoClock } })
        EXPECT_EQ (driver->canSampleRate (candidate), expected) << candidate;

    EXPECT_EQ (driver->future (kAsioSetOutputGain, nullptr), ASE_SUCCESS);
    EXPECT_EQ (driver->future (kAsioCanTimeInfo, nullptr), ASE_NotPresent);
    EXPECT_EQ (driver->setSampleRate (44100.0), ASE_NotPresent);
    EXPECT_EQ (driver->setClockSource (0), ASE_NotPresent);
    EXPECT_EQ (driver->controlPanel(), ASE_NotPresent);
    EXPECT_EQ (driver->outputReady(), ASE_NotPresent);

    char name[32];
    std::memset (name, 'x', sizeof (name));
    driver->getDriverName (name);
    EXPECT_STREQ (name, "Okari Console v1.0.0");
    EXPECT_EQ (driver->getDriverVersion(), 1000);

    ASIOClockSource clocks[4]{};
    LONG count = 0;
    EXPECT_EQ (driver->getClockSources (clocks, &count), ASE_OK);
    EXPECT_EQ (count, 1);
    EXPECT_EQ (clocks[0].index, 0);
    EXPECT_EQ (clocks[0].associatedChannel, -1);
    EXPECT_EQ (clocks[0].associatedGroup, -1);
    EXPECT_EQ (clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ (clocks[0].name, "Internal");

    driver->Release();
}

TEST_F (DriverTest, ChannelInfoNamesTheConsolesChannels)
{
    ConsoleBlock console;
    auto* driver = createDriver();

    struct Case
    {
        ASIOBool isInput;
        LONG channel;
        ASIOError result;
        const char* name;
    };

    for (auto const& c : { Case{ ASIOTrue, 0, ASE_OK, "Input 1" }, Case{ ASIOTrue, 7, ASE_OK, "Input 8" },
                           Case{ ASIOFalse, 5, ASE_OK, "Output 6" }, Case{ ASIOTrue, 8, ASE_InvalidParameter, "" },
                           Case{ ASIOFalse, 6, ASE_InvalidParameter, "" }, Case{ ASIOFalse, -1, ASE_InvalidParameter, "" } })
    {
        ASIOChannelInfo info{};
        info.isInput = c.isInput;
        info.channel = c.channel;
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
    EXPECT_EQ (driver->QueryInterface (DriverModule::classId, &other), S_OK);
    EXPECT_EQ (other, driver);
    EXPECT_EQ (driver->QueryInterface (IID_IUnknown, &other), S_OK);
    other = driver;
    EXPECT_EQ (driver->QueryInterface (IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ (other, nullptr);

    EXPECT_EQ (library.canUnloadNow(), S_FALSE);
    EXPECT_EQ (driver->Release(), 2u);
    EXPECT_EQ (driver->Release(), 1u);
    EXPECT_EQ (driver->Release(), 0u);
    EXPECT_EQ (library.canUnloadNow(), S_OK);
}

TEST_F (DriverTest, TheDriversLogFileIsPrivateToItsUser)
{
    auto* driver = createDriver();
    driver->Release();

    auto const path = std::filesystem::path (DriverModule::asyncLogFilePath());
    EXPECT_EQ (path.filename(), "Okari_Driver_v1_Log.txt");
    EXPECT_TRUE (path.is_absolute());

    struct stat info
    {
    };
    ASSERT_EQ (::lstat (path.c_str(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::lstat (path.parent_path().c_str(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0022, 0u);
}

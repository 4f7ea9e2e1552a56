// The worker polls the console's block clock. A 1 ms wait lasts a whole
// scheduler tick on Windows unless the timer resolution is raised, so the
// worker raises it for exactly as long as it runs. Checked on a driver object
// linked into this program, whose platform layer counts the requests.

#include "driver/DriverTestSupport.h"
#include "driver/OkariAsioDriver.h"
#include "platform/Threads.h"

#include <chrono>
#include <thread>

namespace
{
    bool waitForRequests (int expected)
    {
        for (int i = 0; i < 5000 && outstandingTimerPeriodRequests() != expected; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return outstandingTimerPeriodRequests() == expected;
    }
} // namespace

TEST (DriverWorkerTimer, TheTimerResolutionIsRaisedExactlyWhileAWorkerRuns)
{
    OkariTest::setEnvironment ("OKARI_SHM_PREFIX", "okari_drvtimer_" + std::to_string (OkariTest::currentProcessId()) + "_");
    {
        OkariTest::ConsoleBlock console;
        ASSERT_TRUE (console.isValid());
        auto* driver = new OkariAsioDriver();
        ASSERT_EQ (OkariTest::initWhileStreaming (driver, console), ASIOTrue);
        EXPECT_EQ (outstandingTimerPeriodRequests(), 0);

        ASSERT_EQ (driver->start(), ASE_OK);
        EXPECT_TRUE (waitForRequests (1));

        // stop joins the worker, so its request has ended when stop returns.
        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_EQ (outstandingTimerPeriodRequests(), 0);

        // A second start replaces the first worker: never two requests.
        ASSERT_EQ (driver->start(), ASE_OK);
        ASSERT_EQ (driver->start(), ASE_OK);
        EXPECT_TRUE (waitForRequests (1));

        // Released while streaming: the destructor ends the worker.
        EXPECT_EQ (driver->Release(), 0u);
        EXPECT_EQ (outstandingTimerPeriodRequests(), 0);
    }
    OkariTest::unsetEnvironment ("OKARI_SHM_PREFIX");
}

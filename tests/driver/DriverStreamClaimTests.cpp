// The stream claim on the roads a DAW's own threads and processes take: a
// start from the host's thread while its callback stops the stream, and a
// child the DAW forks without starting another program. Each road is made
// to happen in the order that matters, not hoped for.

#include "driver/DriverTestSupport.h"
#include "driver/OkariAsioDriver.h"
#include "platform/ChildProcess.h"
#include "platform/NamedClaim.h"
#include "support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using OkariTest::ConsoleBlock;

namespace StreamClaim
{
    bool waitFor (const std::function<bool()>& condition)
    {
        return OkariTest::pollUntil (condition, 20000);
    }

    /** The one host of the process (ASIO callbacks carry no context): it
        counts its switches, can be held inside one, and can stop the stream
        from inside the switch it is let go from. */
    struct ClaimHost : OkariTest::SwitchHold
    {
        std::atomic<int> switches{ 0 };
        std::atomic<bool> stopWhenLetGo{ false };
        std::atomic<IASIO*> driver{ nullptr };

        void reset (IASIO* streaming)
        {
            resetHold();
            switches = 0;
            stopWhenLetGo = false;
            driver = streaming;
        }
    };

    ClaimHost host;

    void claimHostSwitch (LONG, ASIOBool)
    {
        auto const wasHeld = host.holdNext.load();
        host.holdIfAsked();

        if (wasHeld && host.stopWhenLetGo.exchange (false))
            host.driver.load()->stop();

        host.switches.fetch_add (1);
    }

    /** Whether another program could start a stream now. */
    bool anotherProgramCouldStream()
    {
        NamedClaim another;
        return another.take (IPCLayout::mappingName) == NamedClaim::Result::taken;
    }

    using Driver = std::unique_ptr<OkariAsioDriver, OkariTest::HostEndsStream>;

    class DriverStreamClaimTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            static int counter = 0;
            OkariTest::setEnvironment ("OKARI_SHM_PREFIX", "okari_claim_test_" + std::to_string (::getpid()) + "_" + std::to_string (++counter) + "_");
            console.emplace();
            ASSERT_TRUE (console->isValid());
        }

        void TearDown() override
        {
            clock.reset();
            console.reset();
            OkariTest::unsetEnvironment ("OKARI_SHM_PREFIX");
        }

        /** A new driver streaming to the host, with one input and one output,
            once it has made a few switches on the running console clock. */
        void startStream (Driver& driver)
        {
            static ASIOCallbacks callbacks{ claimHostSwitch, nullptr, nullptr, nullptr };
            if (! clock.has_value())
                clock.emplace (*console);

            driver.reset (new OkariAsioDriver());
            ASSERT_EQ (driver->init (nullptr), ASIOTrue);
            infos = { { ASIOTrue, 0, {} }, { ASIOFalse, 0, {} } };
            ASSERT_EQ (driver->createBuffers (infos.data(), 2, 256, &callbacks), ASE_OK);
            host.reset (driver.get());
            ASSERT_EQ (driver->start(), ASE_OK);
            ASSERT_TRUE (streams());
        }

        /** Whether the host's switches go on. */
        static bool streams()
        {
            auto const from = host.switches.load();
            return waitFor ([from]
                            { return host.switches.load() >= from + 3; });
        }

        OkariTest::LogCapture log;
        std::optional<ConsoleBlock> console;
        std::optional<OkariTest::RunningClock> clock;
        std::vector<ASIOBufferInfo> infos;
    };

    // The host's thread starts again (without a stop) while its callback
    // stops the stream: the start has looked at the claim and waits for the
    // stopped worker, which lets the claim go as it ends. The stream the
    // start then sets running must hold the claim again.
    TEST_F (DriverStreamClaimTest, AStartWhileTheCallbackStopsTheStreamRunsOnlyWithTheClaim)
    {
        Driver driver;
        ASSERT_NO_FATAL_FAILURE (startStream (driver));

        host.holdNext = true;
        ASSERT_TRUE (waitFor ([]
                              { return host.holding.load(); }));

        auto again = std::async (std::launch::async, [&driver]
                                 { return driver->start(); });
        ASSERT_TRUE (waitFor ([this]
                              { return log.contains ("start: WARNING - Previous worker thread still running, waiting for it to finish..."); }))
            << "the start did not wait for the previous worker";

        host.stopWhenLetGo = true;
        host.released = true;
        ASSERT_EQ (again.wait_for (std::chrono::seconds (20)), std::future_status::ready);
        EXPECT_EQ (again.get(), ASE_OK);

        EXPECT_TRUE (streams()) << "the started stream makes no switches";
        EXPECT_FALSE (anotherProgramCouldStream()) << "the started stream runs without the claim";

        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_TRUE (anotherProgramCouldStream());
    }

    // A DAW that forks a child without starting another program in it
    // (a helper process): the child holds no claim, so the device goes with
    // the DAW's own stop and release, and the DAW itself starts again at
    // once, while the child lives.
    TEST_F (DriverStreamClaimTest, AChildTheDawForkedNeverKeepsTheDevice)
    {
        Driver driver;
        ASSERT_NO_FATAL_FAILURE (startStream (driver));

        OkariTest::ForkedChild child;
        ASSERT_TRUE (child.started());

        // While the DAW streams, the claim is its own.
        EXPECT_TRUE (streams());
        EXPECT_FALSE (anotherProgramCouldStream());

        // Stopped, the DAW starts again at once.
        EXPECT_EQ (driver->stop(), ASE_OK);
        EXPECT_EQ (driver->start(), ASE_OK) << OkariTest::errorMessage (driver.get());
        EXPECT_TRUE (streams());

        // Stopped and let go, the device is free for another program.
        driver.reset();
        EXPECT_TRUE (anotherProgramCouldStream());

        // And for the DAW's next driver.
        ASSERT_NO_FATAL_FAILURE (startStream (driver));
        EXPECT_FALSE (anotherProgramCouldStream());
        driver.reset();

        EXPECT_TRUE (child.letGoAndWait()) << "the child ended before the test let it go";
    }
} // namespace StreamClaim

#include "support/GuiTestSupport.h"
#include "support/RealtimeGuard.h"
#include "ui/controls/MeterBridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace MeterBridgeTests
{
    using Okari::MeterBridge;

    struct CountingListener : MeterBridge::Listener
    {
        void meterLevelsChanged() override
        {
            ++calls;

            if (order != nullptr)
                order->push_back (this);

            if (onCall)
                onCall();
        }

        int calls = 0;
        std::vector<CountingListener*>* order = nullptr;
        std::function<void()> onCall;
    };

    /** A bridge whose device state the test sets; counts how often the state is read. */
    class MeterBridgeTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            bridge.reset();
            // Nothing posted by this test may reach the next one.
            OkariTest::pumpMessages (20);
        }

        int readState()
        {
            ++stateReads;
            return deviceState;
        }

        int deviceState = 2;
        int stateReads = 0;
        std::unique_ptr<MeterBridge> bridge = std::make_unique<MeterBridge> ([this]
                                                                             { return readState(); });
    };

    TEST_F (MeterBridgeTest, NoListenerHearsAnythingUnlessTheDeviceRuns)
    {
        CountingListener listener;
        bridge->addListener (&listener);
        bridge->start();

        for (int state : { 0, 1, 3, 4 })
        {
            deviceState = state;
            auto const readsBefore = stateReads;
            // The clock keeps ticking (each tick reads the state), yet nothing is delivered.
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return stateReads >= readsBefore + 30; }))
                << "state " << state;
            EXPECT_EQ (listener.calls, 0) << "state " << state;
        }

        // An update already asked for while running finds the device stopped and does nothing.
        deviceState = 2;
        bridge->tick();
        deviceState = 3;
        OkariTest::pumpMessages (30);
        EXPECT_EQ (listener.calls, 0);
    }

    // Sixty a second is one update for every tick of a 16 ms clock. Counted
    // on the ticks, not the wall clock, which a loaded machine stretches.
    TEST_F (MeterBridgeTest, DeliversAboutSixtyUpdatesASecondWhileTheDeviceRuns)
    {
        CountingListener listener;
        bridge->addListener (&listener);

        // Not started: the ticks come from here, and each brings its update.
        for (int tick = 1; tick <= 60; ++tick)
        {
            bridge->tick();
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return listener.calls >= tick; }))
                << "tick " << tick;
            ASSERT_EQ (listener.calls, tick) << "tick " << tick;
        }

        bridge->start();
        EXPECT_EQ (bridge->getTimerInterval(), 16);

        // The clock's own ticks: a tick reads the state once, and so does the
        // update it brings; never an update more than the ticks.
        auto const callsBefore = listener.calls;
        auto const readsBefore = stateReads;
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return listener.calls >= callsBefore + 60; },
                                           30000));
        auto const updates = listener.calls - callsBefore;
        auto const ticks = stateReads - readsBefore - updates;
        EXPECT_LE (updates, ticks);
    }

    TEST_F (MeterBridgeTest, TicksWhileTheMessageThreadIsBlockedMergeIntoOneUpdate)
    {
        CountingListener listener;
        bridge->addListener (&listener);

        // Not started: the ticks come from here, while this thread keeps the
        // message loop from running for 100 ms.
        for (int i = 0; i < 7; ++i)
        {
            bridge->tick();
            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        }

        EXPECT_EQ (listener.calls, 0);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return listener.calls > 0; }));
        OkariTest::pumpMessages (50);
        EXPECT_EQ (listener.calls, 1);
    }

    TEST_F (MeterBridgeTest, RegistrationKeepsOneEntryPerListenerInOrder)
    {
        std::vector<CountingListener*> order;
        CountingListener first, second, stranger;
        first.order = second.order = stranger.order = &order;

        bridge->addListener (&first);
        bridge->addListener (&second);
        bridge->addListener (&first);
        bridge->addListener (nullptr);
        bridge->removeListener (&stranger);
        EXPECT_EQ (bridge->getNumListeners(), 2);

        bridge->handleAsyncUpdate();
        EXPECT_EQ (order, (std::vector<CountingListener*>{ &first, &second }));

        bridge->removeListener (&first);
        bridge->handleAsyncUpdate();
        EXPECT_EQ (first.calls, 1);
        EXPECT_EQ (second.calls, 2);
        EXPECT_EQ (stranger.calls, 0);
    }

    TEST_F (MeterBridgeTest, ListenersMayChangeTheListDuringTheFanOut)
    {
        std::vector<CountingListener*> order;
        CountingListener first, selfRemoving, last, latecomer;
        auto doomed = std::make_unique<CountingListener>();

        for (auto* listener : { &first, &selfRemoving, doomed.get(), &last, &latecomer })
            listener->order = &order;

        // The first removes and deletes a later listener and adds a new one;
        // the second removes itself.
        first.onCall = [&]
        {
            if (doomed != nullptr)
            {
                bridge->removeListener (doomed.get());
                doomed.reset();
                bridge->addListener (&latecomer);
            }
        };
        selfRemoving.onCall = [&]
        { bridge->removeListener (&selfRemoving); };

        bridge->addListener (&first);
        bridge->addListener (&selfRemoving);
        bridge->addListener (doomed.get());
        bridge->addListener (&last);

        // The sanitizer build reports a call on the deleted listener.
        bridge->handleAsyncUpdate();
        EXPECT_EQ (order, (std::vector<CountingListener*>{ &first, &selfRemoving, &last }));

        order.clear();
        bridge->handleAsyncUpdate();
        EXPECT_EQ (order, (std::vector<CountingListener*>{ &first, &last, &latecomer }));
    }

    TEST_F (MeterBridgeTest, StartAndStopDriveOneSixteenMillisecondClock)
    {
        EXPECT_FALSE (bridge->isRunning());
        EXPECT_EQ (bridge->getUpdateRateHz(), 0);
        EXPECT_FALSE (bridge->isTimerRunning());

        bridge->start();
        bridge->start();
        EXPECT_TRUE (bridge->isRunning());
        EXPECT_EQ (bridge->getUpdateRateHz(), 60);
        EXPECT_TRUE (bridge->isTimerRunning());
        EXPECT_EQ (bridge->getTimerInterval(), 16);

        CountingListener listener;
        bridge->addListener (&listener);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return listener.calls >= 3; }));

        bridge->stop();
        EXPECT_FALSE (bridge->isRunning());
        EXPECT_EQ (bridge->getUpdateRateHz(), 0);
        EXPECT_FALSE (bridge->isTimerRunning());

        // At most the one update already pending, then silence.
        auto const atStop = listener.calls;
        OkariTest::pumpMessages (50);
        EXPECT_LE (listener.calls, atStop + 1);
        auto const settled = listener.calls;
        auto const readsSettled = stateReads;
        OkariTest::pumpMessages (150);
        EXPECT_EQ (listener.calls, settled);
        EXPECT_EQ (stateReads, readsSettled);
    }

    TEST_F (MeterBridgeTest, NothingArrivesAfterTheBridgeIsGone)
    {
        CountingListener listener;
        bridge->addListener (&listener);
        bridge->start();
        bridge->tick();

        bridge.reset();
        OkariTest::pumpMessages (60);
        EXPECT_EQ (listener.calls, 0);
    }

    TEST_F (MeterBridgeTest, TheFanOutAllocatesNothingAndLocksOnlyAtItsEnds)
    {
        std::vector<CountingListener> listeners (16);

        for (auto& listener : listeners)
            bridge->addListener (&listener);

        bridge->handleAsyncUpdate(); // the first round makes the copy's room

        // Each listener costs no lock: two per round, however many listen.
        OkariTest::RealtimeGuard guard;
        bridge->handleAsyncUpdate();
        auto const counts = guard.counts();

        // Exact counts need the libc hooks, which the ThreadSanitizer build does
        // not have; there only the fan-out itself is checked.
        if (OkariTest::RealtimeGuard::countsLibcCalls())
        {
            EXPECT_EQ (counts.allocations, 0u) << guard.describe();
            EXPECT_EQ (counts.deallocations, 0u) << guard.describe();
            EXPECT_EQ (counts.locks, 2u) << guard.describe();
        }

        EXPECT_EQ (listeners.front().calls, 2);
        EXPECT_EQ (listeners.back().calls, 2);

        for (auto& listener : listeners)
            bridge->removeListener (&listener);

        OkariTest::RealtimeGuard emptyGuard;
        bridge->handleAsyncUpdate();
        EXPECT_EQ (emptyGuard.counts().allocations, 0u) << emptyGuard.describe();
    }
} // namespace MeterBridgeTests

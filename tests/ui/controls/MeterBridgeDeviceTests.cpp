/*
 * Feeds a sine into hardware input 1 of a running engine and follows its level through a mixer
 * channel to the engine's meter records, and from there by bridge ticks into a display. The
 * display copies only records it is bound to, so its sources are set after the device is open and
 * the runtime state updated, and cleared while audio is paused. Ticks are expected only while the
 * device runs, which is checked before it opens, during a pause and after resuming.
 */
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "support/GuiTestSupport.h"
#include "support/RouteFixtures.h"
#include "support/RunningDeviceFixture.h"
#include "ui/controls/MeterBridge.h"
#include "ui/controls/MeterDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace MeterBridgeDeviceTests
{
    /** What a strip does on a meter tick: its display copies the records. */
    struct MeteredStrip : Okari::MeterBridge::Listener
    {
        void meterLevelsChanged() override
        {
            ++ticks;
            display.updateLevels();
        }

        MeterDisplay display;
        int ticks = 0;
    };

    class MeterBridgeOnDeviceTest : public OkariTest::RunningEngineFixture
    {
    protected:
        void SetUp() override
        {
            RunningEngineFixture::SetUp();
            // Written before the test opens the device, so that input 1 carries the sine from the
            // start.
            writeSettings (std::string (realTimeSettings) + "input1 = sine:997:0.5\n");
        }
    };

    TEST_F (MeterBridgeOnDeviceTest, AStripMeterShowsTheSineOnAChannelOutput)
    {
        // The default session, with hardware input 1 feeding its first mono channel.
        auto session = Okari::createDefaultSession();
        OkariTest::addRoute (session, Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "ch_2", 0);
        ASSERT_TRUE (engine->initialize (session));

        Okari::MeterBridge bridge (engine.get(), engine->getSession());
        EXPECT_EQ (bridge.getEngine(), engine.get());
        EXPECT_EQ (bridge.getSession(), engine->getSession());

        MeteredStrip strip;
        bridge.addListener (&strip);
        bridge.start();

        // Idle: the clock runs, nothing is delivered.
        OkariTest::pumpMessages (100);
        EXPECT_EQ (strip.ticks, 0);

        ASSERT_TRUE (openDeviceOn (*engine));
        ASSERT_EQ (engine->getDeviceState(), 2);

        // Bound after the rebuild, as the owners do.
        strip.display.reset();
        engine->updateRuntimeState();
        auto* left = engine->getChannelOutputMeterLeft (0, 1);
        auto* right = engine->getChannelOutputMeterRight (0, 1);
        ASSERT_NE (left, nullptr);
        ASSERT_NE (right, nullptr);
        strip.display.setSources (left, right);

        EXPECT_TRUE (pumpUntil ([&]
                                { return strip.display.getLeftLevels().peakDb > -60.0f
                                         && strip.display.getRightLevels().peakDb > -60.0f; }));
        EXPECT_GT (strip.ticks, 0);
        EXPECT_LT (strip.display.getLeftLevels().peakDb, 0.0f);

        // Paused for a rebuild: the meters freeze until the device runs again.
        auto const previous = engine->pauseAudio();
        strip.display.reset();
        // Read only after the pause, so ticks from the running device are not held against it.
        auto const ticksWhilePaused = strip.ticks;
        OkariTest::pumpMessages (100);
        EXPECT_EQ (strip.ticks, ticksWhilePaused);
        engine->resumeAudio (previous);
        strip.display.setSources (left, right);
        // The reset put the copied level back to silence, so passing needs both a new tick and a
        // fresh level.
        EXPECT_TRUE (pumpUntil ([&]
                                { return strip.ticks > ticksWhilePaused && strip.display.getLeftLevels().peakDb > -60.0f; }));

        // strip is declared after bridge and so is destroyed first; it has to leave the listener
        // list before that.
        bridge.stop();
        strip.display.reset();
        bridge.removeListener (&strip);
    }
} // namespace MeterBridgeDeviceTests

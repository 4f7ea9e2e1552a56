/*
 * Checks the status bar and the panel that covers the console while no audio device runs, both
 * against a real engine object. Tests on the fixture open a simulated device or write a state
 * number straight into the device manager, then call refresh, which brings the bar's fields up to
 * date. The overlay follows the state by a timer of its own, so its changes are waited for. Most
 * other tests build a bare engine and look at layout, clicks and painting. The X-run counter and
 * the notification manager are shared by the whole process, so tests that count on them clear them
 * first.
 */
#include "ShellTestSupport.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "platform/ChildProcess.h"
#include "support/RunningDeviceFixture.h"
#include "support/TextContrast.h"
#include "ui/shell/EngineNotRunningOverlay.h"
#include "ui/shell/NotificationManager.h"
#include "ui/shell/StatusBar.h"
#include "ui/shell/XrunCounter.h"

#include <csignal>

namespace StatusBarTests
{
    using namespace OkariTest;

    /** Registers Okari_Driver in the test's registry, as its installer would. */
    bool registerDriver()
    {
        // The library must stay loaded while its function runs. When loading fails there is
        // nothing to free, hence the early return.
        auto* module = LoadLibraryA (OKARI_DRIVER_LIBRARY);

        if (module == nullptr)
            return false;

        auto const function = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, "DllRegisterServer"));
        // A missing export is turned into a failure code, so it takes the same way out as a
        // registration that failed.
        auto const result = function != nullptr ? function() : E_FAIL;
        FreeLibrary (module);
        // Stricter than the SUCCEEDED macro: another success code such as S_FALSE counts as a
        // failure too.
        return result == S_OK;
    }

    // The value includes the alpha byte, so a dimmed colour differs from the same colour at full
    // strength.
    juce::uint32 textColour (juce::Label& label)
    {
        return label.findColour (juce::Label::textColourId).getARGB();
    }

    /** A field's fixed colour as the bar shows it in the current theme: kept
        where it reads on the bar, else made readable. */
    juce::uint32 onBar (StatusBar& bar, juce::Colour fixed)
    {
        // Works out the expected colour from the look and feel in use, so the same expectation
        // holds in either theme. The background must be the shade the bar paints, the window
        // colour darkened by 0.15, since readability is judged against it.
        auto& laf = bar.getLookAndFeel();
        auto const background = laf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.15f);
        return Okari::readableTextColour (fixed, background, laf.findColour (juce::Label::textColourId)).getARGB();
    }

    class StatusBarTest : public RunningEngineFixture
    {
    protected:
        void SetUp() override
        {
            // The base class comes first because it provides the engine used on the next lines.
            RunningEngineFixture::SetUp();
            ASSERT_TRUE (engine->initialize (Okari::createDefaultSession()));
            bar = std::make_unique<StatusBar> (*engine);
            // Wide enough for each field to get its full width; on a narrow bar the left fields
            // shrink to nothing and there would be no text to measure.
            bar->setSize (1200, 24);
            overlay = std::make_unique<EngineNotRunningOverlay> (*engine);
            overlay->setSize (800, 600);
        }

        void TearDown() override
        {
            // The overlay and the bar were both built on the engine, so they go before the base
            // class takes it down.
            overlay.reset();
            bar.reset();
            RunningEngineFixture::TearDown();
        }

        void openDevice (int rate, int bufferSize)
        {
            // The settings are written before the device is opened, so that the opening finds the
            // channels, rate and buffer size wanted here.
            writeSettings (realTimeSettingsWith (8, 8, rate, bufferSize));
            ASSERT_TRUE (openDeviceOn (*engine, interfaceName, bufferSize, [this] (bool ok)
                                       {
                                       // The channel counts are set only after a successful
                                       // opening, and match the 8 in and 8 out of the settings.
                                       if (ok)
                                           engine->setIpcChannelCounts (8, 8); }));
        }

        // Writes the state directly, with no device event behind it. The tests put back the true
        // state when they are done, so that the teardown meets an engine whose state fits its
        // device.
        void setState (int state) { engine->getDeviceManager().getStateAtomic().store (state); }

        juce::String text (juce::Label& label) const { return label.getText(); }

        std::unique_ptr<StatusBar> bar;
        std::unique_ptr<EngineNotRunningOverlay> overlay;
    };

    TEST_F (StatusBarTest, WithoutADevice)
    {
        bar->refresh();
        auto const labelColour = bar->getLookAndFeel().findColour (juce::Label::textColourId);

        EXPECT_EQ (textColour (bar->getStateDot()), 0xff808080u);
        EXPECT_EQ (text (bar->getDeviceField()), "[No Device]");
        // The label colour at alpha 128, about half strength, and then passed through the
        // readability rule.
        EXPECT_EQ (textColour (bar->getDeviceField()), onBar (*bar, labelColour.withAlpha ((juce::uint8)128)));
        EXPECT_EQ (text (bar->getCpuField()), "CPU: 0.0%");
        EXPECT_EQ (text (bar->getSampleRateField()), "-- kHz");
        EXPECT_EQ (text (bar->getBufferField()), "-- samples");
        EXPECT_EQ (text (bar->getDawField()), "DAW: Off");
        EXPECT_EQ (textColour (bar->getDawField()), onBar (*bar, juce::Colour (0xff808080)));
        EXPECT_FALSE (bar->getXrunField().isVisible());
        EXPECT_FALSE (bar->getMessageField().isVisible());
        // No waiting here: without a device the overlay is visible from the start.
        EXPECT_TRUE (overlay->isVisible());

        // The error state without a status text.
        setState (DeviceManager::error);
        bar->refresh();
        // The plain word stands in only because there is no status text; with one, the field shows
        // that text instead.
        EXPECT_EQ (text (bar->getDeviceField()), "Error");
        EXPECT_EQ (textColour (bar->getDeviceField()), onBar (*bar, juce::Colour (0xffff0000)));
        EXPECT_EQ (textColour (bar->getStateDot()), 0xffff0000u); // the dot is a signal, not text to read
        setState (DeviceManager::idle);
    }

    TEST_F (StatusBarTest, FixedColourFieldsReadInBothThemes)
    {
        auto& notifications = Okari::NotificationManager::getInstance();
        notifications.clearAll();
        // Refreshes before taking the picture, so a state, theme or log count set just before the
        // call is already in the colours measured. Only the field's own bounds are looked at.
        auto const measure = [this] (juce::Label& field, const juce::String& suffix)
        {
            bar->refresh();
            auto const image = snapshot (*bar, suffix);
            return OkariTest::measuredTextContrast (image, field.getBounds());
        };

        // The bar was made in the default theme: a scan's message shown then
        // must read after a switch as well.
        bar->setStatusMessage ("Scanning plugins: 1 of 3");

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            OkariTest::ThemeScope theme (dark);
            auto const name = juce::String (dark ? "dark" : "light");

            // The log field has one colour with entries and another at zero, so it is measured
            // with one entry here and again after clearing.
            notifications.post (Okari::Info, "n", {}, {}, {}, false);
            EXPECT_GE (measure (bar->getLogField(), name + "_log"), 4.5) << bar->getLogField().getText();
            notifications.clearAll();

            EXPECT_GE (measure (bar->getLogField(), name + "_log0"), 4.5);
            EXPECT_EQ (bar->getDawField().getText(), "DAW: Off");
            EXPECT_GE (measure (bar->getDawField(), name + "_off"), 4.5);
            EXPECT_EQ (bar->getDeviceField().getText(), "[No Device]");
            EXPECT_GE (measure (bar->getDeviceField(), name + "_nodevice"), 4.5);
            EXPECT_GE (measure (bar->getMessageField(), name + "_message"), 4.5);

            setState (DeviceManager::error);
            EXPECT_GE (measure (bar->getDeviceField(), name + "_error"), 4.5);
            setState (DeviceManager::idle);

            if (dark) // the idle fields stay dimmed, the error red
            {
                auto const off = bar->getDawField().findColour (juce::Label::textColourId);
                // Equal red, green and blue mean a grey without tint, and staying under 0xd3 keeps
                // it dimmer than the log count shown when there are entries.
                EXPECT_TRUE (off.getRed() == off.getGreen() && off.getGreen() == off.getBlue() && off.getRed() < 0xd3) << off.toDisplayString (true);
                // The last refresh ran in the error state, so the device field is still red until
                // this one.
                bar->refresh();
                EXPECT_LT (bar->getDeviceField().findColour (juce::Label::textColourId).getAlpha(), 0xff);
                setState (DeviceManager::error);
                bar->refresh();
                auto const error = bar->getDeviceField().findColour (juce::Label::textColourId);
                // Allows a red that was lightened to be readable, as long as it stays clearly red:
                // 0xffff4040 would pass, 0xffff8080 would not.
                EXPECT_TRUE (error.getRed() == 0xff && error.getGreen() == error.getBlue() && error.getGreen() < 0x80) << error.toDisplayString (true);
                setState (DeviceManager::idle);
            }
        }

        // An empty text hides the message field again.
        bar->setStatusMessage ({});

        // An open device turns the DAW field from "Off" to "Waiting", whose yellow is the colour
        // measured next.
        openDevice (48000, 256);

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            OkariTest::ThemeScope theme (dark);
            // Needed before the text is read, because the field still shows what it held before
            // the device was opened.
            bar->refresh();
            ASSERT_EQ (bar->getDawField().getText(), "DAW: Waiting");
            EXPECT_GE (measure (bar->getDawField(), juce::String (dark ? "dark" : "light") + "_waiting"), 4.5);
            // The dark theme keeps the field's own yellow.
            if (dark)
            {
                EXPECT_EQ (textColour (bar->getDawField()), 0xffffff00u);
            }
        }
    }

    TEST_F (StatusBarTest, RunningDeviceStatesAndTheDaw)
    {
        openDevice (48000, 256);
        bar->refresh();

        EXPECT_EQ (textColour (bar->getStateDot()), 0xff32cd32u);
        EXPECT_EQ (text (bar->getDeviceField()), "Simulated Interface");
        EXPECT_EQ (textColour (bar->getDeviceField()), bar->getLookAndFeel().findColour (juce::Label::textColourId).getARGB());
        EXPECT_EQ (text (bar->getSampleRateField()), "48.0 kHz");
        EXPECT_EQ (text (bar->getBufferField()), "256 samples");
        // The load differs from run to run, so only the fixed parts of the text are checked.
        EXPECT_TRUE (text (bar->getCpuField()).startsWith ("CPU: "));
        EXPECT_TRUE (text (bar->getCpuField()).endsWith ("%"));
        EXPECT_EQ (text (bar->getDawField()), "DAW: Waiting");
        EXPECT_EQ (textColour (bar->getDawField()), 0xffffff00u);

        // The overlay's own timer hides it (within 250 ms; generous margin here).
        EXPECT_TRUE (pumpUntil ([&]
                                { return ! overlay->isVisible(); },
                                5000));

        {
            // The test host streams through Okari_Driver from a process of its own.
            ASSERT_TRUE (registerDriver());
            engine->updateRuntimeState();
            // The host is told to stream for 60 seconds, longer than the 30 seconds allowed below
            // for the connection to show, so it does not end by itself during the wait.
            ChildProcess host ({ OKARI_TEST_HOST, "--driver", "Okari Console", "--seconds", "60" });
            ASSERT_TRUE (host.started());

            // Refreshes on each try, so the text compared reflects the engine at that moment.
            ASSERT_TRUE (pumpUntil ([&]
                                    {
                                    bar->refresh();
                                    return text (bar->getDawField()) == "DAW: Connected"; },
                                    30000));
            EXPECT_EQ (textColour (bar->getDawField()), 0xff32cd32u);

            // The kill gives the host no chance to close the driver, so the bar has to notice by
            // itself that the streaming has stopped.
            host.kill (SIGKILL);
            // The process must be gone before the refreshes, or it could still deliver a callback
            // between them.
            host.waitForExit();

            // The first refresh may still count callbacks made before the stop.
            bar->refresh();
            bar->refresh();
            EXPECT_EQ (text (bar->getDawField()), "DAW: Waiting");
        }

        auto const status = engine->getDeviceStatusMessage();
        // The loop below expects this text in the device field; an empty one would bring up the
        // word "Error" instead.
        ASSERT_TRUE (status.isNotEmpty());

        struct Case
        {
            // The number written into the device manager.
            int state;
            juce::uint32 colour;
            // Whether the overlay covers the console in this state: it does when paused or failed,
            // but not while a device is being opened.
            bool overlayShows;
        };
        // Running comes last on purpose: it leaves the dot green, which the check of an unknown
        // state after the loop relies on.
        const Case cases[] = {
            { DeviceManager::opening, 0xff00ffff, false },
            { DeviceManager::closingOrPaused, 0xffffff00, true },
            { DeviceManager::error, 0xffff0000, true },
            { DeviceManager::running, 0xff32cd32, false },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.state);
            setState (c.state);
            bar->refresh();
            EXPECT_EQ (textColour (bar->getStateDot()), c.colour);

            // While running, the field shows the device's name and not the status text.
            if (c.state != DeviceManager::running)
            {
                EXPECT_EQ (text (bar->getDeviceField()), status);
                EXPECT_EQ (textColour (bar->getDeviceField()), onBar (*bar, juce::Colour (c.colour)));
            }

            // The overlay changes at its next timer tick and not in refresh, so this has to run
            // the message loop.
            EXPECT_TRUE (pumpUntil ([&]
                                    { return overlay->isVisible() == c.overlayShows; },
                                    5000));
        }

        // The state before was running, so the colour that has to stay is its green, 0xff32cd32.
        setState (42); // outside the table: the dot keeps its colour
        bar->refresh();
        EXPECT_EQ (textColour (bar->getStateDot()), 0xff32cd32u);
        setState (DeviceManager::running);
    }

    // Blocks the console could not deliver (here: callbacks that found the
    // engine paused) reach the X-runs field at the next refresh.
    TEST_F (StatusBarTest, XrunsFieldCountsTheBlocksTheEngineCouldNotDeliver)
    {
        openDevice (48000, 256);
        // Takes in whatever was missed while the device was opening, so that the reset after it
        // starts the field from zero.
        bar->refresh();
        XrunCounter::getInstance().reset();
        bar->refresh();
        // At zero the field is hidden, not shown with a 0.
        EXPECT_FALSE (bar->getXrunField().isVisible());

        // The engine's own count is not reset, so the blocks missed in this test are the
        // difference from here.
        auto const before = engine->getDropoutCount();
        // The returned value is the state before the pause, and resumeAudio needs it to go back to
        // that state.
        auto const previous = engine->pauseAudio();
        ASSERT_TRUE (pumpUntil ([&]
                                { return engine->getDropoutCount() > before; },
                                10000));
        engine->resumeAudio (previous);
        // Read after resuming, so blocks missed between the end of the wait and the resume are
        // included.
        auto const dropouts = engine->getDropoutCount() - before;

        // A loaded machine may add a late callback before the refresh.
        bar->refresh();
        auto const shown = XrunCounter::getInstance().getCount();
        EXPECT_TRUE (bar->getXrunField().isVisible());
        EXPECT_GE (shown, (std::int64_t)dropouts);
        // Built from the counter and not from the engine's difference, since the counter may
        // already be higher.
        EXPECT_EQ (text (bar->getXrunField()), "X-runs: " + juce::String ((juce::int64)shown) + " (reset)");
        // Leaves the shared counter at zero for the tests that follow.
        XrunCounter::getInstance().reset();
    }

    TEST_F (StatusBarTest, OtherSampleRates)
    {
        openDevice (44100, 128);
        bar->refresh();
        EXPECT_EQ (text (bar->getSampleRateField()), "44.1 kHz");
        EXPECT_EQ (text (bar->getBufferField()), "128 samples");
    }

    TEST (StatusBarFormats, SampleRatesBuffersAndUptime)
    {
        EXPECT_EQ (StatusBar::formatSampleRate (48000.0), "48.0 kHz");
        EXPECT_EQ (StatusBar::formatSampleRate (44100.0), "44.1 kHz");
        EXPECT_EQ (StatusBar::formatSampleRate (192000.0), "192.0 kHz");
        // Zero and negative rates both mean that there is no rate to show.
        EXPECT_EQ (StatusBar::formatSampleRate (0.0), "-- kHz");
        EXPECT_EQ (StatusBar::formatSampleRate (-1.0), "-- kHz");
        // Below 1000 the rate is written in whole hertz, without the decimal that the kHz form
        // has.
        EXPECT_EQ (StatusBar::formatSampleRate (500.0), "500 Hz");
        EXPECT_EQ (StatusBar::formatBufferSize (256), "256 samples");
        EXPECT_EQ (StatusBar::formatBufferSize (0), "-- samples");

        EXPECT_EQ (StatusBar::formatUptime (0), "00:00:00");
        // 3723000 ms is 3600000 + 120000 + 3000, so 1 hour, 2 minutes and 3 seconds. The 999 ms
        // added on the next line are cut off, not rounded up.
        EXPECT_EQ (StatusBar::formatUptime (3723000), "01:02:03");
        EXPECT_EQ (StatusBar::formatUptime (3723999), "01:02:03");
        // Hours are not wrapped into days and may take more than two digits.
        EXPECT_EQ (StatusBar::formatUptime (101 * 3600000LL), "101:00:00");
    }

    TEST (StatusBarView, UptimeRunsOnTheInjectedClock)
    {
        AudioEngine engine;
        // A start other than zero shows that uptime counts from the bar's creation: read as plain
        // clock time, the later value 3728000 would give 01:02:08.
        std::int64_t now = 5000;
        StatusBar bar (engine, [&now]
                       { return now; });

        now += 3723000;
        bar.refresh();
        EXPECT_EQ (bar.getUptimeField().getText(), "01:02:03");
    }

    TEST (StatusBarView, LogCountAndItsColour)
    {
        AudioEngine engine;
        StatusBar bar (engine);
        auto& notifications = Okari::NotificationManager::getInstance();
        // Earlier tests may have left entries in the shared manager, and the first check expects
        // zero.
        notifications.clearAll();

        bar.refresh();
        EXPECT_EQ (bar.getLogField().getText(), "Log: 0");
        EXPECT_EQ (textColour (bar.getLogField()), onBar (bar, juce::Colour (0xff808080)));

        for (int i = 0; i < 3; ++i)
            notifications.post (Okari::Info, "n", {}, {}, {}, false);

        bar.refresh();
        EXPECT_EQ (bar.getLogField().getText(), "Log: 3");
        // With entries the field has its own light grey, which reads on the default theme's bar
        // and so is expected unchanged.
        EXPECT_EQ (textColour (bar.getLogField()), 0xffd3d3d3u);
        notifications.clearAll();
    }

    TEST (StatusBarView, LayoutFromBothEnds)
    {
        AudioEngine engine;
        StatusBar bar (engine);
        bar.setSize (1200, 24);

        // The uptime and log fields are placed from the right edge: uptime spans 1116 to 1196 and
        // the log 1018 to 1108, with 8 pixels between them.
        EXPECT_EQ (bar.getUptimeField().getBounds(), juce::Rectangle<int> (1200 - 4 - 80, 2, 80, 20));
        EXPECT_EQ (bar.getLogField().getBounds(), juce::Rectangle<int> (1200 - 4 - 80 - 8 - 90, 2, 90, 20));
        // From here on the fields are placed from the left: the dot ends at 28, the device field
        // runs from 32 to 192 and the CPU field starts 8 pixels after it.
        EXPECT_EQ (bar.getStateDot().getBounds(), juce::Rectangle<int> (4, 2, 24, 20));
        EXPECT_EQ (bar.getDeviceField().getBounds(), juce::Rectangle<int> (32, 2, 160, 20));
        EXPECT_EQ (bar.getCpuField().getBounds().getX(), 200);
        EXPECT_EQ (bar.getSampleRateField().getBounds().getX(), 278);
        EXPECT_EQ (bar.getBufferField().getBounds().getX(), 356);
        EXPECT_EQ (bar.getDawField().getBounds().getX(), 454);
        // The message and X-run fields are hidden now but keep their places, so nothing moves when
        // they appear.
        EXPECT_EQ (bar.getMessageField().getBounds(), juce::Rectangle<int> (562, 2, 200, 20));
        EXPECT_EQ (bar.getXrunField().getBounds(), juce::Rectangle<int> (770, 2, 140, 20));

        // The right end is served first. Of 100 pixels, 92 remain inside the margins; uptime takes
        // 80 and the gap 8, which leaves 4 for the log and nothing for the others.
        bar.setSize (100, 24);
        EXPECT_EQ (bar.getUptimeField().getWidth(), 80);
        EXPECT_EQ (bar.getLogField().getWidth(), 4);

        for (auto* field : { &bar.getStateDot(), &bar.getDeviceField(), &bar.getCpuField(), &bar.getSampleRateField(),
                             &bar.getBufferField(), &bar.getDawField(), &bar.getMessageField(), &bar.getXrunField() })
            EXPECT_EQ (field->getWidth(), 0);
    }

    TEST (StatusBarView, MessageFieldAndLogClicks)
    {
        AudioEngine engine;
        StatusBar bar (engine);
        bar.setSize (1200, 24);

        bar.setStatusMessage ("Scanning plugins: 1 of 3");
        EXPECT_TRUE (bar.getMessageField().isVisible());
        EXPECT_EQ (bar.getMessageField().getText(), "Scanning plugins: 1 of 3");
        bar.setStatusMessage ({});
        EXPECT_FALSE (bar.getMessageField().isVisible());
        EXPECT_TRUE (bar.getMessageField().getText().isEmpty());

        int clicks = 0;
        bar.onLogClicked = [&clicks]
        { ++clicks; };

        // The click goes to the bar itself, in the bar's coordinates, and where it lands decides
        // whether the callback runs.
        click (bar, bar.getLogField().getBounds().getCentre().toFloat());
        EXPECT_EQ (clicks, 1);
        // The uptime and device fields are not part of the log's click area, so the count must
        // stay at 1.
        click (bar, bar.getUptimeField().getBounds().getCentre().toFloat());
        click (bar, bar.getDeviceField().getBounds().getCentre().toFloat());
        EXPECT_EQ (clicks, 1);

        // The log and X-run fields pass clicks to the bar.
        bool self = true, children = true;
        // Both flags start as true, so a false afterwards can only come from the call.
        bar.getLogField().getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        bar.getXrunField().getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
    }

    TEST (EngineOverlay, CardAndButtonPlacement)
    {
        AudioEngine engine;
        EngineNotRunningOverlay overlay (engine);
        EXPECT_TRUE (overlay.isVisible()); // idle: shown from the start

        overlay.setSize (1000, 700);
        // The card is 460 by 210 and centred in 1000 by 700, which puts its corner at (270, 245).
        EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (500 - 230, 350 - 105, 460, 210));
        // Inside margins of 28 the card has 404 pixels, and the 220-pixel button is centred in
        // them: 270 + 28 + 92 = 390.
        EXPECT_EQ (overlay.getButton().getBounds(), juce::Rectangle<int> (270 + 28 + (404 - 220) / 2, 245 + 143, 220, 38));
        EXPECT_EQ (overlay.getButton().getButtonText(), "Open audio device");

        overlay.setSize (301, 300); // narrow: card 253 wide, button as wide as the inner width
        // The card keeps 24 pixels free on each side: 301 - 48 = 253. Halves are rounded down, so
        // 150 - 126 gives the left edge 24. The height stays at 210.
        EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (150 - 126, 150 - 105, 253, 210));
        // The inner width is 253 - 56 = 197, less than the usual 220, so the button shrinks to it.
        EXPECT_EQ (overlay.getButton().getBounds(), juce::Rectangle<int> (24 + 28, 45 + 143, 197, 38));

        int opened = 0;
        overlay.onOpenAudioDevice = [&opened]
        { ++opened; };
        click (overlay, overlay.getButton().getBounds().getCentre().toFloat());
        EXPECT_EQ (opened, 1);

        // Starting from false shows that the call set both. The overlay must catch clicks itself,
        // to keep them from what lies beneath, and still let its button have them.
        bool self = false, children = false;
        overlay.getInterceptsMouseClicks (self, children);
        EXPECT_TRUE (self);
        EXPECT_TRUE (children);
    }

    TEST (StatusBarView, PaintsTheDarkenedBackgroundAndTheDot)
    {
        AudioEngine engine;
        StatusBar bar (engine);
        bar.setSize (1200, 24);
        bar.refresh();

        auto const background = bar.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.15f);
        auto const image = snapshot (bar);
        // The first field starts at x 4, so at x 2 only the background is painted.
        EXPECT_TRUE (pixelIs (image, 2, 12, background.getARGB()));
        EXPECT_TRUE (pixelIs (image, 600, 23, background.getARGB()));
        // The top row is a darker line. The fields cover y 2 to 22, so neither this row nor row 23
        // is touched by them.
        EXPECT_TRUE (pixelIs (image, 600, 0, background.darker (0.3f).getARGB()));
        EXPECT_TRUE (anyPixelIs (image, bar.getStateDot().getBounds(), 0xff808080));
    }

    TEST (EngineOverlay, PaintsTheShadeAndTheCard)
    {
        AudioEngine engine;
        EngineNotRunningOverlay overlay (engine);
        overlay.setSize (900, 600);

        auto const image = snapshot (overlay);
        auto const card = overlay.getCardBounds();
        auto const window = overlay.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

        // The shade is see-through black and the pixel is expected with its alpha of 0xb8, so the
        // picture must not have an opaque ground beneath it.
        EXPECT_TRUE (pixelIs (image, 5, 5, 0xb8000000));
        // This spot is 14 pixels in from the card's lower left corner, inside the 28-pixel margin,
        // so no text or button covers the fill.
        EXPECT_TRUE (pixelIs (image, card.getX() + 14, card.getBottom() - 14, window.getARGB()));
        EXPECT_TRUE (anyPixelIs (image, { card.getX() + 28, card.getY() + 28, card.getWidth() - 56, 34 }, 0xffffffff)); // the title
        // A point just under the button's top edge, above its text, must differ from the card's
        // fill, or the button was not painted.
        EXPECT_FALSE (pixelIs (image, overlay.getButton().getBounds().getCentreX(), overlay.getButton().getBounds().getY() + 2, window.getARGB()));
    }

    // The card is filled with the theme's window colour, so its texts and its
    // outline must follow the theme too.
    TEST (EngineOverlay, CardTextsAndOutlineReadInBothThemes)
    {
        AudioEngine engine;
        EngineNotRunningOverlay overlay (engine);
        overlay.setSize (900, 600);

        // The card's place depends on the overlay's size and not on the theme, so the areas are
        // worked out once for both passes.
        auto const card = overlay.getCardBounds();
        juce::Rectangle<int> const title (card.getX() + 28, card.getY() + 28, card.getWidth() - 56, 34);
        // With the card's top at y 195 the title takes 223 to 257 and the message area 265 to 335,
        // ending 3 pixels above the button at 338.
        juce::Rectangle<int> const message (title.getX(), title.getBottom() + 8, title.getWidth(), 70);

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            ThemeScope theme (dark);
            auto const image = snapshot (overlay, dark ? "dark" : "light");
            auto const fill = theme.theme.findColour (juce::ResizableWindow::backgroundColourId);
            // The outline and the blended colours below are all judged against this fill, so the
            // pass stops here if the card shows another colour.
            ASSERT_TRUE (pixelIs (image, card.getX() + 14, card.getBottom() - 14, fill.getARGB()));

            auto const titleContrast = measuredTextContrast (image, title);
            auto const messageContrast = measuredTextContrast (image, message);
            auto const buttonContrast = measuredTextContrast (image, overlay.getButton().getBounds().reduced (4));
            // The outline straddles the card's top edge: its inner half lies on the card's first row.
            auto const outlineContrast = Okari::contrastRatio (image.getPixelAt (card.getCentreX(), card.getY()), fill);
            // Puts the measured ratios into the test report, also when the checks pass.
            RecordProperty (dark ? "dark" : "light",
                            juce::String::formatted ("title %.2f:1, message %.2f:1, button %.2f:1, outline %.2f:1",
                                                     titleContrast, messageContrast, buttonContrast, outlineContrast)
                                .toStdString());

            EXPECT_GE (titleContrast, 4.5);
            EXPECT_GE (messageContrast, 4.5);
            EXPECT_GE (buttonContrast, 4.5);
            // A much lower floor than for the texts, because the outline only has to be visible
            // and not read.
            EXPECT_GE (outlineContrast, 1.15);

            if (dark) // as it always looked: white title, the message a little dimmer, a faint white outline
            {
                EXPECT_TRUE (anyPixelIs (image, title, 0xffffffff));
                // The text is see-through white, so the pixel expected is its blend over the fill:
                // alpha 0xd1 is 209 of 255, about 82 per cent white.
                EXPECT_TRUE (anyPixelIs (image, message, fill.overlaidWith (juce::Colour (0xd1ffffff)).getARGB(), 2));
                // Blended in the same way, with alpha 0x17, 23 of 255 or about 9 per cent white.
                EXPECT_TRUE (pixelIs (image, card.getCentreX(), card.getY(), fill.overlaidWith (juce::Colour (0x17ffffff)).getARGB(), 2));
            }
        }
    }
} // namespace StatusBarTests

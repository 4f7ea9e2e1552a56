#include "app/window/WindowFixture.h"

#include "support/ServerInput.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MixerTabContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/routing/RoutingMatrixView.h"

namespace MainWindowTests
{
    using namespace OkariTest;
    using Rect = juce::Rectangle<int>;

    class MainWindowTest : public WindowFixture
    {
    protected:
        void storeBounds (int x, int y, int w, int h, bool fullScreen = false)
        {
            settings().setValue ("windowX", x);
            settings().setValue ("windowY", y);
            settings().setValue ("windowWidth", w);
            settings().setValue ("windowHeight", h);
            settings().setValue ("windowFullscreen", fullScreen);
        }

        /** Closes the window as shutdown does and opens a new one, as the next start does. */
        void restart()
        {
            window().removeKeyListener (commandManager.getKeyMappings());
            application().mainWindow.reset();
            createWindow();
        }

        Rect screenArea() { return MainWindow::getUserAreaOfAllDisplays(); }
    };

    TEST_F (MainWindowTest, FirstRunIsCentredAt1200By800AndReadsNoOtherKey)
    {
        auto const area = screenArea();
        ASSERT_FALSE (area.isEmpty());
        EXPECT_EQ (window().getBounds(), Rect (1200, 800).withCentre (area.getCentre()));
        EXPECT_TRUE (window().isVisible());
        EXPECT_TRUE (window().isResizable());
        EXPECT_TRUE (window().isUsingNativeTitleBar());
        EXPECT_NE (window().getConstrainer(), nullptr);
        EXPECT_EQ (window().getConstrainer()->getMinimumWidth(), 400);
        EXPECT_EQ (window().getConstrainer()->getMaximumHeight(), 32000);

        // Without "windowWidth" the other keys are not consulted, not even full screen.
        settings().removeValue ("windowWidth");
        settings().setValue ("windowX", -3000);
        settings().setValue ("windowFullscreen", true);
        window().restoreBounds();
        EXPECT_EQ (window().getBounds(), Rect (1200, 800).withCentre (area.getCentre()));
        EXPECT_FALSE (window().isFullScreen());
    }

    TEST_F (MainWindowTest, AtItsMinimumSizeEveryStripControlShows)
    {
        // The bars, the mixer's band and strips of the default fader height, with
        // room for two empty insert chains, and the scroll bar under them.
        EXPECT_EQ (MainWindow::getMinimumHeight(), 22 + 24 + 3 + (471 + 2 * 27 + 2 + 8));
        EXPECT_EQ (window().getConstrainer()->getMinimumHeight(), MainWindow::getMinimumHeight());

        auto& view = main().getMixerView();
        ASSERT_TRUE (pumpUntil ([&] { return view.getSelectedTabContent() != nullptr; }));
        auto const checkStrips = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            auto* tab = view.getSelectedTabContent();
            ASSERT_NE (tab, nullptr);
            ASSERT_FALSE (tab->getChannelStrips().empty());
            auto const& viewport = tab->getChannelViewport();
            ASSERT_TRUE (viewport.isHorizontalScrollBarShown()); // four strips do not fit beside the sidebar

            for (auto& strip : tab->getChannelStrips())
            {
                auto const& s = *strip;
                ASSERT_NE (s.scrollSection, nullptr);
                // The whole strip, colour bar included, lies above the scroll bar.
                EXPECT_LE (s.getBottom(), viewport.getMaximumVisibleHeight());

                // Top to bottom, each control whole and clear of the next.
                std::vector<juce::Rectangle<int>> const stack { s.nameLabel.getBounds(), s.inputSelector.getBounds(),
                                                                s.scrollSection->getBounds(), s.splitBar.getBounds(),
                                                                s.panKnob.getBounds(), s.fader.getBounds(),
                                                                s.gainValueLabel.getBounds(), s.muteSoloButtons.getBounds() };

                for (size_t i = 0; i < stack.size(); ++i)
                {
                    EXPECT_GE (stack[i].getY(), 0) << i;
                    EXPECT_LE (stack[i].getBottom(), s.getHeight() - 2) << i;

                    if (i + 1 < stack.size())
                    {
                        EXPECT_LE (stack[i].getBottom(), stack[i + 1].getY()) << i;
                    }
                }

                EXPECT_EQ (s.muteSoloButtons.getHeight(), 32);
                EXPECT_GE (s.fader.getHeight(), 150);
            }

            auto const& bus = *tab->getMainBusStrip();
            EXPECT_LE (bus.gainValueLabel.getBottom(), bus.getHeight() - 2 - 32);
            EXPECT_EQ (bus.getBottom(), tab->getChannelStrips()[0]->getBottom());
        };

        // From a roomy window with tall inserts laid out, down to the smallest.
        window().setBounds (100, 100, 1200, 800);
        window().setBoundsConstrained ({ 100, 100, 10, 10 });
        EXPECT_EQ (window().getBounds(), Rect (100, 100, 400, MainWindow::getMinimumHeight()));
        checkStrips ("default fader height");
        for (auto& strip : view.getSelectedTabContent()->getChannelStrips())
            EXPECT_EQ (strip->scrollSection->getHeight(), strip->scrollSection->getContentHeight()); // the inserts show whole
        OkariTest::snapshot (main(), "minimum");
        EXPECT_EQ (view.getSelectedTabContent()->getChannelStrips()[0]->fader.getHeight(), 300);

        // A fader dragged taller than the strip has room for gives way to the controls under it.
        view.getSelectedTabContent()->setFaderHeightForAll (600);
        checkStrips ("taller fader");
    }

    TEST_F (MainWindowTest, RestoredBoundsArePulledBackOntoTheScreenAndDamagedSizesClamped)
    {
        auto const area = screenArea();
        ASSERT_EQ (area, Rect (0, 0, 1920, 1080)) << "the test screen is 1920 x 1080 with no task bar";

        struct Case
        {
            int x, y, w, h;
            Rect expected;
        };

        Case const cases[] = {
            { -5000, 100, 1200, 800, { 0, 100, 1200, 800 } },   // far off to the left
            { 1900, 100, 1200, 800, { 720, 100, 1200, 800 } },  // past the right edge
            { 1800, 100, 1200, 800, { 1800, 100, 1200, 800 } }, // 120 px still on screen: kept
            { 300, -2000, 1000, 700, { 300, 0, 1000, 700 } },   // above the top
            { 300, 1050, 1000, 700, { 300, 380, 1000, 700 } },  // below the bottom
            { 300, 200, 0, 0, { 300, 200, 400, MainWindow::getMinimumHeight() } }, // damaged sizes: the window's own minimum
            { 300, 200, -50, 600, { 300, 200, 400, 600 } },
            { 100, 100, 100000, 700, { 100, 100, 32000, 700 } }, // and its maximum
        };

        for (auto const& k : cases)
        {
            SCOPED_TRACE (juce::String (k.x) + "," + juce::String (k.y) + " " + juce::String (k.w) + "x" + juce::String (k.h));
            storeBounds (k.x, k.y, k.w, k.h);
            window().restoreBounds();
            EXPECT_EQ (window().getBounds(), k.expected);
        }
    }

    TEST_F (MainWindowTest, PullsOntoTheBoundingBoxOfAllDisplays)
    {
        // Two displays side by side, the right one shorter: their bounding box counts.
        Rect const both = Rect (0, 0, 1920, 1200).getUnion (Rect (1920, 0, 1280, 720));

        struct Case
        {
            Rect stored, expected;
        };

        Case const cases[] = {
            { { 2000, 900, 800, 600 }, { 2000, 900, 800, 600 } }, // below the short display, within the tall one's height
            { { 3150, 100, 800, 600 }, { 2400, 100, 800, 600 } }, // past the right edge of the right display
            { { -900, 100, 800, 600 }, { 0, 100, 800, 600 } },    // x + w = -100 < 100
            { { -700, 100, 800, 600 }, { -700, 100, 800, 600 } }, // exactly 100 px inside: kept
            { { 100, 1101, 800, 600 }, { 100, 600, 800, 600 } },  // y > bottom - 100
        };

        for (auto const& k : cases)
            EXPECT_EQ (MainWindow::pullOntoArea (k.stored, both), k.expected) << k.stored.toString();
    }

    TEST_F (MainWindowTest, FullScreenIsStoredWithoutTouchingTheLastNormalBounds)
    {
        storeBounds (300, 200, 1000, 700);
        window().restoreBounds();
        ASSERT_EQ (window().getBounds(), Rect (300, 200, 1000, 700));

        ASSERT_TRUE (pressKey (juce::KeyPress (juce::KeyPress::F11Key)));
        ASSERT_TRUE (pumpUntil ([this]
                                { return window().isFullScreen(); }));

        restart(); // quitting while full screen
        EXPECT_TRUE (settings().getBoolValue ("windowFullscreen"));
        EXPECT_EQ (settings().getIntValue ("windowX"), 300);
        EXPECT_EQ (settings().getIntValue ("windowY"), 200);
        EXPECT_EQ (settings().getIntValue ("windowWidth"), 1000);
        EXPECT_EQ (settings().getIntValue ("windowHeight"), 700);

        // The next start applies the normal bounds, then goes full screen;
        // leaving full screen brings those bounds back.
        EXPECT_TRUE (window().isFullScreen());
        ASSERT_TRUE (pressKey (juce::KeyPress (juce::KeyPress::F11Key)));
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! window().isFullScreen(); }));
        EXPECT_EQ (window().getBounds(), Rect (300, 200, 1000, 700));

        restart();
        EXPECT_FALSE (settings().getBoolValue ("windowFullscreen", true));
        EXPECT_FALSE (window().isFullScreen());
        EXPECT_EQ (window().getBounds(), Rect (300, 200, 1000, 700));
    }

    TEST_F (MainWindowTest, F11EntersAndLeavesFullScreen)
    {
        auto const normal = window().getBounds();

        ASSERT_TRUE (pressKey (juce::KeyPress (juce::KeyPress::F11Key)));
        ASSERT_TRUE (pumpUntil ([this]
                                { return window().isFullScreen(); }));
        // With a native title bar full screen is the window manager's
        // maximised state; Xvfb has none, so the bounds are not checked here.

        ASSERT_TRUE (pressKey (juce::KeyPress (juce::KeyPress::F11Key)));
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! window().isFullScreen(); }));
        EXPECT_TRUE (pumpUntil ([&]
                                { return window().getBounds() == normal; }))
            << window().getBounds().toString();
    }

    TEST_F (MainWindowTest, TitleFollowsTheNameAndTheModifiedFlag)
    {
        EXPECT_EQ (window().getName(), "Okari Console - Untitled Session");

        window().setSessionName ("Live Show");
        EXPECT_EQ (window().getName(), "Okari Console - Live Show");

        bridge->markSessionModified();
        EXPECT_EQ (window().getName(), "Okari Console - Live Show *");

        // The title reads the flag, not the argument it is called with.
        bridge->onModifiedChanged (false);
        EXPECT_EQ (window().getName(), "Okari Console - Live Show *");

        window().setSessionName ({});
        EXPECT_EQ (window().getName(), "Okari Console *");

        bridge->clearSessionModified();
        EXPECT_EQ (window().getName(), "Okari Console");

        Okari_ConsoleApplication::setWindowSessionName ("Matinee");
        EXPECT_EQ (window().getName(), "Okari Console - Matinee");
    }

    TEST_F (MainWindowTest, SaveAsNamesTheWindowAfterTheFileAndClearsTheMark)
    {
        bridge->setActiveMixerIndex (0);
        bridge->getSelectionManager().selectOnly (0, 0, false);
        ASSERT_TRUE (commands().toggleMuteSelected());
        ASSERT_EQ (window().getName(), "Okari Console - Untitled Session *");

        auto const file = sessionsFolder().getChildFile ("Live Show.final.okr");
        chooser.chooseNext ({ file });
        EXPECT_TRUE (invoke (0x1004));
        ASSERT_TRUE (pumpUntil ([&]
                                { return file.existsAsFile() && ! bridge->isSessionModified(); }));
        EXPECT_EQ (window().getName(), "Okari Console - Live Show.final");
    }

    TEST_F (MainWindowTest, CloseButtonOnlyRequestsAQuit)
    {
        window().closeButtonPressed();
        EXPECT_EQ (app->quitRequests(), 1);
        ASSERT_NE (application().mainWindow, nullptr);
        EXPECT_TRUE (window().isVisible());
    }

    TEST_F (MainWindowTest, DestructionSavesBoundsAndEmptiesEveryBridgeCallback)
    {
        storeBounds (250, 150, 900, 600);
        window().restoreBounds();
        window().setBounds (260, 170, 910, 610);

        window().removeKeyListener (commandManager.getKeyMappings());
        application().mainWindow.reset();

        EXPECT_EQ (settings().getIntValue ("windowX"), 260);
        EXPECT_EQ (settings().getIntValue ("windowY"), 170);
        EXPECT_EQ (settings().getIntValue ("windowWidth"), 910);
        EXPECT_EQ (settings().getIntValue ("windowHeight"), 610);
        EXPECT_FALSE (settings().getBoolValue ("windowFullscreen", true));
        EXPECT_FALSE (settings().needsToBeSaved()); // written through to the file

        auto& b = *bridge;
        EXPECT_FALSE (b.onModifiedChanged);
        EXPECT_FALSE (b.onActiveMixerChanged);
        EXPECT_FALSE (b.onRenameMixerRequested);
        EXPECT_FALSE (b.onRenameChannelRequested);
        EXPECT_FALSE (b.onPreferencesApplied);
        EXPECT_FALSE (b.onDeviceSwitched);
        EXPECT_FALSE (b.onChannelNamesChanged);
        EXPECT_FALSE (b.onSessionStructureChanged);
        EXPECT_FALSE (b.onEngineEvent);
        EXPECT_FALSE (b.onPluginWindowsCleaned);

        // Edits after the window has gone reach nothing of it (AddressSanitizer
        // would catch a call into the dead component).
        EXPECT_TRUE (commands().createMixer());
        b.setActiveMixerIndex (1);
        b.markSessionModified();
        b.syncHardwareConfigFromDevice();
        EXPECT_TRUE (invoke (0x1101));  // Undo reports the structure change
        EXPECT_FALSE (invoke (0x1401)); // and the view commands decline without a window
        EXPECT_FALSE (invoke (0x1405));
    }

    // Clicks and keys that the X server delivered while an X call of the
    // message thread waited for its reply (the tooltip's pointer query, the
    // meter clock's window question, a paint's completion check) sit in
    // Xlib's queue, where the message loop, which waits on the connection's
    // descriptor, does not look.
    TEST_F (MainWindowTest, InputXlibReadAheadOfTheLoopIsHandledWithinTwoFramesOnEveryViewWhileTheMetersRun)
    {
        writeSettings (realTimeSettingsWith (2, 4) + "input1 = sine:440:0.5\ninput2 = sine:660:0.5\n");
        ASSERT_TRUE (openDeviceOn (engine));
        bridge->syncHardwareConfigFromDevice();
        main().getOverlay().updateVisibility();
        // Each tick a round trip to the server, as the window question of the
        // shown strips is, without the error the test display (no window
        // manager) answers that question with.
        meterBridge->setMinimisedQuery ([] (juce::ComponentPeer&)
                                        {
                                            juce::Desktop::getMousePosition();
                                            return false; });
        meterBridge->start();

        auto& strip = *main().getMixerView().getSelectedTabContent()->getChannelStrips().front();
        auto& mute = strip.muteSoloButtons;
        auto const routes = [this]
        { return routeTexts (tree).size(); };
        auto const routesBefore = routes();

        auto const availableCell = [this]() -> juce::Component*
        {
            auto& grid = main().getRoutingMatrix().getGrid();

            for (int row = 0; row < (int)grid.sources.size(); ++row)
                for (int column = 0; column < (int)grid.destinations.size(); ++column)
                    if (auto* cell = grid.getCell (row, column); cell != nullptr && cell->state == RoutingCellState::Available)
                        return cell;

            return nullptr;
        };

        struct Case
        {
            const char* what;
            int view;
            std::function<void (ServerInput&)> send;
            std::function<bool()> handled;
        };

        auto const ctrl = juce::ModifierKeys::commandModifier;
        Case const cases[] = {
            { "a mute clicked on the mixer", 0, [&] (ServerInput& input)
              { input.click (mute, mute.getMuteBounds().getCentre()); },
              [&]
              { return mute.isMuted(); } },
            { "Ctrl+2 pressed on the mixer", 0, [&] (ServerInput& input)
              { input.keyPress (juce::KeyPress ('2', ctrl, 0)); },
              [&]
              { return main().getCurrentView() == 1; } },
            { "a routing cell clicked", 1, [&] (ServerInput& input)
              {
                  auto* cell = availableCell();
                  ASSERT_NE (cell, nullptr);
                  input.click (*cell, cell->getLocalBounds().getCentre());
              },
              [&]
              { return routes() == routesBefore + 1; } },
            { "Ctrl+4 pressed on the routing view", 1, [&] (ServerInput& input)
              { input.keyPress (juce::KeyPress ('4', ctrl, 0)); },
              [&]
              { return main().getCurrentView() == 3; } },
        };

        const Case* current = nullptr;
        int framesWaited = 0; // of the window, while the input is not handled
        juce::VBlankAttachment frames (&window(), [&]
                                       { framesWaited += current != nullptr && current->handled() ? 0 : 1; });
        ServerInput input;

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            current = nullptr;
            main().showView (c.view);
            framesWaited = 0;
            ASSERT_TRUE (pumpUntil ([&]
                                    { return framesWaited >= 3; })); // the view painted
            ASSERT_FALSE (c.handled());

            c.send (input);
            ASSERT_GT (ServerInput::readIntoXlibQueue(), 0) << "the input waits in Xlib's queue";

            current = &c;
            framesWaited = 0;
            ASSERT_TRUE (pumpUntil ([&]
                                    { return c.handled() || framesWaited > 2; }));
            EXPECT_TRUE (c.handled()) << "not handled " << framesWaited << " frames after the read";
            EXPECT_LE (framesWaited, 2);
        }
    }
} // namespace MainWindowTests

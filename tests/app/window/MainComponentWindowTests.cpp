/*
 * Drives the main component inside a real window: input goes through the window's peer or its key
 * handling, and the tests then read the resulting state. They cover dragging the sidebar edge,
 * switching views by shortcut, toggling the notification log and opening the preferences from the
 * overlay. Within a test the steps build on each other, so their order matters. Where the result
 * arrives asynchronously, the test pumps messages until it shows.
 */
#include "app/window/WindowFixture.h"

namespace MainComponentWindowTests
{
    using namespace OkariTest;

    using MainComponentWindowTest = WindowFixture;

    TEST_F (MainComponentWindowTest, DraggingTheEdgeThroughThePeerStopsAtTheLimits)
    {
        auto& edge = main().getSidebarResizer();
        // The expected widths below are reached from this starting width.
        ASSERT_EQ (main().getSidebarWidth(), 200);

        // The edge shows the left-right resize cursor once the pointer is over it.
        send (inWindow (edge, { 2.0f, 300.0f }), {});
        EXPECT_EQ (edge.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

        struct Step
        {
            float dx;
            int expected;
        };

        // Each drag starts from the width the previous one left, and the result is held between
        // 150 and 400. So 200 + 500 stops at 400, 400 - 200 gives 200, 200 - 100 stops at 150, a
        // further -400 stays there, and 150 + 90 gives 240.
        Step const steps[] = { { 500.0f, 400 }, { -200.0f, 200 }, { -100.0f, 150 }, { -400.0f, 150 }, { 90.0f, 240 } };

        for (auto const& step : steps)
        {
            SCOPED_TRACE (step.dx);
            dragThroughPeer (edge, { 2.0f, 300.0f }, step.dx);
            EXPECT_EQ (main().getSidebarWidth(), step.expected);
            EXPECT_EQ (main().getMixerListPanel().getWidth(), step.expected);
            EXPECT_EQ (edge.getX(), step.expected);
            // The matrix is not the current view here, yet it must follow the edge, so that it is
            // already in place when shown. The 4 is the width of the edge.
            EXPECT_EQ (main().getRoutingMatrix().getX(), step.expected + 4);
            EXPECT_EQ (main().getRoutingMatrix().getRight(), main().getWidth());
        }
    }

    TEST_F (MainComponentWindowTest, ViewShortcutsSwitchViewsAndRebuildTheMatrixOnlyWhenItIsShownAnew)
    {
        auto& matrix = main().getRoutingMatrix();
        auto const ctrl = juce::ModifierKeys::commandModifier;

        ASSERT_TRUE (commands().createMixer());
        // Mixer 1 is made active so that the index check below cannot pass on the default of 0.
        bridge->setActiveMixerIndex (1);
        // Counted after the set-up, so that rebuilds caused by the new mixer or the change of
        // active mixer are not credited to the shortcut.
        auto const before = matrix.getRebuildCount();

        ASSERT_TRUE (pressKey (juce::KeyPress ('2', ctrl, 0)));
        EXPECT_EQ (main().getCurrentView(), 1);
        EXPECT_FALSE (main().getMixerView().isVisible());
        EXPECT_TRUE (matrix.isVisible());
        EXPECT_EQ (matrix.getMixerIndex(), 1u); // the active mixer's channels form the columns
        auto const afterFirst = matrix.getRebuildCount();
        EXPECT_GT (afterFirst, before);

        ASSERT_TRUE (pressKey (juce::KeyPress ('2', ctrl, 0)));
        EXPECT_EQ (matrix.getRebuildCount(), afterFirst); // already shown: nothing

        struct Step
        {
            juce::juce_wchar key;
            int view;
            juce::Component* shown;
        };

        Step const steps[] = {
            { '3', 2, &main().getHardwarePanel() },
            { '4', 3, &main().getDawChannelPanel() },
            { '1', 0, &main().getMixerView() },
        };

        for (auto const& step : steps)
        {
            SCOPED_TRACE (juce::String::charToString (step.key));
            ASSERT_TRUE (pressKey (juce::KeyPress (step.key, ctrl, 0)));
            EXPECT_EQ (main().getCurrentView(), step.view);

            // Checks all four views at each step, so a view left showing behind the new one is
            // caught too. The casts give the list a single element type.
            for (auto* view : { (juce::Component*)&main().getMixerView(), (juce::Component*)&matrix,
                                (juce::Component*)&main().getHardwarePanel(), (juce::Component*)&main().getDawChannelPanel() })
                EXPECT_EQ (view->isVisible(), view == step.shown) << view->getName();
        }

        EXPECT_EQ (matrix.getRebuildCount(), afterFirst); // the other views refresh nothing of it

        ASSERT_TRUE (pressKey (juce::KeyPress ('2', ctrl, 0)));
        EXPECT_GT (matrix.getRebuildCount(), afterFirst); // shown anew: rebuilt again
        EXPECT_TRUE (matrix.isVisible());

        // An unknown view number hides all four.
        main().showView (7);
        EXPECT_FALSE (matrix.isVisible());
        EXPECT_FALSE (main().getMixerView().isVisible());
        // The number is kept as given, not clamped to a known view.
        EXPECT_EQ (main().getCurrentView(), 7);
    }

    TEST_F (MainComponentWindowTest, LogFieldAndMenuItemToggleTheSameWindow)
    {
        EXPECT_EQ (main().getNotificationLog(), nullptr); // made on the first request

        auto& field = main().getStatusBar().getLogField();
        clickThroughPeer (field, field.getLocalBounds().getCentre().toFloat());
        // The pointer is kept to prove that later toggles hide and show this same window instead
        // of making another. The four requests alternate between the status bar field and the menu
        // item, leaving it shown, hidden, shown and hidden.
        auto* const log = main().getNotificationLog();
        ASSERT_NE (log, nullptr);
        EXPECT_TRUE (log->isVisible());
        EXPECT_EQ (log->getName(), "Notifications");

        // Calls the menu model directly, without opening a popup; the second argument is the index
        // of the top-level menu.
        main().getMenuBar().menuItemSelected (MenuBar::notificationLogId, 3);
        EXPECT_EQ (main().getNotificationLog(), log);
        EXPECT_FALSE (log->isVisible());

        main().getMenuBar().menuItemSelected (MenuBar::notificationLogId, 3);
        EXPECT_TRUE (log->isVisible());

        clickThroughPeer (field, field.getLocalBounds().getCentre().toFloat());
        EXPECT_EQ (main().getNotificationLog(), log);
        EXPECT_FALSE (log->isVisible());
    }

    TEST_F (MainComponentWindowTest, OverlayButtonOpensThePreferencesLater)
    {
        // No device runs here, so the overlay is up with its button.
        auto& overlay = main().getOverlay();
        // Asks the overlay to re-evaluate its state now, so the test need not wait for it to do so
        // by itself.
        overlay.updateVisibility();
        ASSERT_TRUE (overlay.isShowing());

        // Looks through the open windows afresh on each call, so no pointer is held to a dialog
        // that may have been deleted meanwhile. The main window is in the same list, hence the
        // checks on type and name.
        auto const findPreferences = []() -> juce::DialogWindow*
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    if (w->getName() == "Preferences")
                        return w;

            return nullptr;
        };

        auto& button = overlay.getButton();
        clickThroughPeer (button, button.getLocalBounds().getCentre().toFloat());
        EXPECT_EQ (findPreferences(), nullptr); // asynchronously: not from inside the click
        // An assertion, because the next statement dereferences the dialog that was found.
        ASSERT_TRUE (pumpUntil ([&]
                                { return findPreferences() != nullptr; }));

        // Ending the modal state does not remove the dialog at once, so the test pumps until it
        // has gone and nothing of it is left for the teardown.
        findPreferences()->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([&]
                                { return findPreferences() == nullptr; }));
    }
} // namespace MainComponentWindowTests

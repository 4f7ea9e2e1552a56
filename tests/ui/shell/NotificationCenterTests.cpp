/*
 * Posts notifications to a manager and checks the toasts that the notification centre built on it
 * then shows. A post takes effect at once, so most tests read the toasts straight after it; index
 * 0 is the oldest and the highest on screen. Removal is different: a toast leaves through a later
 * message, so tests that close one call drainMessages before they count again. One fixture uses
 * the bare component and calls handlers directly, the other puts it in a window and clicks.
 */
#include "ShellTestSupport.h"
#include "support/TestWindow.h"
#include "support/TextContrast.h"
#include "ui/shell/NotificationCenter.h"

#include <gtest/gtest.h>

namespace NotificationCenterTests
{
    using Okari::NotificationManager;
    using namespace OkariTest;

    struct ToastFixture : ::testing::Test
    {
        // Toasts are placed from the right and bottom edges, so the centre needs a size before
        // positions mean anything.
        ToastFixture() { centre.setSize (800, 600); }

        // The manager is declared before the centre that is built on it, so it is constructed
        // first and destroyed last.
        NotificationManager manager;
        NotificationCenter centre{ manager };
    };

    // One row of the table below. The level is a plain int so that values outside the enum can be
    // tried, and timerMs is compared only when a toast is expected; 0 means that it does not close
    // by itself.
    struct LevelCase
    {
        int level;
        bool showToast;
        bool expectToast;
        int timerMs;
    };

    // Warnings and errors show even when showToast is false, while info, success and the unknown
    // level 9 follow the flag. Info and success last 4 seconds and warnings 7; errors and the
    // unknown level stay.
    TEST_F (ToastFixture, LevelAndShowToastDecideTheToastAndItsTimer)
    {
        const LevelCase cases[] = {
            { Okari::Info, false, false, 0 },
            { Okari::Info, true, true, 4000 },
            { Okari::Success, false, false, 0 },
            { Okari::Success, true, true, 4000 },
            { Okari::Warning, false, true, 7000 },
            { Okari::Warning, true, true, 7000 },
            { Okari::Error, false, true, 0 },
            { 9, true, true, 0 },
            { 9, false, false, 0 },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE ("level " + std::to_string (c.level) + " showToast " + std::to_string (c.showToast));
            // A new manager and centre for each row keep the count at 0 or 1, whatever earlier
            // rows posted.
            NotificationManager m;
            NotificationCenter local (m);
            local.setSize (800, 600);
            m.post ((Okari::NotificationLevel)c.level, "t", {}, {}, {}, c.showToast);

            // This must stop the test on a mismatch, since the next step reads toast 0.
            ASSERT_EQ (local.getNumToasts(), c.expectToast ? 1 : 0);

            if (c.expectToast)
            {
                EXPECT_EQ (local.getToast (0)->getTimerIntervalMs(), c.timerMs);
            }
        }
    }

    // At most five toasts are kept and the oldest gives way: after six posts w1 is gone, w2 has
    // moved to index 0 and w6 is at 4. The child count shows that the dropped toast has also left
    // the centre.
    TEST_F (ToastFixture, SixthWarningPushesTheFirstOut)
    {
        for (int i = 1; i <= 6; ++i)
            manager.post (Okari::Warning, "w" + juce::String (i), {}, {}, {}, false);

        ASSERT_EQ (centre.getNumToasts(), 5);
        EXPECT_EQ (centre.getToast (0)->getNotification().title, "w2");
        EXPECT_EQ (centre.getToast (4)->getNotification().title, "w6");
        EXPECT_EQ (centre.getNumChildComponents(), 5);
    }

    TEST_F (ToastFixture, PlacementStacksUpwardsNewestLowest)
    {
        // Errors have no timer, so none of the three can close while positions are compared.
        manager.post (Okari::Error, "older", {}, {}, {}, false);
        manager.post (Okari::Error, "newer", {}, {}, {}, false);
        manager.post (Okari::Error, "with message", "A message line", {}, {}, false);

        auto const withMessage = centre.getToast (2)->getBounds();
        auto const newer = centre.getToast (1)->getBounds();
        auto const older = centre.getToast (0)->getBounds();

        // A left edge of 800 - 352 = 448 and a width of 340 put the right edge at 788, which
        // leaves the same 12 pixels as at the bottom.
        EXPECT_EQ (withMessage.getX(), 800 - 352);
        EXPECT_EQ (withMessage.getWidth(), 340);
        EXPECT_EQ (withMessage.getBottom(), 600 - 12);
        EXPECT_GT (withMessage.getHeight(), 66);
        EXPECT_EQ (withMessage.getHeight(), NotificationCenter::Toast::heightFor ("A message line"));

        // Without a message a toast is 66 high, and 8 pixels separate neighbours. If the lowest
        // were 90 high its top would be at 588 - 90 = 498, the next at 498 - 8 - 66 = 424 and the
        // oldest at 350.
        EXPECT_EQ (newer, juce::Rectangle<int> (448, withMessage.getY() - 8 - 66, 340, 66));
        EXPECT_EQ (older, juce::Rectangle<int> (448, newer.getY() - 8 - 66, 340, 66));

        // Resizing the centre must move existing toasts at once, without a new post.
        centre.setSize (500, 400);
        EXPECT_EQ (centre.getToast (2)->getBounds().getPosition(), juce::Point<int> (500 - 352, 400 - 12 - withMessage.getHeight()));
    }

    TEST_F (ToastFixture, MessageHeightFollowsItsWrappedLines)
    {
        // The height is computed from the text alone, before any toast exists, and must agree with
        // the wrapping at the toast's fixed width.
        auto const oneLine = NotificationCenter::Toast::heightFor ("short");
        auto const manyLines = NotificationCenter::Toast::heightFor (juce::String::repeatedString ("word ", 60));

        EXPECT_GT (oneLine, 70); // 70 of frame, title and buttons plus one line
        EXPECT_LT (oneLine, 70 + 20);
        EXPECT_GT (manyLines, oneLine + 30);
    }

    // The action button needs both a label and a callback; either one alone leaves it hidden. The
    // copy button appears with a message, or without one on a warning. Five posts just fit the
    // limit, so indices match the order of posting.
    TEST_F (ToastFixture, ButtonsShowOnlyWhenUsed)
    {
        auto action = [] {};
        manager.post (Okari::Info, "no label", "", "", action, true);
        manager.post (Okari::Info, "no action", "", "Go", {}, true);
        manager.post (Okari::Info, "both", "", "Go", action, true);
        manager.post (Okari::Success, "message", "m", "", {}, true);
        manager.post (Okari::Warning, "warning", "", "", {}, false);

        struct Expect
        {
            bool action, copy;
        };
        const Expect expected[] = { { false, false }, { false, false }, { true, false }, { false, true }, { false, true } };

        for (int i = 0; i < 5; ++i)
        {
            auto* toast = centre.getToast (i);
            SCOPED_TRACE (toast->getNotification().title);
            EXPECT_EQ (toast->getActionButton().isVisible(), expected[i].action);
            EXPECT_EQ (toast->getCopyButton().isVisible(), expected[i].copy);
            EXPECT_TRUE (toast->getCloseButton().isVisible());
            EXPECT_EQ (toast->getCloseButton().getButtonText(), "X");
            EXPECT_EQ (toast->getCloseButton().getBounds(), juce::Rectangle<int> (340 - 24, 4, 20, 20));
        }

        auto* both = centre.getToast (2);
        EXPECT_EQ (both->getActionButton().getButtonText(), "Go");
        // A slot of 72 by 26 sits 10 pixels from the right and bottom edges, and the button is
        // inset by 2 on each side: x = 260, y = 32, size 68 by 22.
        EXPECT_EQ (both->getActionButton().getBounds(), juce::Rectangle<int> (340 - 10 - 72 + 2, 66 - 10 - 26 + 2, 68, 22));

        auto* copyOnly = centre.getToast (4);
        // With no action button, the copy button takes the right-hand place in a slot of 60: x =
        // 340 - 10 - 60 + 2 = 272.
        EXPECT_EQ (copyOnly->getCopyButton().getBounds(), juce::Rectangle<int> (340 - 10 - 60 + 2, 66 - 10 - 26 + 2, 56, 22));
    }

    TEST_F (ToastFixture, CloseRemovesOnALaterMessage)
    {
        manager.post (Okari::Error, "a", {}, {}, {}, false);
        manager.post (Okari::Error, "b", {}, {}, {}, false);
        auto* first = centre.getToast (0);
        first->getCloseButton().onClick();

        EXPECT_EQ (centre.getNumToasts(), 2); // never deleted inside its own click
        drainMessages();
        ASSERT_EQ (centre.getNumToasts(), 1);
        EXPECT_EQ (centre.getToast (0)->getNotification().title, "b");
        // The remaining toast has dropped into the freed place at the bottom.
        EXPECT_EQ (centre.getToast (0)->getBottom(), 600 - 12);
    }

    TEST_F (ToastFixture, ClosingAToastAlreadyPushedOutDoesNothing)
    {
        for (int i = 1; i <= 5; ++i)
            manager.post (Okari::Error, "e" + juce::String (i), {}, {}, {}, false);

        // A SafePointer turns null when its component is deleted, so the test can tell a hidden
        // toast from a deleted one without touching freed memory.
        juce::Component::SafePointer<NotificationCenter::Toast> first (centre.getToast (0));
        // The handler is copied so that it can be called after the toast has left the centre, as a
        // late click would do.
        auto closeFirst = first->getCloseButton().onClick;
        manager.post (Okari::Error, "e6", {}, {}, {}, false);

        ASSERT_NE (first.getComponent(), nullptr); // hidden, deleted later
        EXPECT_FALSE (first->isVisible());
        EXPECT_EQ (first->getParentComponent(), nullptr);
        // The toast is no longer in the list, so closing it must not take another one with it: all
        // five from e2 to e6 remain.
        closeFirst();
        drainMessages();

        EXPECT_EQ (first.getComponent(), nullptr);
        EXPECT_EQ (centre.getNumToasts(), 5);
        EXPECT_EQ (centre.getToast (0)->getNotification().title, "e2");
    }

    TEST_F (ToastFixture, ActionRunsOnceAndCloses)
    {
        int runs = 0;
        manager.post (
            Okari::Info, "update", {}, "Download", [&runs]
            { ++runs; },
            true);
        centre.getToast (0)->getActionButton().onClick();
        // The toast's removal arrives as a message; runs is captured by reference and must outlive
        // any call of the action.
        drainMessages();

        EXPECT_EQ (runs, 1);
        EXPECT_EQ (centre.getNumToasts(), 0);
    }

    TEST_F (ToastFixture, ActionThatPostsSixWarningsRemovesItsOwnToastSafely)
    {
        manager.post (
            Okari::Info, "poster", {}, "Post", [this]
            {
                      // The poster still counts towards the limit here: w0 to w3 join it, w4
                      // pushes it out and w5 pushes w0 out, which leaves w1 to w5. The poster must
                      // stay alive until its callback has returned.
                      for (int i = 0; i < 6; ++i)
                          manager.post (Okari::Warning, "w" + juce::String (i), {}, {}, {}, false); },
            true);

        juce::Component::SafePointer<NotificationCenter::Toast> poster (centre.getToast (0));
        poster->getActionButton().onClick(); // runs inside the toast's own callback
        drainMessages();

        EXPECT_EQ (poster.getComponent(), nullptr);
        ASSERT_EQ (centre.getNumToasts(), 5);
        EXPECT_EQ (centre.getToast (0)->getNotification().title, "w1");
    }

    // Runs in real time. The 30-second limit is far above the 4-second interval, so a slow machine
    // does not fail the test.
    TEST_F (ToastFixture, TimerClosesTheToast)
    {
        manager.post (Okari::Success, "done", {}, {}, {}, true);
        juce::Component::SafePointer<NotificationCenter::Toast> toast (centre.getToast (0));
        EXPECT_EQ (toast->getTimerIntervalMs(), 4000);

        // Waits for the event itself; the 4 s interval is the system's own.
        ASSERT_TRUE (pumpUntil ([&]
                                { return toast == nullptr; },
                                30000));
        EXPECT_EQ (centre.getNumToasts(), 0);
    }

    // The history and the toasts are separate: clearing the manager's list must not dismiss what
    // is still on screen.
    TEST_F (ToastFixture, ClearingTheHistoryLeavesToasts)
    {
        manager.post (Okari::Warning, "w", {}, {}, {}, false);
        manager.clearAll();
        EXPECT_EQ (centre.getNumToasts(), 1);
    }

    TEST_F (ToastFixture, LevelColours)
    {
        EXPECT_EQ (NotificationCenter::getLevelColour (0).getARGB(), 0xff3a6ea5u);
        EXPECT_EQ (NotificationCenter::getLevelColour (1).getARGB(), 0xff3c8c4au);
        EXPECT_EQ (NotificationCenter::getLevelColour (2).getARGB(), 0xffc9962bu);
        EXPECT_EQ (NotificationCenter::getLevelColour (3).getARGB(), 0xffb23b3bu);
        // Levels outside 0 to 3 take the colour of level 0. They are not clamped to the nearest
        // level, or 4 would look like 3.
        EXPECT_EQ (NotificationCenter::getLevelColour (-1).getARGB(), 0xff3a6ea5u);
        EXPECT_EQ (NotificationCenter::getLevelColour (4).getARGB(), 0xff3a6ea5u);
    }

    TEST_F (ToastFixture, CentreLetsClicksThroughExceptOnToasts)
    {
        // Both start as the opposite of what is expected, so the test fails if the getter leaves
        // either unset.
        bool self = true, children = false;
        centre.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_TRUE (children);
    }

    TEST_F (ToastFixture, PaintsTheBodyAndTheLevelAccent)
    {
        struct Case
        {
            int level;
            juce::uint32 accent;
        };
        // Level 7 stands for an unknown level and shares the accent of level 0. Five cases fill
        // the centre without pushing one out, so toast i belongs to cases[i].
        const Case cases[] = { { 0, 0xff3a6ea5 }, { 1, 0xff3c8c4a }, { 2, 0xffc9962b }, { 3, 0xffb23b3b }, { 7, 0xff3a6ea5 } };

        for (auto const& c : cases)
            manager.post ((Okari::NotificationLevel)c.level, "Level " + juce::String (c.level), c.level == 3 ? "A message that wraps onto a second line because it is long enough to need one." : "",
                          {}, {}, true);

        auto const image = snapshot (centre);

        for (int i = 0; i < 5; ++i)
        {
            auto const bounds = centre.getToast (i)->getBounds();
            SCOPED_TRACE (i);
            // Five pixels above the bottom edge lies below the buttons, which leave 10 pixels
            // free, so the plain card is sampled.
            EXPECT_TRUE (pixelIs (image, bounds.getX() + 100, bounds.getBottom() - 5, 0xff2b2b2b));
            EXPECT_TRUE (pixelIs (image, bounds.getX() + 4, bounds.getCentreY(), cases[i].accent));
            EXPECT_TRUE (anyPixelIs (image, { bounds.getX() + 16, bounds.getY() + 10, 120, 20 }, 0xffffffff)); // the title
        }

        // The message in its own grey, below the title.
        auto const error = centre.getToast (3)->getBounds();
        EXPECT_TRUE (anyPixelIs (image, { error.getX() + 16, error.getY() + 34, 300, 30 }, 0xffcccccc, 2));

        // Around the toasts the centre stays transparent.
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    }

    // A toast keeps its dark card in either theme; its buttons follow the theme.
    TEST_F (ToastFixture, TextsAndButtonsReadInBothThemes)
    {
        // An error with a message, label and callback shows all three buttons and has no timer, so
        // the toast pointer holds through both themes.
        manager.post (
            Okari::Error, "Audio Device Error", "The interface could not be opened.", "Retry", [] {}, true);
        auto* toast = centre.getToast (0);
        ASSERT_NE (toast, nullptr);
        // Turns an area inside the toast into one of the centre, which is what the snapshot shows.
        auto const at = [toast] (juce::Rectangle<int> area)
        { return area + toast->getPosition(); };

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            ThemeScope theme (dark);
            auto const image = snapshot (centre, dark ? "dark" : "light");

            EXPECT_GE (measuredTextContrast (image, at ({ 16, 10, 200, 20 })), 4.5); // title
            EXPECT_GE (measuredTextContrast (image, at ({ 16, 34, 280, 16 })), 4.5); // message

            for (auto* button : { &toast->getActionButton(), &toast->getCopyButton(), &toast->getCloseButton() })
            {
                SCOPED_TRACE (button->getButtonText());
                // A hidden button would leave bare card in its area, and the contrast measured
                // there would say nothing about the button.
                ASSERT_TRUE (button->isVisible());
                EXPECT_GE (measuredTextContrast (image, at (button->getBounds().reduced (3))), 4.5);
            }
        }
    }

    /** The centre in a real window, so clicks arrive through its peer. */
    struct ToastWindowFixture : ::testing::Test
    {
        ToastWindowFixture()
        {
            centre.setSize (800, 600);
            window = std::make_unique<TestWindow> (centre);
        }

        // Aims at the middle of the button, in the button's own coordinates.
        void click (juce::Component& button) { window->click (button, button.getLocalBounds().getCentre().toFloat()); }

        NotificationManager manager;
        NotificationCenter centre{ manager };
        // Declared last, so the window is destroyed before the centre it shows.
        std::unique_ptr<TestWindow> window;
    };

    TEST_F (ToastWindowFixture, ActionClickedThroughTheWindowRunsOnceAndCloses)
    {
        int runs = 0;
        manager.post (
            Okari::Info, "Update", "ready", "Download", [&runs]
            { ++runs; },
            true);
        // After the click the pointer must be null, which proves that the toast was deleted and
        // not merely hidden.
        juce::Component::SafePointer<NotificationCenter::Toast> toast (centre.getToast (0));

        click (toast->getActionButton());
        drainMessages();

        EXPECT_EQ (runs, 1);
        EXPECT_EQ (toast.getComponent(), nullptr);
        EXPECT_EQ (centre.getNumToasts(), 0);
    }

    // Title and message are joined by a line break; without a message the title stands alone, with
    // no trailing break. Unlike the action, copying does not close the toast.
    TEST_F (ToastWindowFixture, CopyPutsTitleAndMessageOnTheClipboardAndStays)
    {
        manager.post (Okari::Warning, "Disk full", "Could not save the session.", {}, {}, false);
        manager.post (Okari::Error, "Only a title", {}, {}, {}, false);

        auto* withMessage = centre.getToast (0);
        click (withMessage->getCopyButton());
        drainMessages();
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Disk full\nCould not save the session.");
        EXPECT_EQ (centre.getNumToasts(), 2);
        EXPECT_EQ (withMessage->getTimerIntervalMs(), 7000); // still counting down

        click (centre.getToast (1)->getCopyButton());
        drainMessages();
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Only a title");
    }

    TEST_F (ToastWindowFixture, CloseButtonThroughTheWindow)
    {
        manager.post (Okari::Error, "Stays until closed", {}, {}, {}, false);
        // With no timer running, the removal below can come only from the click.
        EXPECT_EQ (centre.getToast (0)->getTimerIntervalMs(), 0);

        click (centre.getToast (0)->getCloseButton());
        drainMessages();
        EXPECT_EQ (centre.getNumToasts(), 0);
    }
} // namespace NotificationCenterTests

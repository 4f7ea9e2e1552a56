/*
 * Checks the list of past notifications: the order of its rows, its removal buttons and key, its
 * layout, its clock text, its painting and the window that holds it. The fixture pairs a manager
 * of its own with the list built on it, so a test posts to the manager and then reads rows, bounds
 * or a snapshot. The window test posts to the process-wide manager instead, whose entries outlive
 * a single test, so it compares with that manager's count and not with a fixed number.
 */
#include "ShellTestSupport.h"
#include "support/TextContrast.h"
#include "ui/shell/NotificationLogContent.h"
#include "ui/shell/NotificationLogWindow.h"

#include <gtest/gtest.h>

namespace NotificationLogTests
{
    using Okari::NotificationManager;
    using namespace OkariTest;

    struct LogFixture : ::testing::Test
    {
        // The bounds and pixel positions expected below are worked out from this size, so changing
        // it means changing them too.
        LogFixture() { content.setSize (460, 420); }

        // Lists the titles from the top row down, so that one comparison checks contents and order
        // together.
        std::vector<juce::String> titles() const
        {
            std::vector<juce::String> result;
            for (auto const& n : content.getRows())
                result.push_back (n.title);
            return result;
        }

        // Must stay above the content, which is built on it: members are made in this order and
        // destroyed in reverse, so the manager outlives the list.
        NotificationManager manager;
        NotificationLogContent content{ manager };
    };

    TEST_F (LogFixture, RowsAreNewestFirstAndFollowPosts)
    {
        EXPECT_EQ (content.getNumRows(), 0);
        manager.post (Okari::Info, "first", {}, {}, {}, false);
        // No message loop runs before the check, because a post made on the message thread has
        // reached the list by the time it returns.
        manager.post (Okari::Error, "second", "m", {}, {}, false);

        EXPECT_EQ (titles(), (std::vector<juce::String>{ "second", "first" }));
        EXPECT_EQ (content.getList().getModel(), &content);
        EXPECT_EQ (content.getList().getRowHeight(), 46);
    }

    TEST_F (LogFixture, RemoveSelectedDeleteKeyAndClearAll)
    {
        // Newest first, the rows now read d, c, b, a, so row 1 is "c" and not "b".
        for (auto title : { "a", "b", "c", "d" })
            manager.post (Okari::Info, title, {}, {}, {}, false);

        click (content.getRemoveButton(), { 5.0f, 5.0f }); // nothing selected: nothing happens
        keyPress (content.getList(), juce::KeyPress (juce::KeyPress::deleteKey));
        EXPECT_EQ (manager.getCount(), 4);

        content.getList().selectRow (1); // "c"
        click (content.getRemoveButton(), { 5.0f, 5.0f });
        EXPECT_EQ (titles(), (std::vector<juce::String>{ "d", "b", "a" }));

        // With "c" gone the rows are d, b, a, so the key removes "d". A true result means the list
        // consumed the key.
        content.getList().selectRow (0);
        EXPECT_TRUE (keyPress (content.getList(), juce::KeyPress (juce::KeyPress::deleteKey)));
        EXPECT_EQ (titles(), (std::vector<juce::String>{ "b", "a" }));
        // The removal goes through to the manager, so the entry has left the history and not just
        // the view.
        EXPECT_EQ (manager.getCount(), 2);

        click (content.getClearButton(), { 5.0f, 5.0f });
        EXPECT_EQ (content.getNumRows(), 0);
        EXPECT_EQ (manager.getCount(), 0);
    }

    TEST_F (LogFixture, Layout)
    {
        // The list is 444 by 366 and ends at y 374. The buttons start 8 pixels lower at 382 and
        // are 30 high, which leaves 8 pixels below them.
        EXPECT_EQ (content.getList().getBounds(), juce::Rectangle<int> (8, 8, 460 - 16, 420 - 54));
        EXPECT_EQ (content.getClearButton().getBounds(), juce::Rectangle<int> (460 - 8 - 90, 420 - 38, 90, 30));
        // Placed leftwards from the clear button: that one starts at x 362, so this one spans 224
        // to 354 with a gap of 8.
        EXPECT_EQ (content.getRemoveButton().getBounds(), juce::Rectangle<int> (460 - 8 - 90 - 8 - 130, 420 - 38, 130, 30));
        EXPECT_EQ (content.getRemoveButton().getButtonText(), "Remove Selected");
        EXPECT_EQ (content.getClearButton().getButtonText(), "Clear All");
    }

    TEST (NotificationLogTime, TwelveHourClockWithSeconds)
    {
        // Months count from 0 in juce::Time, so 3 is April. The last argument makes it local time,
        // which keeps the expected text independent of the machine's zone. The extra 500 ms must
        // be cut off, not rounded up to second 10.
        auto const afternoon = juce::Time (2026, 4, 3, 15, 7, 9, 500, true).toMilliseconds();
        auto const morning = juce::Time (2026, 4, 3, 0, 5, 0, 0, true).toMilliseconds();
        EXPECT_EQ (NotificationLogContent::formatTime (afternoon), "3:07:09pm");
        EXPECT_EQ (NotificationLogContent::formatTime (morning), "12:05:00am");
    }
    TEST (NotificationLogWindow, TitledHiddenAndOnlyHidesWhenClosed)
    {
        NotificationLogWindow window;
        EXPECT_EQ (window.getName(), "Notifications");
        EXPECT_FALSE (window.isVisible());
        EXPECT_EQ (window.getWidth(), 460);
        EXPECT_EQ (window.getHeight(), 420);
        EXPECT_TRUE (window.isResizable());
        EXPECT_NE (dynamic_cast<NotificationLogContent*> (window.getContentComponent()), nullptr);

        window.setVisible (true);
        window.closeButtonPressed();
        EXPECT_FALSE (window.isVisible());
        // Kept to prove below that closing and reopening leaves the same content object in place.
        auto* content = dynamic_cast<NotificationLogContent*> (window.getContentComponent());
        ASSERT_NE (content, nullptr);

        // Still listening while hidden: reopened, it shows what came meanwhile.
        auto& notifications = NotificationManager::getInstance();
        notifications.post (Okari::Info, "while hidden", {}, {}, {}, false);
        window.setVisible (true);
        EXPECT_EQ (dynamic_cast<NotificationLogContent*> (window.getContentComponent()), content);
        ASSERT_FALSE (content->getRows().empty());
        EXPECT_EQ (content->getRows().front().title, "while hidden");
        // Other tests may have left entries in the shared manager, so the count is compared with
        // the manager's own.
        EXPECT_EQ (content->getRows().size(), (size_t)notifications.getCount());
    }

    TEST_F (LogFixture, PaintsTheEmptyTextLevelDotsAndSelection)
    {
        auto const empty = snapshot (content, "empty");
        // This point lies in the 8-pixel margin around the list, the next one inside the list.
        EXPECT_TRUE (pixelIs (empty, 2, 2, 0xff262626));
        EXPECT_TRUE (pixelIs (empty, 20, 200, 0xff1e1e1e));
        juce::Rectangle<int> const emptyText{ 140, 40, 180, 16 }; // "No notifications this session."
        EXPECT_TRUE (anyPixelIs (empty, emptyText, 0xffa8a8a8, 3));

        manager.post (Okari::Warning, "Warning title", "Its message", {}, {}, false);
        manager.post (Okari::Success, "Saved", {}, {}, {}, false);
        content.getList().selectRow (1);

        auto const rows = snapshot (content, "rows");
        // The wider tolerance makes this check stricter, since near shades count as leftovers too.
        // The area reaches into the message line of row 0 (y 32 to 48), so "Saved" is posted
        // without a message.
        EXPECT_FALSE (anyPixelIs (rows, emptyText, 0xffa8a8a8, 12));

        // Dots at x 9..19 of each 46-pixel row, the list starting at (8, 8).
        EXPECT_TRUE (pixelIs (rows, 8 + 14, 8 + 6 + 12 + 5, 0xff3c8c4a));                 // row 0: the success, newest
        EXPECT_TRUE (pixelIs (rows, 8 + 14, 8 + 46 + 6 + 12 + 5, 0xffc9962b));            // row 1: the warning
        // Only 2 pixels above the lower end of the row, clear of its text, so the plain selection
        // fill is read.
        EXPECT_TRUE (pixelIs (rows, 8 + 200, 8 + 46 + 44, 0xff3a3a3a));                   // row 1 selected
        EXPECT_TRUE (pixelIs (rows, 8 + 200, 8 + 20, 0xff1e1e1e));                        // row 0 not
        EXPECT_TRUE (anyPixelIs (rows, { 8 + 28, 8 + 6, 100, 18 }, 0xffffffff));          // a title
        EXPECT_TRUE (anyPixelIs (rows, { 8 + 444 - 78, 8 + 6, 70, 14 }, 0xffa8a8a8, 12)); // the time, top right
    }

    // The log keeps its own dark colours in either theme; only its buttons follow the theme.
    TEST_F (LogFixture, TextsReadInBothThemes)
    {
        // Turns a place inside a row into image coordinates: row 1 at (28, 6) becomes (36, 60),
        // from 8 + 28 and 8 + 46 + 6.
        auto const rowText = [] (int row, int x, int y, int w, int h)
        { return juce::Rectangle<int> (8 + x, 8 + row * 46 + y, w, h); };

        for (bool dark : { true, false })
        {
            SCOPED_TRACE (dark ? "dark theme" : "light theme");
            ThemeScope theme (dark);
            auto const name = juce::String (dark ? "dark" : "light");
            // The second pass would otherwise still hold the first pass's two entries, and the
            // empty text would not be drawn.
            manager.clearAll();

            auto const empty = snapshot (content, name + "_empty");
            EXPECT_GE (measuredTextContrast (empty, { 100, 40, 260, 16 }), 4.5); // "No notifications this session."

            manager.post (Okari::Warning, "Warning title", "Its message", {}, {}, false);
            manager.post (Okari::Success, "Saved", "Session written", {}, {}, false);
            content.getList().selectRow (1);
            auto const rows = snapshot (content, name + "_rows");

            for (int row : { 0, 1 }) // row 1 selected
            {
                SCOPED_TRACE (row);
                // The text box is 338 wide and ends at 28 + 338 = 366, exactly where the time's
                // box begins (444 - 78).
                EXPECT_GE (measuredTextContrast (rows, rowText (row, 28, 6, 444 - 106, 18)), 4.5);  // title
                EXPECT_GE (measuredTextContrast (rows, rowText (row, 28, 24, 444 - 106, 16)), 4.5); // message
                EXPECT_GE (measuredTextContrast (rows, rowText (row, 444 - 78, 6, 70, 34)), 4.5);   // time
            }

            // Shrinking the area by 4 pixels keeps the button's edge out of the measurement.
            EXPECT_GE (measuredTextContrast (rows, content.getClearButton().getBounds().reduced (4)), 4.5);
            EXPECT_GE (measuredTextContrast (rows, content.getRemoveButton().getBounds().reduced (4)), 4.5);
        }
    }
} // namespace NotificationLogTests

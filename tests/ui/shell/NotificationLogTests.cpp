#include "ShellTestSupport.h"
#include "ui/shell/NotificationLogContent.h"
#include "ui/shell/NotificationLogWindow.h"

#include <gtest/gtest.h>

using Okari::NotificationManager;
using namespace OkariTest;

namespace
{
    struct LogFixture : ::testing::Test
    {
        LogFixture() { content.setSize (460, 420); }

        std::vector<juce::String> titles() const
        {
            std::vector<juce::String> result;
            for (auto const& n : content.getRows())
                result.push_back (n.title);
            return result;
        }

        NotificationManager manager;
        NotificationLogContent content { manager };
    };
} // namespace

TEST_F (LogFixture, RowsAreNewestFirstAndFollowPosts)
{
    EXPECT_EQ (content.getNumRows(), 0);
    manager.post (Okari::Info, "first", {}, {}, {}, false);
    manager.post (Okari::Error, "second", "m", {}, {}, false);

    EXPECT_EQ (titles(), (std::vector<juce::String> { "second", "first" }));
    EXPECT_EQ (content.getList().getModel(), &content);
    EXPECT_EQ (content.getList().getRowHeight(), 46);
}

TEST_F (LogFixture, RemoveSelectedDeleteKeyAndClearAll)
{
    for (auto title : { "a", "b", "c", "d" })
        manager.post (Okari::Info, title, {}, {}, {}, false);

    content.getRemoveButton().onClick(); // nothing selected: nothing happens
    EXPECT_EQ (manager.getCount(), 4);

    content.getList().selectRow (1); // "c"
    content.getRemoveButton().onClick();
    EXPECT_EQ (titles(), (std::vector<juce::String> { "d", "b", "a" }));

    content.getList().selectRow (0);
    content.deleteKeyPressed (0);
    EXPECT_EQ (titles(), (std::vector<juce::String> { "b", "a" }));
    EXPECT_EQ (manager.getCount(), 2);

    content.getClearButton().onClick();
    EXPECT_EQ (content.getNumRows(), 0);
    EXPECT_EQ (manager.getCount(), 0);
}

TEST_F (LogFixture, Layout)
{
    EXPECT_EQ (content.getList().getBounds(), juce::Rectangle<int> (8, 8, 460 - 16, 420 - 54));
    EXPECT_EQ (content.getClearButton().getBounds(), juce::Rectangle<int> (460 - 8 - 90, 420 - 38, 90, 30));
    EXPECT_EQ (content.getRemoveButton().getBounds(), juce::Rectangle<int> (460 - 8 - 90 - 8 - 130, 420 - 38, 130, 30));
    EXPECT_EQ (content.getRemoveButton().getButtonText(), "Remove Selected");
    EXPECT_EQ (content.getClearButton().getButtonText(), "Clear All");
}

TEST (NotificationLogTime, TwelveHourClockWithSeconds)
{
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
    EXPECT_NE (window.getContentComponent(), nullptr);
}

/*
 * Builds a nested JUCE popup menu and checks the flat list that walkMenu makes of it, then looks
 * entries up in that list by text and by item ID. A submenu's entries follow directly after the
 * entry that opens it, each with its depth and the titles leading to it. An empty menu gives an
 * empty list.
 */
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

TEST (MenuWalker, ListsEveryEntryWithItsStateAndSubmenuPath)
{
    juce::PopupMenu colours;
    colours.addItem (21, "Red", true, true);
    colours.addColouredItem (22, "Blue", juce::Colour (0xff4488cc));

    // Menus are filled from the innermost outwards, since addSubMenu takes its menu by value and
    // later additions to the original would not show up.
    juce::PopupMenu deeper;
    deeper.addItem (31, "Deep");
    colours.addSubMenu ("More", deeper);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Channel");
    menu.addItem (1, "Rename");
    menu.addItem (2, "Delete", false);
    menu.addSeparator();
    menu.addSubMenu ("Colour", colours);
    juce::PopupMenu::Item withShortcut ("Duplicate");
    withShortcut.itemID = 3;
    withShortcut.shortcutKeyDescription = "Ctrl+D";
    menu.addItem (withShortcut);

    auto entries = OkariTest::walkMenu (menu);

    // Headers and separators count too: four entries up to the separator, then Colour, Red, Blue,
    // More, Deep, and Duplicate at index 9. The assertion stops the test before a short list could
    // be indexed out of range.
    ASSERT_EQ (entries.size(), 10u);

    EXPECT_TRUE (entries[0].isSectionHeader);
    EXPECT_EQ (entries[0].text, "Channel");

    EXPECT_EQ (entries[1].itemID, 1);
    EXPECT_TRUE (entries[1].isEnabled);

    EXPECT_EQ (entries[2].text, "Delete");
    EXPECT_FALSE (entries[2].isEnabled);

    EXPECT_TRUE (entries[3].isSeparator);

    EXPECT_EQ (entries[4].text, "Colour");
    EXPECT_TRUE (entries[4].hasSubMenu);
    EXPECT_EQ (entries[4].subMenuDepth, 0);

    EXPECT_EQ (entries[5].text, "Red");
    EXPECT_TRUE (entries[5].isTicked);
    EXPECT_EQ (entries[5].subMenuDepth, 1);
    EXPECT_EQ (entries[5].path, juce::StringArray ({ "Colour" }));

    EXPECT_EQ (entries[6].itemID, 22);
    EXPECT_EQ (entries[6].colour, juce::Colour (0xff4488cc));
    EXPECT_FALSE (entries[6].isTicked);

    EXPECT_EQ (entries[7].text, "More");
    EXPECT_EQ (entries[8].text, "Deep");
    EXPECT_EQ (entries[8].subMenuDepth, 2);
    EXPECT_EQ (entries[8].path, juce::StringArray ({ "Colour", "More" }));

    // A lookup without a match returns null, so each result is asserted before it is dereferenced.
    ASSERT_NE (OkariTest::findMenuEntry (entries, "Duplicate"), nullptr);
    EXPECT_EQ (OkariTest::findMenuEntry (entries, "Duplicate")->shortcutText, "Ctrl+D");
    ASSERT_NE (OkariTest::findMenuEntry (entries, 31), nullptr);
    EXPECT_EQ (OkariTest::findMenuEntry (entries, 31)->text, "Deep");
    EXPECT_EQ (OkariTest::findMenuEntry (entries, "Missing"), nullptr);
    EXPECT_EQ (OkariTest::findMenuEntry (entries, 99), nullptr);
}

TEST (MenuWalker, EmptyMenuHasNoEntries)
{
    EXPECT_TRUE (OkariTest::walkMenu (juce::PopupMenu()).empty());
}

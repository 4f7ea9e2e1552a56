/*
 * Checks the main window's menu bar without opening a menu on screen: the tests build each menu
 * from the bar's model, walk it into a flat list of entries, and choose items by handing their ids
 * to the bar's own handler. The fixture supplies the running application, so enabled states, undo
 * texts and recent files come from the same objects the window uses. A walked menu is a snapshot,
 * so a test that changes state builds it again, or keeps the old ids on purpose to see what they
 * mean afterwards.
 */
#include "app/window/WindowFixture.h"

#include "app/Updates.h"
#include <algorithm>
#include <vector>

namespace MenuBarTests
{
    using namespace OkariTest;

    class MenuBarTest : public WindowFixture
    {
    protected:
        MenuBar& bar() { return main().getMenuBar(); }

        // Builds the menu again on each call, so the entries show the state at that moment. The
        // bar looks menus up by index, and the empty name passed along plays no part in what the
        // tests expect.
        std::vector<MenuEntry> menu (int index) { return walkMenu (bar().getMenuForIndex (index, {})); }

        /** One line per entry: "-" for a separator, "> Name" for a submenu,
            "  " before the entries of a submenu, else the id in hex and the text. */
        juce::StringArray lines (int index)
        {
            juce::StringArray result;

            for (auto const& entry : menu (index))
            {
                // An entry at depth 1 is indented by two spaces, so an item of the Templates
                // submenu reads "  0x2002 Load Template...".
                auto const indent = juce::String::repeatedString ("  ", entry.subMenuDepth);

                // Separators are sorted out first and submenus second, so an id and an "[off]"
                // mark are printed just for entries that can be chosen.
                if (entry.isSeparator)
                    result.add (indent + "-");
                else if (entry.hasSubMenu)
                    result.add (indent + "> " + entry.text);
                else
                    result.add (indent + "0x" + juce::String::toHexString (entry.itemID) + " " + entry.text
                                + (entry.isEnabled ? "" : " [off]"));
            }

            return result;
        }

        // The id of the newest entry in the notification history, or 0 while the history is empty.
        // A test stores it as a baseline, so messages left by earlier steps are not counted as its
        // own.
        static std::int32_t lastNotification()
        {
            auto const history = Okari::NotificationManager::getInstance().getHistory();
            return history.empty() ? 0 : history.back().id;
        }

        juce::File writeSession (const juce::String& fileName)
        {
            // The writer gets a copy of the engine's session and is a SessionManager of its own,
            // so the save does not go through the application's commands. A failed save is
            // reported but the file is still returned, and the caller's later checks then fail as
            // well.
            auto session = *engine.getSession();
            auto const file = sessionsFolder().getChildFile (fileName);
            SessionManager writer;
            EXPECT_TRUE (writer.saveSession (session, file)) << writer.lastError;
            return file;
        }
    };

    TEST_F (MenuBarTest, BuildsTheFiveMenusFromTheCommandTable)
    {
        EXPECT_EQ (bar().getMenuBarNames(), juce::StringArray ("File", "Edit", "Mixer", "View", "Help"));
        EXPECT_EQ (bar().getMenuBarComponent().getModel(), &bar());

        // Texts and enabled states as the command target gives them now:
        // nothing to undo and no channel selected.
        auto const text = [this] (juce::CommandID id)
        { return info (id).shortName; };

        // The position in this array is the menu index. The undo and redo items and 0x1306 take
        // their text from the command target while the array is built, since those texts depend on
        // the current state; the other texts are fixed here. Nothing may change the session
        // between this point and the comparison.
        juce::StringArray const expected[] = {
            { "0x1001 New Session", "0x1002 Open Session...", "-", "0x1003 Save Session", "0x1004 Save Session As...", "-",
              "> Recent Sessions", "  0x2001 (No recent sessions) [off]", "0x1007 Clear Recent Files", "> Templates",
              "  0x2002 Load Template...", "  0x2003 Save As Template...", "  0x2004 Manage Templates...", "-", "0x1006 Quit" },
            { "0x1101 " + text (0x1101) + " [off]", "0x1102 " + text (0x1102) + " [off]", "-", "0x1103 Cut [off]",
              "0x1104 Copy Channel Settings [off]", "0x1105 Paste Channel Settings [off]", "-", "0x1106 Select All [off]", "-",
              "0x1107 Preferences..." },
            { "0x1201 New Mixer", "0x1203 Duplicate Mixer", "0x1202 Delete Mixer", "-", "0x1204 Rename Mixer...", "-",
              "0x1301 New Mono Channel", "0x1302 New Stereo Channel", "0x1303 New Aux Channel", "0x1304 Duplicate Channel",
              "0x1305 Rename Channel...", "0x1306 " + text (0x1306) },
            { "0x1401 Mixer View", "0x1402 Routing View", "0x1403 Hardware View", "0x1404 DAW Channels", "-",
              "0x1405 Toggle Fullscreen", "-", "0x2010 Notification Log..." },
            { "0x1502 Documentation", "-", "0x2031 Check for Updates...", "0x1501 About Okari Console" },
        };

        // Each menu is compared as one joined string, so a failure prints the whole menu and a
        // missing or moved entry can be seen in its place.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (lines (i).joinIntoString ("\n"), expected[i].joinIntoString ("\n")) << "menu " << i;

        // There are five menus, so index 5 is the first one past the end; it and -1 must both give
        // an empty menu.
        EXPECT_TRUE (menu (5).empty());
        EXPECT_TRUE (menu (-1).empty());

        // Shortcuts come from the key mappings the target registered.
        struct Shortcut
        {
            int menuIndex;
            juce::CommandID id;
            juce::KeyPress key;
        };

        auto const ctrl = juce::ModifierKeys::commandModifier;
        Shortcut const shortcuts[] = {
            { 0, 0x1001, juce::KeyPress ('n', ctrl, 0) },
            { 1, 0x1101, juce::KeyPress ('z', ctrl, 0) },
            { 2, 0x1203, juce::KeyPress ('d', ctrl | juce::ModifierKeys::shiftModifier, 0) },
            { 3, 0x1402, juce::KeyPress ('2', ctrl, 0) },
            { 3, 0x1405, juce::KeyPress (juce::KeyPress::F11Key) },
        };

        for (auto const& s : shortcuts)
        {
            // The entries are kept in a local because the one that is found is read through a
            // pointer afterwards.
            auto const entries = menu (s.menuIndex);
            auto const* entry = findMenuEntry (entries, (int)s.id);
            ASSERT_NE (entry, nullptr) << s.id;
            // The expected text comes from the same JUCE function that describes a key press, so
            // the test does not depend on how a platform spells its modifiers.
            EXPECT_EQ (entry->shortcutText, s.key.getTextDescriptionWithIcons()) << s.id;
        }
    }

    // The first test sees Undo disabled in a fresh session. Here an edit comes first, and the Edit
    // menu built after it must offer Undo with the name of that edit.
    TEST_F (MenuBarTest, MenusAreBuiltAnewEachTimeTheyOpen)
    {
        // The click below goes through the window's peer and lands on whatever is on top, so the
        // overlay has to be gone before the button can receive it.
        startDevice();
        clickThroughPeer (main().getMixerListPanel().getAddMixerButton(),
                          main().getMixerListPanel().getAddMixerButton().getLocalBounds().getCentre().toFloat());
        // A fresh session holds one mixer, so a click that arrived leaves two. Stopping here keeps
        // a lost click from looking like a fault of the menu.
        ASSERT_EQ (tree.getNumMixers(), 2u);

        auto const edit = menu (1);
        auto const* undo = findMenuEntry (edit, 0x1101);
        ASSERT_NE (undo, nullptr);
        EXPECT_TRUE (undo->isEnabled);
        EXPECT_TRUE (undo->text.contains ("Create Mixer")) << undo->text;
    }

    // A recent item's id is 0x2100 plus its position among the files that exist. The position is
    // looked up again when the item is chosen, so an id from an older menu can open a different
    // file than the text it was shown with.
    TEST_F (MenuBarTest, RecentSessionsShowFileNamesAndOpenTheEntryAtThatPositionNow)
    {
        auto const show = writeSession ("Live Show.okr");
        auto const matinee = writeSession ("Matinee.okr");
        auto const gone = writeSession ("Gone.okr");
        auto& recent = *application().recentFiles;
        recent.add (show.getFullPathName());
        recent.add (gone.getFullPathName());
        recent.add (matinee.getFullPathName()); // most recent first: Matinee, Gone, Live Show
        ASSERT_TRUE (gone.deleteFile());        // a path that no longer exists is not offered

        auto const file = menu (0);
        std::vector<juce::String> offered;

        // The path of submenu names picks out the direct children of Recent Sessions and leaves
        // out the rest of the File menu.
        for (auto const& entry : file)
            if (entry.path == juce::StringArray ("Recent Sessions"))
                offered.push_back ("0x" + juce::String::toHexString (entry.itemID) + " " + entry.text
                                   + (entry.isEnabled ? "" : " [off]"));

        // Gone is left out before positions are given, so Live Show is at position 1 and gets
        // 0x2101, not 0x2102.
        EXPECT_EQ (offered, (std::vector<juce::String>{ "0x2100 Matinee.okr", "0x2101 Live Show.okr" }));

        // Matinee is deleted after the menu was built: the first item now opens Live Show.
        ASSERT_TRUE (matinee.deleteFile());
        bar().menuItemSelected (0x2100, 0);
        EXPECT_EQ (windowName(), "Live Show");
        EXPECT_EQ (juce::String (engine.getSession()->filePath), show.getFullPathName());

        // A position past the end of the list now opens nothing.
        auto const* const before = engine.getSession();
        // With Matinee and Gone both deleted, Live Show at position 0 is the one file left, so
        // position 1 has nothing behind it.
        bar().menuItemSelected (0x2101, 0);
        EXPECT_EQ (engine.getSession(), before);
        EXPECT_EQ (windowName(), "Live Show");
    }

    TEST_F (MenuBarTest, BarItemsOfItsOwn)
    {
        auto const* const session = engine.getSession();
        auto const mixers = tree.getNumMixers();

        // The template items and the placeholder do nothing.
        for (int id : { 0x2001, 0x2002, 0x2003, 0x2004, 0x20ff, 0x2200 })
            bar().menuItemSelected (id, 0);

        // The ids chosen above include 0x20ff, one below the first recent entry, and 0x2200, well
        // above the ones in use. An id taken for a neighbouring command would show up here as a
        // new session, another mixer, an open log or a message.
        EXPECT_EQ (engine.getSession(), session);
        EXPECT_EQ (tree.getNumMixers(), mixers);
        EXPECT_EQ (main().getNotificationLog(), nullptr);
        EXPECT_TRUE (notifications().isEmpty());

        // A manual check reports even what the daily check keeps silent:
        // an up-to-date result and a failed check, each as a toast.
        struct Case
        {
            // The fields are the HTTP status and version the stubbed server answers with, and the
            // start of the notification expected. Just the start is compared, so the wording after
            // the bar may vary.
            int status;
            juce::String version;
            const char* expected;
        };

        Case const cases[] = {
            { 200, JUCE_APPLICATION_VERSION_STRING, "1 You're on the latest version|" },
            { 500, {}, "2 Couldn't check for updates|" },
        };

        for (auto const& k : cases)
        {
            SCOPED_TRACE (k.status);
            // The baseline moves on for each case; otherwise the message of the first case would
            // still be counted in the second, which expects exactly one.
            firstNotification = lastNotification();
            // The case is captured by value because the function stays stored in the application
            // after this iteration has ended.
            application().updateHttpGet = [k] (const juce::String&)
            {
                Okari::Updates::HttpGetResult result;
                // The request itself succeeds in both cases. With status 500 it is the status that
                // makes the check fail, not a broken connection.
                result.ok = true;
                result.statusCode = k.status;
                result.body = "{\"version\": \"" + k.version + "\", \"url\": \"https://" + Okari::Updates::getUpdateHost()
                              + "/get\"}";
                return result;
            };

            // Toasts close on their own timer, and a slow machine may close
            // one before it is looked for: count the toasts shown instead.
            auto const shownBefore = main().getToastLayer().getNumToastsShown();

            bar().menuItemSelected (MenuBar::checkForUpdatesId, 4);
            // The answer is reported some time after the item is chosen, so the test keeps the
            // message loop running until a notification arrives. The assert ends the test before
            // an empty list can be indexed.
            ASSERT_TRUE (pumpUntil ([this]
                                    { return ! notifications().isEmpty(); }));
            ASSERT_EQ (notifications().size(), 1);
            EXPECT_TRUE (notifications()[0].startsWith (k.expected)) << notifications()[0];
            EXPECT_TRUE (pumpUntil ([&]
                                    { return main().getToastLayer().getNumToastsShown() == shownBefore + 1; }));
        }
    }

    TEST_F (MenuBarTest, RecentEntryTextIsWhatFollowsTheLastSeparator)
    {
        struct Case
        {
            const char* path;
            const char* text;
        };

        // A path without a separator is shown whole, dots within the name are kept, and a path
        // that ends in a separator gives an empty text.
        Case const cases[] = {
            { "/shows/Live Show.okr", "Live Show.okr" },
            { "/shows/2026/Matinee.final.okr", "Matinee.final.okr" },
            { "Loose.okr", "Loose.okr" },
            { "/shows/", "" },
        };

        for (auto const& k : cases)
            EXPECT_EQ (MenuBar::recentEntryText (k.path), k.text) << k.path;
    }
} // namespace MenuBarTests

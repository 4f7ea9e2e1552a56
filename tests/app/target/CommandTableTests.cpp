/*
 * Checks the application's command table and how commands behave when asked about or invoked. One
 * test compares the ids, texts, categories and default keys with a literal table, so a change to
 * any of them has to be made here too. The others change the bridge pointer, selection, clipboard
 * or undo history and ask for the command's info again, since the enabled state and some texts
 * depend on these. The last two follow stored key mappings into a fresh command manager and shell
 * commands into the application.
 */
#include "app/target/TargetFixture.h"

namespace
{
    using namespace OkariTest;
    namespace CommandIDs = Okari::CommandIDs;

    class CommandTableTest : public TargetFixture
    {
    };

    // Turns key lists into text, so that a mismatch is readable in the test output. The order
    // counts, because the texts are joined in sequence; an empty list gives an empty string.
    juce::String describeKeys (const juce::Array<juce::KeyPress>& keys)
    {
        juce::StringArray texts;

        for (auto const& key : keys)
            texts.add (key.getTextDescription());

        return texts.joinIntoString (" / ");
    }

    TEST_F (CommandTableTest, FortyNineCommandsWithTheirTextsAndDefaultKeys)
    {
        using juce::KeyPress;
        // The command modifier is Ctrl on Windows and Linux and Cmd on macOS, so the same table
        // fits each platform.
        auto const ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
                   alt = juce::ModifierKeys::altModifier;

        struct Row
        {
            int id;
            const char* name;
            const char* description;
            const char* category;
            // More than one key is allowed, as for the gain nudges, which answer to the main keys
            // and the number pad. Empty means no default key.
            std::vector<KeyPress> keys;
        };

        // The text character is left at 0, so a key is described by its code and modifiers alone.
        auto k = [] (int code, int modifiers = 0)
        { return KeyPress (code, juce::ModifierKeys (modifiers), 0); };

        // Rows stand in the order in which the target lists its commands, since both are compared
        // index by index. Ids are hexadecimal: mixer 9 has 0x1219 and mixer 10 has 0x121A, with
        // the 0 key. The trailing space in "Undo " and "Redo " is intended, because the
        // transaction's name is appended to it.
        std::vector<Row> const expected = {
            { 0x1001, "New Session", "Create a new session", "File", { k ('n', ctrl) } },
            { 0x1002, "Open Session...", "Open an existing session", "File", { k ('o', ctrl) } },
            { 0x1003, "Save Session", "Save the current session", "File", { k ('s', ctrl) } },
            { 0x1004, "Save Session As...", "Save the session with a new name", "File", { k ('s', ctrl | shift) } },
            { 0x1005, "Close Session", "Close the current session", "File", { k ('w', ctrl) } },
            { 0x1006, "Quit", "Quit the application", "File", { k ('q', ctrl) } },
            { 0x1007, "Clear Recent Files", "Clear the recent files list", "File", {} },
            { 0x1101, "Undo ", "Undo the last action", "Edit", { k ('z', ctrl) } },
            { 0x1102, "Redo ", "Redo the last undone action", "Edit", { k ('y', ctrl) } },
            { 0x1103, "Cut", "Cut the selection", "Edit", { k ('x', ctrl) } },
            { 0x1104, "Copy Channel Settings", "Copy selected channel settings to clipboard", "Edit", { k ('c', ctrl) } },
            { 0x1105, "Paste Channel Settings", "Paste channel settings from clipboard", "Edit", { k ('v', ctrl) } },
            { 0x1106, "Select All", "Select all items", "Edit", { k ('a', ctrl) } },
            { 0x1107, "Preferences...", "Open preferences dialog", "Edit", { k (',', ctrl) } },
            { 0x1201, "New Mixer", "Create a new mixer", "Mixer", { k ('m', ctrl | shift) } },
            { 0x1202, "Delete Mixer", "Delete the selected mixer", "Mixer", {} },
            { 0x1203, "Duplicate Mixer", "Duplicate the selected mixer", "Mixer", { k ('d', ctrl | shift) } },
            { 0x1204, "Rename Mixer...", "Rename the selected mixer", "Mixer", {} },
            { 0x1211, "Select Mixer 1", "Switch to mixer 1", "Mixer", { k ('1', alt) } },
            { 0x1212, "Select Mixer 2", "Switch to mixer 2", "Mixer", { k ('2', alt) } },
            { 0x1213, "Select Mixer 3", "Switch to mixer 3", "Mixer", { k ('3', alt) } },
            { 0x1214, "Select Mixer 4", "Switch to mixer 4", "Mixer", { k ('4', alt) } },
            { 0x1215, "Select Mixer 5", "Switch to mixer 5", "Mixer", { k ('5', alt) } },
            { 0x1216, "Select Mixer 6", "Switch to mixer 6", "Mixer", { k ('6', alt) } },
            { 0x1217, "Select Mixer 7", "Switch to mixer 7", "Mixer", { k ('7', alt) } },
            { 0x1218, "Select Mixer 8", "Switch to mixer 8", "Mixer", { k ('8', alt) } },
            { 0x1219, "Select Mixer 9", "Switch to mixer 9", "Mixer", { k ('9', alt) } },
            { 0x121A, "Select Mixer 10", "Switch to mixer 10", "Mixer", { k ('0', alt) } },
            { 0x1301, "New Mono Channel", "Create a new mono channel", "Channel", { k ('n', ctrl | shift) } },
            { 0x1302, "New Stereo Channel", "Create a new stereo channel", "Channel", {} },
            { 0x1303, "New Aux Channel", "Create a new aux/effects return channel", "Channel", {} },
            { 0x1304, "Duplicate Channel", "Duplicate the selected channel", "Channel", { k ('d', ctrl) } },
            { 0x1305, "Rename Channel...", "Rename the selected channel", "Channel", { k (KeyPress::F2Key) } },
            { 0x1306, "Delete Channel", "Delete the selected channel", "Channel", { k (KeyPress::deleteKey) } },
            { 0x1307, "Toggle Mute", "Toggle mute on selected channels", "Channel", { k ('m') } },
            { 0x1308, "Toggle Solo", "Toggle solo on selected channels", "Channel", { k ('s') } },
            { 0x1309, "Set to Unity (0 dB)", "Set the fader to unity (0 dB) on selected channels", "Channel", { k ('0') } },
            { 0x130A, "Nudge Gain Down (-1 dB)", "Lower the fader by 1 dB on selected channels", "Channel", { k ('-'), k (KeyPress::numberPadSubtract) } },
            { 0x130B, "Nudge Gain Up (+1 dB)", "Raise the fader by 1 dB on selected channels", "Channel", { k ('='), k (KeyPress::numberPadAdd) } },
            { 0x130C, "Pan Hard Left", "Pan selected channels hard left", "Channel", { k ('l') } },
            { 0x130D, "Pan Centre", "Pan selected channels to centre", "Channel", { k ('c') } },
            { 0x130E, "Pan Hard Right", "Pan selected channels hard right", "Channel", { k ('r') } },
            { 0x1401, "Mixer View", "Show the mixer view", "View", { k ('1', ctrl) } },
            { 0x1402, "Routing View", "Show the routing view", "View", { k ('2', ctrl) } },
            { 0x1403, "Hardware View", "Show the hardware I/O view", "View", { k ('3', ctrl) } },
            { 0x1404, "DAW Channels", "Show the DAW channels view", "View", { k ('4', ctrl) } },
            { 0x1405, "Toggle Fullscreen", "Toggle fullscreen mode", "View", { k (KeyPress::F11Key) } },
            { 0x1501, "About Okari Console", "Show application information", "Help", {} },
            { 0x1502, "Documentation", "Open documentation", "Help", { k (KeyPress::F1Key) } },
        };

        juce::Array<juce::CommandID> ids;
        target->getAllCommands (ids);
        ASSERT_EQ (ids.size(), 49);
        // Both counts are asserted before the loop, which indexes the two lists together and would
        // otherwise run past the shorter one.
        ASSERT_EQ ((size_t)ids.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            auto const& row = expected[i];
            EXPECT_EQ (ids[(int)i], row.id) << i;

            auto const described = info (row.id);
            EXPECT_EQ (described.shortName, row.name) << std::hex << row.id;
            EXPECT_EQ (described.description, row.description) << std::hex << row.id;
            EXPECT_EQ (described.categoryName, row.category) << std::hex << row.id;
            // Masks out the disabled bit, which depends on the state of the fixture. Any other
            // flag, such as a tick, fails.
            EXPECT_EQ (described.flags & ~juce::ApplicationCommandInfo::isDisabled, 0) << std::hex << row.id;
            EXPECT_EQ (describeKeys (described.defaultKeypresses), describeKeys (juce::Array<KeyPress> (row.keys.data(), (int)row.keys.size())))
                << std::hex << row.id;

            // The registered command answers to its keys.
            for (auto const& key : row.keys)
                EXPECT_EQ (commandManager.getKeyMappings()->findCommandForKeyPress (key), row.id) << std::hex << row.id;
        }

        // The numbers between Rename Mixer (0x1204) and Select Mixer 1 (0x1211) are a gap and must
        // stay unlisted.
        for (int id = 0x1205; id <= 0x1210; ++id)
            EXPECT_FALSE (ids.contains (id));

        // An id outside the table leaves the info as it was.
        juce::ApplicationCommandInfo untouched (0x1205);
        untouched.shortName = "unchanged";
        target->getCommandInfo (0x1205, untouched);
        EXPECT_EQ (untouched.shortName, "unchanged");
        // The chain of targets ends here, so a command this target declines is not passed on by
        // it.
        EXPECT_EQ (target->getNextCommandTarget(), nullptr);
    }

    TEST_F (CommandTableTest, EnabledStatesFollowTheBridgeSelectionClipboardAndHistory)
    {
        // Asks for the info on each call, so every check sees the state at that moment and not a
        // stored flag.
        auto enabled = [this] (int id)
        { return (info (id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; };
        int const needBridge[] = { 0x1001, 0x1002, 0x1003, 0x1004, 0x1201, 0x1203, 0x1301, 0x1302, 0x1303 };

        // Only the target's pointer is cleared. The bridge object still exists, so the selection
        // can be made now and is in place when the pointer returns.
        target->uiBridge = nullptr;
        bridge->getSelectionManager().selectRange (0, 0, 2, false);

        for (auto id : needBridge)
            EXPECT_FALSE (enabled (id)) << std::hex << id;

        // Three channels are selected, yet Copy is disabled and Delete keeps its singular text,
        // because the target cannot reach the selection without its bridge.
        EXPECT_FALSE (enabled (0x1104));
        EXPECT_FALSE (enabled (0x1105));
        EXPECT_EQ (info (0x1306).shortName, "Delete Channel");
        // Called directly, past the enabled check, the actions must decline by themselves. The
        // empty chooser list shows that they stopped before opening a dialog.
        EXPECT_FALSE (target->newSession());
        EXPECT_FALSE (target->openSession());
        EXPECT_FALSE (target->saveSession());
        EXPECT_EQ (chooser.launched.size(), 0u);

        // Nothing else changes here, so the same ids turning enabled below is due to the pointer
        // alone.
        target->uiBridge = bridge.get();

        for (auto id : needBridge)
            EXPECT_TRUE (enabled (id)) << std::hex << id;

        for (auto id : { 0x1005, 0x1006, 0x1007, 0x1107, 0x1202, 0x1204, 0x1211, 0x121A, 0x1304, 0x130E, 0x1405, 0x1502 })
            EXPECT_TRUE (enabled (id)) << std::hex << id;

        // Plural texts from two selected regular channels on.
        EXPECT_EQ (info (0x1306).shortName, "Delete 3 Channels");
        EXPECT_EQ (info (0x1306).description, "Delete the 3 selected channels");

        // Copy needs a selection, Paste a selection and a filled clipboard.
        EXPECT_TRUE (enabled (0x1104));
        EXPECT_FALSE (enabled (0x1105));
        // Copying fills the clipboard, the one condition Paste still lacked while the selection
        // stood.
        EXPECT_TRUE (invoke (0x1104));
        EXPECT_TRUE (enabled (0x1105));
        // The clipboard stays filled, so Paste being disabled again shows that it needs the
        // selection as well.
        bridge->getSelectionManager().clearSelection (0);
        EXPECT_FALSE (enabled (0x1104));
        EXPECT_FALSE (enabled (0x1105));
        EXPECT_EQ (info (0x1306).shortName, "Delete Channel");

        // Undo and Redo carry the transaction's name.
        EXPECT_EQ (info (0x1101).shortName, "Undo ");
        EXPECT_FALSE (enabled (0x1101));
        // With no history the command is disabled, and invoking it reports failure.
        EXPECT_FALSE (invoke (0x1101));
        // Toggling mute on one channel puts a named transaction into the history for the checks
        // that follow.
        bridge->getSelectionManager().selectOnly (0, 1, false);
        EXPECT_TRUE (invoke (0x1307));
        EXPECT_EQ (info (0x1101).shortName, "Undo Toggle Mute");
        EXPECT_TRUE (enabled (0x1101));
        // Undoing moves the transaction to the redo side, so its name now appears in the Redo
        // text.
        EXPECT_TRUE (invoke (0x1101));
        EXPECT_EQ (info (0x1102).shortName, "Redo Toggle Mute");
        EXPECT_TRUE (enabled (0x1102));

        // Cut and Select All are listed but never run.
        for (auto id : { 0x1103, 0x1106 })
        {
            EXPECT_FALSE (enabled (id));
            // Calls perform directly, since a disabled command would be stopped earlier by the
            // command manager.
            EXPECT_FALSE (target->perform (juce::ApplicationCommandTarget::InvocationInfo (id)));
        }

        EXPECT_FALSE (target->perform (juce::ApplicationCommandTarget::InvocationInfo (0x1205)));
    }

    TEST_F (CommandTableTest, StoredKeyMappingsStillApply)
    {
        auto* mappings = commandManager.getKeyMappings();
        auto const custom = juce::KeyPress ('k', juce::ModifierKeys::commandModifier, 0);
        // Removes the first key of Toggle Mute, its default M, before the custom one is added.
        // Both changes have to survive the store.
        mappings->removeKeyPress (0x1307, 0);
        mappings->addKeyPress (0x1307, custom);
        PreferencesManager::getInstance().storeKeyMappings (&commandManager);
        PreferencesManager::getInstance().save();
        // Stands between save and load, so the mapping applied below has to come back through the
        // load.
        PreferencesManager::getInstance().createDefaults();
        PreferencesManager::getInstance().load();

        // As the next start: a fresh manager with the defaults, then the stored differences.
        juce::ApplicationCommandManager fresh;
        fresh.registerAllCommandsForTarget (target.get());
        // Before the stored differences are applied, the fresh manager still has the default key.
        // This proves that the change afterwards comes from the stored mapping.
        EXPECT_EQ (fresh.getKeyMappings()->findCommandForKeyPress (juce::KeyPress ('m')), 0x1307);
        PreferencesManager::getInstance().applyKeyMappings (&fresh);
        EXPECT_EQ (fresh.getKeyMappings()->findCommandForKeyPress (custom), 0x1307);
        // An id of 0 means that no command has the key, so the removal was stored too and not just
        // the addition.
        EXPECT_EQ (fresh.getKeyMappings()->findCommandForKeyPress (juce::KeyPress ('m')), 0);
        // A key that was never changed keeps its default, since the mappings are applied as
        // differences.
        EXPECT_EQ (fresh.getKeyMappings()->findCommandForKeyPress (juce::KeyPress ('s')), 0x1308);
    }

    TEST_F (CommandTableTest, ShellCommandsReachTheApplication)
    {
        auto const file = sessionsFolder().getChildFile ("A.okr");
        file.replaceWithText ("x");
        // Gives the list an entry first, so that clearing it has a visible effect.
        application().recentFiles->add (file.getFullPathName());
        EXPECT_TRUE (invoke (0x1007));
        EXPECT_TRUE (application().recentFiles->getRecentFiles().isEmpty());

        EXPECT_TRUE (invoke (0x1006));
        // Quit reaches the application as one request, which the fixture counts while the test
        // goes on.
        EXPECT_EQ (app->quitRequests(), 1);

        EXPECT_TRUE (invoke (0x1502));
        // The opened address is recorded by the fixture's browser object. The count is asserted
        // first because the next line reads the first entry.
        ASSERT_EQ (browser.opened.size(), 1u);
        EXPECT_EQ (browser.opened[0].toString (false), "https://docs.okari.invalid/okari/docs/");

        // Without a main window the view and window commands decline.
        EXPECT_FALSE (invoke (0x1401));
        EXPECT_FALSE (invoke (0x1405));
    }
} // namespace

/*
 * Tests the context menu of a mixer strip in two halves: what the menu lists for a given selection
 * and session, and what happens when a chosen item's id comes back. Menus are built from contents
 * read at that moment, flattened into entries and compared as text. Results go to handleMenuResult
 * directly, without showing a menu, and are checked in the session tree and by counting undo
 * steps. Copy and paste travel through a command manager with a counting target. The last tests
 * cover results that arrive after the channel was deleted or moved.
 */
#include "commands/ChannelHandle.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "tests/ui/mixer/StripTestSupport.h"
#include "ui/mixer/ChannelStripMenu.h"
#include "ui/mixer/RenumberChannelsDialog.h"

#include <gtest/gtest.h>

namespace ChannelStripMenuTests
{
    using MixerTest::StripFixture;
    namespace IDs = Okari::IDs;

    // An entry's menu id is the palette base plus its index here, so Red is 100 and Blue is 101.
    std::vector<Okari::PaletteColour> palette()
    {
        return { { "Red", juce::Colour (0xffff0000) }, { "Blue", juce::Colour (0xff0000ff) } };
    }

    /** Registers the two channel-settings commands the way the application's table does, and counts them. */
    struct SettingsCommandTarget : juce::ApplicationCommandTarget
    {
        // Returning null ends the search for a target here, so both commands are handled by this
        // object.
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 0x1104, 0x1105 }); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo (id == 0x1104 ? "Copy Channel Settings" : "Paste Channel Settings", {}, "Edit", 0);
        }
        bool perform (const InvocationInfo& info) override
        {
            (info.commandID == 0x1104 ? copies : pastes)++;
            return true;
        }

        int copies = 0, pastes = 0;
    };

    struct MenuTest : StripFixture
    {
        // The base set-up runs first, and only then is the dispatcher given the command manager,
        // with this object's target already registered.
        void SetUp() override
        {
            StripFixture::SetUp();
            commands.registerAllCommandsForTarget (&target);
            commands.setFirstCommandTarget (&target);
            dispatcher->commandManager = &commands;
        }

        void TearDown() override
        {
            // The command manager is a member of this fixture and is destroyed before the base
            // class's members. Clearing the pointer first keeps the dispatcher from holding a
            // dangling one.
            dispatcher->commandManager = nullptr;
            StripFixture::TearDown();
        }

        // Reads the contents at the moment of the call, and the menu keeps them. Later changes to
        // the selection or session therefore need a new menu to show up. The strip may be null.
        std::unique_ptr<ChannelStripMenu> menuFor (size_t channel, ChannelStrip* onStrip = nullptr, size_t mixer = 0)
        {
            auto contents = ChannelStripMenu::readContents (*bridge, mixer, channel, palette());
            return std::make_unique<ChannelStripMenu> (*bridge, onStrip, mixer, channel, contents);
        }

        // Builds a new menu on each call, so two calls around a selection change can be compared.
        std::vector<OkariTest::MenuEntry> entries (size_t channel, size_t mixer = 0)
        {
            return OkariTest::walkMenu (ChannelStripMenu::build (menuFor (channel, nullptr, mixer)->getContents()));
        }

        juce::String nameOf (size_t channel, size_t mixer = 0) const { return channelNode (channel, mixer)[IDs::name].toString(); }
        size_t channelCount (size_t mixer = 0) const { return tree.getNumChannels (mixer); }

        // Declared before the command manager and so destroyed after it: the manager does not
        // outlive the target registered with it.
        SettingsCommandTarget target;
        juce::ApplicationCommandManager commands;
    };

    // Writes one line for each entry at the given depth: id, text, then "(off)" or "(ticked)".
    // Submenu headings carry id 0, as in "0 Move to Mixer", and entries inside submenus are
    // skipped at depth 0.
    juce::String describe (const std::vector<OkariTest::MenuEntry>& menu, int depth = 0)
    {
        juce::StringArray lines;

        for (const auto& e : menu)
            if (e.subMenuDepth == depth)
                lines.add (e.isSeparator ? juce::String ("---")
                                         : juce::String (e.itemID) + " " + e.text + (e.isEnabled ? "" : " (off)") + (e.isTicked ? " (ticked)" : ""));

        return lines.joinIntoString ("\n");
    }

    // Compares whole menus as text, so a missing, extra or reordered item fails the test as well
    // as a wrong label.
    TEST_F (MenuTest, RegularAndAuxMenusListTheirItems)
    {
        // Three regular channels are selected, which gives the text "Delete 3 Channels". Paste is
        // off because nothing has been copied from a menu yet.
        selection().selectOnly (0, 1, false);
        selection().addToSelection (0, 0, false);
        selection().addToSelection (0, 3, false);

        const auto regular = entries (1);
        EXPECT_EQ (describe (regular), "1 Rename Channel...\n10 Renumber Channels...\n---\n"
                                       "8 Copy Channel Settings\n9 Paste Channel Settings (off)\n---\n"
                                       "2 Channel Type: Mono\n3 Channel Type: Stereo (ticked)\n---\n"
                                       "4 Duplicate Channel\n0 Move to Mixer\n0 Duplicate to Mixer\n5 Delete 3 Channels\n---\n"
                                       "6 Reset to Default\n7 Clear Routing\n---\n0 Set Colour");

        const auto* move = OkariTest::findMenuEntry (regular, "Monitor");
        ASSERT_NE (move, nullptr);
        // The id carries the target mixer's index: 10000 + 1 for Monitor. Duplicating uses the
        // same scheme from 20000.
        EXPECT_EQ (move->itemID, 10001);
        EXPECT_EQ (move->path, juce::StringArray ({ "Move to Mixer" }));
        ASSERT_NE (OkariTest::findMenuEntry (regular, 20001), nullptr);

        const auto* red = OkariTest::findMenuEntry (regular, "Red");
        ASSERT_NE (red, nullptr);
        EXPECT_EQ (red->itemID, 100);
        EXPECT_EQ (red->colour, juce::Colour (0xffff0000));
        EXPECT_EQ (OkariTest::findMenuEntry (regular, "Blue")->itemID, 101);
        EXPECT_EQ (OkariTest::findMenuEntry (regular, "Custom Colour...")->itemID, 50);
        EXPECT_EQ (OkariTest::findMenuEntry (regular, "Clear Colour")->itemID, 51);

        // The aux strip, alone in its selection kind.
        selection().selectOnly (0, 2, true);
        // The aux menu leaves out renumbering, copy and paste, channel type, duplicating, moving
        // and routing. The kept items have the same ids as in the regular menu.
        EXPECT_EQ (describe (entries (2)), "1 Rename Aux Channel...\n---\n5 Delete Aux Channel\n---\n6 Reset to Default\n---\n0 Set Colour");

        // Nothing selected: copy and paste are off, the delete text is singular.
        selection().clearSelection (0);
        const auto single = entries (0);
        EXPECT_FALSE (OkariTest::findMenuEntry (single, 8)->isEnabled);
        EXPECT_EQ (OkariTest::findMenuEntry (single, 5)->text, "Delete Channel");
        EXPECT_TRUE (OkariTest::findMenuEntry (single, 2)->isTicked);
    }

    // The menu's own mixer is not offered as a destination, so the number of entries is one less
    // than the number of mixers.
    TEST_F (MenuTest, MixerSubmenusFollowTheOtherMixers)
    {
        // Two mixers here: one other. Then three: two others; then one alone: disabled and empty.
        ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::CreateMixerCommand> (tree, *session, undoManager, "")));
        auto three = entries (0);
        juce::StringArray listed;

        for (const auto& e : three)
            if (e.path == juce::StringArray ({ "Move to Mixer" }))
                listed.add (juce::String (e.itemID) + " " + e.text);

        // The mixer was created with an empty name. If it still has none, the menu shows its
        // one-based number, so index 2 reads "Mixer 3" with id 10002.
        const juce::String third (session->mixers[2]->name);
        juce::StringArray expected;
        expected.add ("10001 Monitor");
        expected.add ("10002 " + (third.isNotEmpty() ? third : juce::String ("Mixer 3")));
        EXPECT_EQ (listed, expected);

        // Filled by hand and not read from the bridge, which allows a state with a session but no
        // other mixers.
        ChannelStripMenu::Contents alone;
        alone.hasSession = true;
        const auto lonely = OkariTest::walkMenu (ChannelStripMenu::build (alone));
        EXPECT_FALSE (OkariTest::findMenuEntry (lonely, "Move to Mixer")->isEnabled);
        EXPECT_FALSE (OkariTest::findMenuEntry (lonely, "Duplicate to Mixer")->isEnabled);

        alone.hasSession = false; // no session: the submenus are left out
        EXPECT_EQ (OkariTest::findMenuEntry (OkariTest::walkMenu (ChannelStripMenu::build (alone)), "Move to Mixer"), nullptr);
    }

    // The order matters because each deletion shifts the indices above it. Going 3, 1, 0 keeps the
    // remaining ones valid, while starting at 0 would turn index 1 into Verb.
    TEST_F (MenuTest, DeletingThreeSelectedGivesThreeStepsHighestFirst)
    {
        selection().selectOnly (0, 0, false);
        selection().addToSelection (0, 1, false);
        selection().addToSelection (0, 3, false);
        const int before = undoSteps();

        // The menu belongs to channel 1, but that channel is part of the selection, so the whole
        // selection is deleted and Verb alone remains.
        menuFor (1)->handleMenuResult (ChannelStripMenu::deleteItem);

        ASSERT_EQ (channelCount(), 1u);
        EXPECT_EQ (nameOf (0), "Verb");
        EXPECT_EQ (undoSteps(), before + 3);
        EXPECT_EQ (undoManager.getUndoDescription(), "Delete Channel");
        EXPECT_TRUE (selection().getSelection (0, false).empty());
        EXPECT_TRUE (bridge->isSessionModified());

        // The last step deleted the lowest index: its undo brings back Vox alone.
        ASSERT_TRUE (undoManager.undo());
        // Undo runs backwards through the steps: first Vox, then Keys, then Bass, until all four
        // channels are in their old places.
        EXPECT_EQ (channelCount(), 2u);
        EXPECT_EQ (nameOf (0), "Vox");
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (channelCount(), 4u);
        EXPECT_EQ (nameOf (3), "Bass");
    }

    // The copy must carry the settings of its source, not just its name and type, and appear as a
    // single step.
    TEST_F (MenuTest, DuplicateAppendsACopyUndoneInOneStep)
    {
        auto keys = bridge->createChannelHandle (0, 1);
        // The gain gets its own transaction, so undoing the duplicate cannot take the gain of the
        // original back with it.
        undoManager.beginNewTransaction ("Gain");
        keys->setGain (-3.0f);
        const int before = undoSteps();

        menuFor (1)->handleMenuResult (ChannelStripMenu::duplicateItem);

        ASSERT_EQ (channelCount(), 5u);
        // The copy goes to the end, so with four channels before it has index 4.
        auto copy = bridge->createChannelHandle (0, 4);
        EXPECT_EQ (copy->getName(), "Keys Copy");
        EXPECT_TRUE (copy->isStereo());
        EXPECT_FALSE (copy->isAux());
        EXPECT_FLOAT_EQ (copy->getGainDb(), -3.0f);
        EXPECT_EQ (undoSteps(), before + 1);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (channelCount(), 4u);
        EXPECT_FLOAT_EQ (bridge->createChannelHandle (0, 1)->getGainDb(), -3.0f);
    }

    // One menu choice acts on several channels but must stay one undo step, however many it
    // touches.
    TEST_F (MenuTest, ColoursAndResetAreOneStepEach)
    {
        selection().selectOnly (0, 0, false);
        selection().addToSelection (0, 1, false);
        selection().addToSelection (0, 3, false);
        const int before = undoSteps();

        menuFor (0)->handleMenuResult (ChannelStripMenu::paletteBase + 1);
        // The colour reaches the three selected channels as an ARGB hex string. Verb at index 2 is
        // not selected and keeps its empty value.
        for (size_t c : { 0u, 1u, 3u })
            EXPECT_EQ (channelNode (c)[IDs::channelColour].toString(), "ff0000ff");
        EXPECT_EQ (channelNode (2)[IDs::channelColour].toString(), "");
        EXPECT_EQ (undoSteps(), before + 1);
        EXPECT_TRUE (bridge->isSessionModified());

        // An id past the palette kept with the menu does nothing.
        menuFor (0)->handleMenuResult (ChannelStripMenu::paletteBase + 2);
        // The palette has two entries, so base + 2 lies one past the end and must change nothing,
        // not even the step count.
        EXPECT_EQ (undoSteps(), before + 1);

        menuFor (0)->handleMenuResult (ChannelStripMenu::clearColourItem);
        EXPECT_EQ (channelNode (3)[IDs::channelColour].toString(), "");
        EXPECT_EQ (undoSteps(), before + 2);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (channelNode (3)[IDs::channelColour].toString(), "ff0000ff");

        auto vox = bridge->createChannelHandle (0, 0);
        // Both edits share one transaction, so the reset that follows has more than one value to
        // restore and is still counted as one step.
        undoManager.beginNewTransaction ("Edits");
        vox->setGain (-12.0f);
        vox->setMute (true);
        const int beforeReset = undoSteps();
        menuFor (0)->handleMenuResult (ChannelStripMenu::resetItem);
        EXPECT_FLOAT_EQ (vox->getGainDb(), 0.0f);
        EXPECT_FALSE (vox->isMuted());
        EXPECT_EQ (undoSteps(), beforeReset + 1);
    }

    // The rename leaves an open transaction behind. Clearing the routes must begin a new one, or
    // the undo at the end would also take back the name "Lead".
    TEST_F (MenuTest, ClearRoutingIsAStepOfItsOwn)
    {
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_0", "chV"));
        auto vox = bridge->createChannelHandle (0, 0);
        undoManager.beginNewTransaction ("Rename");
        vox->setName ("Lead");
        const int before = undoSteps();

        auto& shown = strip (0);
        menuFor (0, &shown)->handleMenuResult (ChannelStripMenu::clearRoutingItem);
        EXPECT_TRUE (treeRoutes().empty());
        EXPECT_EQ (undoSteps(), before + 1);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (treeRoutes().size(), 1u);
        EXPECT_EQ (nameOf (0), "Lead");
    }

    // The menu remembers its own copy action. Paste needs both that and a selection, so each
    // condition is tested with the other one met.
    TEST_F (MenuTest, PasteIsEnabledOnlyAfterTheMenusCopy)
    {
        selection().selectOnly (0, 0, false);
        EXPECT_FALSE (OkariTest::findMenuEntry (entries (0), 9)->isEnabled);

        // The copy command reached another way does not count.
        commands.invokeDirectly (0x1104, false);
        EXPECT_FALSE (OkariTest::findMenuEntry (entries (0), 9)->isEnabled);

        menuFor (0)->handleMenuResult (ChannelStripMenu::copySettingsItem);
        // One call came directly and one through the menu. Both reach the command, but only the
        // second one enables paste.
        EXPECT_EQ (target.copies, 2);
        EXPECT_TRUE (OkariTest::findMenuEntry (entries (0), 9)->isEnabled);

        menuFor (0)->handleMenuResult (ChannelStripMenu::pasteSettingsItem);
        EXPECT_EQ (target.pastes, 1);

        selection().clearSelection (0); // N = 0: still off
        EXPECT_FALSE (OkariTest::findMenuEntry (entries (0), 9)->isEnabled);
    }

    // With fewer than two channels selected, the dialog renumbers every regular channel; with two
    // or more, just those. The aux channel is skipped and uses up no number, so Bass becomes "Ch
    // 03" in the first case.
    TEST_F (MenuTest, RenumberNamesEveryRegularChannelOrOnlyTheSelected)
    {
        struct Case
        {
            std::vector<size_t> selected;
            std::vector<const char*> names; // channels 0..3 afterwards
        };

        const Case cases[] = {
            { { 1 }, { "Ch 01", "Ch 02", "Verb", "Ch 03" } },
            { { 1, 3 }, { "Vox", "Ch 01", "Verb", "Ch 02" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.selected.size());
            // The fixture is shared by both cases, so the selection left by the first one has to
            // go before the next is set up.
            selection().clearSelection (0);
            for (auto index : c.selected)
                selection().addToSelection (0, index, false);

            const int before = undoSteps();
            auto menu = menuFor (1);
            menu->handleMenuResult (ChannelStripMenu::renumberItem);

            // The dialog is not handed back to the caller, so it is looked for among the desktop's
            // windows by its title while messages run.
            juce::Component::SafePointer<juce::DialogWindow> window;
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               {
                                               for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                                                   if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                                                       if (w->getName() == "Renumber Channels")
                                                           window = w;
                                               return window != nullptr; }));

            auto* dialog = dynamic_cast<Okari::RenumberChannelsDialog*> (window->getContentComponent());
            ASSERT_NE (dialog, nullptr);
            // The count follows the same rule: one selected channel is read as all 3 regular ones,
            // two as 2.
            EXPECT_EQ (dialog->titleLabel.getText(), "Rename " + juce::String (c.selected.size() < 2 ? 3 : (int)c.selected.size()) + " channel(s) sequentially.");
            // A padding of 2 digits turns 1 into "01". The text is set without notification, so
            // the dialog has to read the field when it applies.
            dialog->padEditor.setText ("2", false);
            dialog->applyAndClose();
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return window == nullptr; }));

            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ (nameOf (i), c.names[i]) << i;

            // All the new names form one step. Undoing it also restores the original names for the
            // next case.
            EXPECT_EQ (undoSteps(), before + 1);
            EXPECT_EQ (undoManager.getUndoDescription(), "Renumber Channels");
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (nameOf (0), "Vox");
            EXPECT_EQ (nameOf (3), "Bass");
        }
    }

    // Covers a menu that is still open while the session changes beneath it, first by deletion and
    // then by a move.
    TEST_F (MenuTest, ResultsForADeletedChannelOrStripAreDropped)
    {
        auto& shown = strip (3);
        // Both menus are made while their channels still exist, so each one has taken note of its
        // channel before the changes begin.
        auto menu = menuFor (3, &shown);
        auto colourMenu = menuFor (1);

        // Bass goes (as an undo of its creation would), then its results arrive.
        undoManager.beginNewTransaction ("Delete Channel");
        ASSERT_TRUE (dispatcher->execute (Okari::makeDeleteChannelCommand (tree, *session, undoManager, 0, 3)));
        // Destroys the strip the menu was given. The reference above must not be used from here
        // on, and the menu has to notice that its strip is gone.
        strips.clear(); // the rebuild deletes the strip
        const int before = undoSteps();

        // Mixes items that change the channel, such as reset and delete, with renaming, which
        // involves the strip. None may leave an undo step or change another channel that moved
        // into the place.
        for (int id : { (int)ChannelStripMenu::resetItem, (int)ChannelStripMenu::renameItem, (int)ChannelStripMenu::paletteBase,
                        (int)ChannelStripMenu::deleteItem, (int)ChannelStripMenu::clearRoutingItem, (int)ChannelStripMenu::duplicateItem })
            menu->handleMenuResult (id);

        EXPECT_EQ (undoSteps(), before);
        EXPECT_EQ (channelCount(), 3u);

        // Channels moved under a result: it still lands on its own channel, found by id.
        ASSERT_TRUE (undoManager.undo());
        undoManager.beginNewTransaction ("Move");
        ASSERT_TRUE (tree.moveChannel (0, 1, 3));
        // This menu was opened for index 1. Keys has moved to index 3 and gets the colour there,
        // while Verb, now at index 1, stays without one.
        colourMenu->applyColourToSelection (juce::Colour (0xff00ff00));
        EXPECT_EQ (channelNode (3)[IDs::name].toString(), "Keys");
        EXPECT_EQ (channelNode (3)[IDs::channelColour].toString(), "ff00ff00");
        EXPECT_EQ (channelNode (1)[IDs::channelColour].toString(), "");
    }
} // namespace ChannelStripMenuTests

/*
 * Drives the mixer list and its add buttons in a live window and checks that each edit reaches
 * every place that must agree: the session tree, the bridge's active index, the panel's selection,
 * the undo history and the engine's session. Edits come in as clicks through the peer, as results
 * of a row's context menu or as menu commands. Each test first asks for a session with a known
 * number of mixers and a clean history, so the undo text and modified flag it reads afterwards
 * belong to its own edit.
 */
#include "app/window/WindowFixture.h"
#include "ui/common/LayoutConstants.h"

namespace MixerListEditTests
{
    using namespace OkariTest;

    class MixerListEditTest : public WindowFixture
    {
    protected:
        // An assert in the base SetUp ends just that function, so the failure has to be checked
        // here before the device is opened, which needs the window. With the device running, the
        // overlay no longer catches the clicks meant for the panel.
        void SetUp() override
        {
            WindowFixture::SetUp();

            if (! HasFatalFailure())
                startDevice();
        }

        MixerListPanel& panel() { return main().getMixerListPanel(); }
        MixerListPanel::MixerList& list() { return panel().getMixerList(); }

        /** A fresh session with n mixers, the first active and nothing to undo. */
        void startWithMixers (size_t n)
        {
            // Starting from a new session drops whatever an earlier case in the same test left
            // behind, which matters where one test calls this in a loop. Mixers are added but not
            // removed, so n must be at least the number a new session has.
            commands().closeToNewSession();

            // The assert leaves the function when a mixer cannot be created; without it the loop
            // would run for ever.
            while (tree.getNumMixers() < n)
                ASSERT_TRUE (commands().createMixer());

            // The reset comes after the mixers are made, since making them selects, records undo
            // steps and marks the session. The modified flag is cleared last, so nothing done here
            // leaves it set.
            bridge->setActiveMixerIndex (0);
            undoManager.clearUndoHistory();
            bridge->clearSessionModified();
        }

        juce::String mixerName (size_t index) { return tree.getMixerTree (index).getProperty (IDs::name).toString(); }

        juce::StringArray mixerNames()
        {
            juce::StringArray names;

            for (size_t i = 0; i < tree.getNumMixers(); ++i)
                names.add (mixerName (i));

            return names;
        }

        /** Chooses an item of a row's context menu, as the list does when the menu returns. */
        void chooseFromRowMenu (int row, int item)
        {
            // The list's handler names a mixer by its unique id, not by its row, so the row is
            // translated first. The row must exist.
            auto const id = tree.getMixerTree ((size_t)row).getProperty (IDs::uniqueId).toString();
            list().handleMenuResult (id, item);
        }

        void clickButton (juce::Button& button) { clickThroughPeer (button, button.getLocalBounds().getCentre().toFloat()); }

        // A counter of the engine's runtime states. A test compares it before and after an edit to
        // see that the engine received a new state.
        std::uint64_t generation() { return engine.getRuntimeStateManager().getGeneration(); }
    };

    TEST_F (MixerListEditTest, AddMixerNamesItAfterTheCountAndSelectsIt)
    {
        startWithMixers (3);
        auto const before = generation();

        clickButton (panel().getAddMixerButton());

        ASSERT_EQ (tree.getNumMixers(), 4u);
        // The number is the mixer count after adding: three exist, so the new one is "Mix 4".
        EXPECT_EQ (mixerName (3), "Mix 4");
        EXPECT_EQ (bridge->getActiveMixerIndex(), 3u);
        EXPECT_EQ (panel().getSelectedIndex(), 3u);
        EXPECT_EQ (list().getSelectedIndex(), 3);
        EXPECT_TRUE (bridge->isSessionModified());
        EXPECT_EQ (undoManager.getUndoDescription(), "Create Mixer");
        EXPECT_GT (generation(), before); // the engine runs the new mixer
        EXPECT_EQ (engine.getSession()->mixers.size(), 4u);

        // One Undo takes the whole gesture back.
        EXPECT_TRUE (invoke (0x1101));
        EXPECT_EQ (tree.getNumMixers(), 3u);
    }

    // Channel names count every channel of the mixer whatever its type, so a stereo channel added
    // to five others is "Stereo 6" and not "Stereo 1". The second mixer is made active so that an
    // edit that always went to the first one would be noticed.
    TEST_F (MixerListEditTest, AddChannelButtonsAppendToTheActiveMixer)
    {
        startWithMixers (2);
        bridge->setActiveMixerIndex (1);
        auto const otherMixer = channelNames (0);
        // The loop below must click at least once, which it does only if the mixer starts with
        // fewer than five channels.
        ASSERT_LT (tree.getNumChannels (1), 5u);

        // The guard limits the loop to five clicks, so a button that adds nothing ends in the
        // assert below instead of an endless loop.
        for (int guard = 0; guard < 5 && tree.getNumChannels (1) < 5; ++guard)
        {
            // The name is worked out before the click changes the count: with four channels
            // present the next is "Ch 5".
            auto const expected = "Ch " + juce::String (tree.getNumChannels (1) + 1);
            clickButton (panel().getAddMonoButton());
            EXPECT_EQ (channelName (1, tree.getNumChannels (1) - 1), expected);
        }

        ASSERT_EQ (tree.getNumChannels (1), 5u);
        clickButton (panel().getAddStereoButton());
        ASSERT_EQ (tree.getNumChannels (1), 6u);
        // This is a handle to the channel's node in the tree, not a copy, so it can still be read
        // after later channels have come and gone.
        auto const added = tree.getChannelTree (1, 5);
        EXPECT_EQ (added.getProperty (IDs::name).toString(), "Stereo 6");

        // The Mixer menu's New Mono / New Stereo Channel name the next ones the same way.
        ASSERT_TRUE (invoke (0x1301));
        ASSERT_TRUE (invoke (0x1302));
        ASSERT_EQ (tree.getNumChannels (1), 8u);
        EXPECT_EQ (channelName (1, 6), "Ch 7");
        EXPECT_EQ (channelName (1, 7), "Stereo 8");
        // These two steps take back the two channels made by the menu commands. The undo text
        // checked below is then that of the stereo button's click.
        undoManager.undo();
        undoManager.undo();
        EXPECT_EQ (added.getProperty (IDs::channelType).toString(), "stereo");
        EXPECT_EQ (added.getProperty (IDs::channelKind).toString(), "regular");
        EXPECT_EQ (channelNames (0), otherMixer);      // the other mixer untouched
        EXPECT_EQ (bridge->getActiveMixerIndex(), 1u); // no change of selection
        EXPECT_EQ (undoManager.getUndoDescription(), "Create Channel");
        EXPECT_TRUE (bridge->isSessionModified());
    }

    // Deleting a mixer below the active one moves the active index down by one, so the same mixer
    // stays active; otherwise the index stays, or falls back to the last mixer when it would lie
    // past the end. With three mixers and index 2 active, deleting index 2 leaves two, so the
    // result is 1.
    TEST_F (MixerListEditTest, DeletingKeepsTheActiveMixerInRange)
    {
        struct Case
        {
            size_t mixers, active;
            int deleted;
            size_t expectedActive;
        };

        Case const cases[] = {
            { 2, 1, 0, 0 }, // 1 is no longer below the count 1
            { 2, 1, 1, 0 },
            { 3, 1, 0, 0 }, // a mixer below the active one went
            { 3, 0, 2, 0 }, // one above it: unchanged
            { 3, 2, 2, 1 }, // the active (last) one went
            { 3, 1, 2, 1 },
        };

        for (auto const& k : cases)
        {
            SCOPED_TRACE (juce::String (k.mixers) + " mixers, active " + juce::String (k.active) + ", delete "
                          + juce::String (k.deleted));
            startWithMixers (k.mixers);
            auto names = mixerNames();
            names.remove (k.deleted);
            // This has to follow startWithMixers, which makes the first mixer active.
            bridge->setActiveMixerIndex (k.active);

            chooseFromRowMenu (k.deleted, MixerListPanel::MixerList::deleteItemId);

            EXPECT_EQ (mixerNames(), names);
            EXPECT_EQ (bridge->getActiveMixerIndex(), k.expectedActive);
            EXPECT_EQ (panel().getSelectedIndex(), k.expectedActive);
            // The index is kept in the session tree as well as in the bridge, and the two must not
            // drift apart.
            EXPECT_EQ ((int)tree.root.getProperty (IDs::activeMixerIndex), (int)k.expectedActive);
            EXPECT_EQ (engine.getSession()->mixers.size(), k.mixers - 1);
            EXPECT_EQ (undoManager.getUndoDescription(), "Delete Mixer");
            EXPECT_TRUE (bridge->isSessionModified());
        }
    }

    // A refused deletion must leave no trace in the session: no undo step, no modified flag, and
    // the same active mixer.
    TEST_F (MixerListEditTest, TheOnlyMixerCannotBeDeleted)
    {
        startWithMixers (1);
        auto const names = mixerNames();

        chooseFromRowMenu (0, MixerListPanel::MixerList::deleteItemId);

        EXPECT_EQ (mixerNames(), names);
        EXPECT_EQ (notifications(), juce::StringArray ("2 Cannot delete mixer|At least one mixer must remain in the session."));
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_FALSE (bridge->isSessionModified());
        EXPECT_EQ (bridge->getActiveMixerIndex(), 0u);

        // The refusal is written to the history but asks for no toast and offers no action.
        auto const history = Okari::NotificationManager::getInstance().getHistory();
        ASSERT_FALSE (history.empty());
        EXPECT_FALSE (history.back().showToast);
        EXPECT_TRUE (history.back().actionLabel.isEmpty());
    }

    // A copy goes to the end of the list, not next to its source: copying row 0 of two mixers
    // gives row 2, which becomes the active one.
    TEST_F (MixerListEditTest, DuplicateSelectsTheCopyAndAFailedCommandChangesNothing)
    {
        startWithMixers (2);
        chooseFromRowMenu (0, MixerListPanel::MixerList::duplicateItemId);

        ASSERT_EQ (tree.getNumMixers(), 3u);
        EXPECT_EQ (mixerName (2), mixerName (0) + " (Copy)");
        EXPECT_EQ (bridge->getActiveMixerIndex(), 2u);
        EXPECT_EQ (panel().getSelectedIndex(), 2u);
        EXPECT_EQ (undoManager.getUndoDescription(), "Duplicate Mixer");
        EXPECT_TRUE (bridge->isSessionModified());

        // A row the session does not have: the command fails, nothing follows it.
        bridge->clearSessionModified();
        // Index 1 is neither the first mixer nor the copy at index 2, so a selection changed by a
        // failed command would be seen.
        bridge->setActiveMixerIndex (1);
        // The callbacks are called directly because the context menu helper needs a row that
        // exists to find its id.
        list().onDuplicateRequested (9);
        list().onDeleteRequested (9);
        EXPECT_EQ (tree.getNumMixers(), 3u);
        EXPECT_EQ (bridge->getActiveMixerIndex(), 1u);
        EXPECT_FALSE (bridge->isSessionModified());
    }

    TEST_F (MixerListEditTest, RenameIsOneUndoStepOfItsOwn)
    {
        startWithMixers (1);
        auto const oldName = mixerName (0);
        clickButton (panel().getAddMixerButton()); // an edit just before, still the latest transaction
        ASSERT_EQ (tree.getNumMixers(), 2u);
        // The flag is cleared after the added mixer, so it can be set again just by the rename.
        bridge->clearSessionModified();

        list().startRename (0);
        ASSERT_EQ (list().getEditingRow(), 0);
        list().commitRename ("Front of House");
        EXPECT_EQ (mixerName (0), "Front of House");
        EXPECT_TRUE (bridge->isSessionModified()); // a rename is an unsaved change too
        EXPECT_EQ (undoManager.getUndoDescription(), "Rename Mixer");

        // If the rename had joined the transaction before it, this single undo would also remove
        // the added mixer and leave one.
        EXPECT_TRUE (invoke (0x1101));
        EXPECT_EQ (mixerName (0), oldName);
        EXPECT_EQ (tree.getNumMixers(), 2u); // the mixer added before stays
    }

    TEST_F (MixerListEditTest, SelectingARowAndTheBridgeRequestsReachTheList)
    {
        startWithMixers (3);

        // A press on a row through the window makes that mixer active.
        auto& rows = list();
        // A height of 2.5 rows is the middle of the third row, whose index is 2.
        auto const rowHeight = LayoutConstants::getInstance().mixerList.itemHeight;
        // The pointer moves there with no button held, then presses and releases at the same spot.
        send (inWindow (rows, { 20.0f, (float)rowHeight * 2.5f }), {});
        send (inWindow (rows, { 20.0f, (float)rowHeight * 2.5f }), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send (inWindow (rows, { 20.0f, (float)rowHeight * 2.5f }), {});
        EXPECT_EQ (bridge->getActiveMixerIndex(), 2u);
        EXPECT_EQ (panel().getSelectedIndex(), 2u);

        // The active mixer changed elsewhere: the list follows.
        bridge->setActiveMixerIndex (1);
        EXPECT_EQ (panel().getSelectedIndex(), 1u);

        // "Rename Mixer..." opens the list's editor on the active mixer's row.
        EXPECT_TRUE (invoke (0x1204));
        EXPECT_EQ (panel().getSelectedIndex(), 1u);
        EXPECT_EQ (list().getEditingRow(), 1);

        // The list's own "Rename..." item renames the selected row.
        list().cancelRename();
        // The editor opened by the menu command was cancelled first, so an editing row of 1 here
        // can only come from this item.
        chooseFromRowMenu (1, MixerListPanel::MixerList::renameItemId);
        EXPECT_EQ (list().getEditingRow(), 1);
        list().cancelRename();
    }
} // namespace MixerListEditTests

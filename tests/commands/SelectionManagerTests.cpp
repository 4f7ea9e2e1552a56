/*
 * Exercises the strip selection, which keeps for each mixer a set of regular channels, a set of
 * aux channels and an anchor for each kind. Clicks and direct calls change these sets, and the
 * listeners are then told the mixer index. The bool passed along picks the kind, true for aux, and
 * selecting in one kind empties the other. The last tests cover what happens when channels are
 * removed, when a mixer has no stored entry, and when a listener calls back into the manager.
 */
#include "commands/SelectionManager.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

using Okari::SelectionManager;

namespace
{
    // Plain int copies of the modifier flags, so they can be combined with | and passed to
    // handleClick as they are.
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

    using Indices = std::set<size_t>;

    // Keeps the mixer index of every notification in order, so tests can check both how often and
    // for which mixer it was called.
    struct RecordingListener : SelectionManager::Listener
    {
        void selectionChanged (size_t mixerIndex) override { calls.push_back (mixerIndex); }
        std::vector<size_t> calls;
    };
} // namespace

TEST (SelectionManagerTest, ClickRulesFollowModifiersAndKeepTheShiftAnchor)
{
    SelectionManager selection;

    selection.handleClick (0, 2, 0, false);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 2 }));
    EXPECT_EQ (selection.getAnchor (0, false), 2u);

    // Shift selects from the anchor to the clicked strip and leaves the anchor at 2. That is why
    // the next shift-click, on 0, gives 0 to 2 and drops 3 to 5.
    selection.handleClick (0, 5, shift, false);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 2, 3, 4, 5 }));
    selection.handleClick (0, 0, shift, false);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 0, 1, 2 }));
    EXPECT_EQ (selection.getAnchor (0, false), 2u);

    // Ctrl+Shift adds the range to what is held.
    selection.handleClick (0, 7, 0, false);
    selection.handleClick (0, 9, shift | ctrl, false);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 7, 8, 9 }));
    // Ctrl adds strip 3 and moves the anchor from 7 to 3, so the Ctrl+Shift click on 1 adds 1 to 3
    // and keeps 7 to 9.
    selection.handleClick (0, 3, ctrl, false);
    selection.handleClick (0, 1, shift | ctrl, false);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 1, 2, 3, 7, 8, 9 }));

    // Ctrl alone on a selected strip deselects it and still moves the anchor there.
    selection.handleClick (0, 8, ctrl, false);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 1, 2, 3, 7, 9 }));
    EXPECT_EQ (selection.getAnchor (0, false), 8u);
    selection.handleClick (0, 8, ctrl, false);
    EXPECT_TRUE (selection.isSelected (0, 8, false));
}

TEST (SelectionManagerTest, ShiftClickOnAnUntouchedMixerStartsAtChannelZero)
{
    SelectionManager selection;
    selection.handleClick (3, 4, shift, false);

    EXPECT_EQ (selection.getSelection (3, false), (Indices{ 0, 1, 2, 3, 4 }));
    // The shift-click does not store the clicked strip 4 as the anchor, so a further shift-click
    // would start from 0 again.
    EXPECT_EQ (selection.getAnchor (3, false), 0u);
}

TEST (SelectionManagerTest, RegularAndAuxSelectionsExcludeEachOther)
{
    SelectionManager selection;
    selection.selectRange (0, 0, 2, false);
    // Adding an aux strip empties the regular set 0 to 2 and puts the aux anchor at 6.
    selection.addToSelection (0, 6, true);

    EXPECT_TRUE (selection.getSelection (0, false).empty());
    EXPECT_EQ (selection.getSelection (0, true), (Indices{ 6 }));
    // getNumSelected counts regular channels only, while hasSelection and getSelectedChannels look
    // at both kinds.
    EXPECT_EQ (selection.getNumSelected (0), 0u);
    EXPECT_TRUE (selection.hasSelection (0));
    EXPECT_EQ (selection.getSelectedChannels (0), (Indices{ 6 }));

    // This sets the regular anchor to 1, and adding the range 3 to 4 later does not move it.
    selection.toggleSelected (0, 1, false);
    EXPECT_TRUE (selection.getSelection (0, true).empty());
    EXPECT_EQ (selection.getSelectedChannels (0), (Indices{ 1 }));
    EXPECT_EQ (selection.getNumSelected (0), 1u);

    // Clearing one kind leaves the other and both anchors alone.
    selection.addRangeToSelection (0, 3, 4, false);
    // The aux set is already empty here, so this shows that the regular set 1, 3, 4 survives.
    selection.clearSelectionOfKind (0, true);
    EXPECT_EQ (selection.getSelection (0, false), (Indices{ 1, 3, 4 }));
    selection.clearSelectionOfKind (0, false);
    EXPECT_FALSE (selection.hasSelection (0));
    EXPECT_EQ (selection.getAnchor (0, false), 1u);
    EXPECT_EQ (selection.getAnchor (0, true), 6u);

    // Mixers are independent.
    selection.selectOnly (1, 0, true);
    // A regular selection on mixer 2 must not empty the aux selection on mixer 1, as it would
    // within one mixer.
    selection.selectOnly (2, 0, false);
    EXPECT_EQ (selection.getSelection (1, true), (Indices{ 0 }));
}

TEST (SelectionManagerTest, RenumberingClosesTheGapsOfRemovedChannels)
{
    struct Case
    {
        Indices selected;
        size_t anchor;
        Indices removed;
        Indices expected;
        size_t expectedAnchor;
    };

    // Each index drops by the number of removed indexes below it, and a removed one leaves the
    // set. In the first case 4 has 1 and 3 below it and becomes 2. The anchor is shifted the same
    // way but is kept even if its own channel goes: in the third case 2 is removed, and with only
    // 0 below it the anchor becomes 1.
    const Case cases[] = {
        { { 0, 2, 4, 5 }, 4, { 1, 3 }, { 0, 1, 2, 3 }, 2 },
        { { 3 }, 3, { 3 }, {}, 3 }, // a removed anchor names its successor
        { { 1, 2 }, 2, { 0, 2 }, { 0 }, 1 },
        { { 0, 1 }, 1, { 5 }, { 0, 1 }, 1 },
    };

    for (const auto& c : cases)
    {
        SelectionManager selection;

        for (const auto index : c.selected)
            selection.addToSelection (0, index, false);

        // Adding the indexes leaves the anchor at the last one added, 5 in the first case. Two
        // toggles move it to the wanted strip; the first deselects it and the second selects it
        // again.
        selection.toggleSelected (0, c.anchor, false); // move the anchor without changing the set
        selection.toggleSelected (0, c.anchor, false);
        selection.removeIndicesAndRenumber (0, c.removed);

        EXPECT_EQ (selection.getSelection (0, false), c.expected);
        EXPECT_EQ (selection.getAnchor (0, false), c.expectedAnchor);
    }
}

TEST (SelectionManagerTest, RenumberingLeavesTheAuxKindAlone)
{
    SelectionManager selection;
    selection.selectRange (0, 4, 6, true);
    // Removed indexes refer to regular channels, so the aux set keeps 5 although 5 is in the list.
    selection.removeIndicesAndRenumber (0, { 0, 5 });

    EXPECT_EQ (selection.getSelection (0, true), (Indices{ 4, 5, 6 }));
    // The anchor is still 0 because selectRange does not set it, unlike addToSelection.
    EXPECT_EQ (selection.getAnchor (0, true), 0u);
}

TEST (SelectionManagerTest, ReadingAndClearingCreateNoEntryAndOnlyRenumberingStaysQuiet)
{
    SelectionManager selection;
    RecordingListener listener;
    selection.addListener (&listener);

    EXPECT_FALSE (selection.hasSelection (4));
    EXPECT_FALSE (selection.isSelected (4, 0, false));
    EXPECT_TRUE (selection.getSelectedChannels (4).empty());
    EXPECT_EQ (selection.getAnchor (4, true), 0u);

    selection.removeIndicesAndRenumber (4, { 0 });
    EXPECT_TRUE (listener.calls.empty());

    selection.clearSelection (4);
    selection.clearSelectionOfKind (4, true);
    // Both clear calls notify even though there was nothing to clear, whereas renumbering a mixer
    // without an entry does not.
    EXPECT_EQ (listener.calls, (std::vector<size_t>{ 4, 4 }));

    // Still no entry: a shift-click starts from 0, not from some stored anchor.
    selection.handleClick (4, 1, shift, false);
    EXPECT_EQ (selection.getSelection (4, false), (Indices{ 0, 1 }));
    selection.removeIndicesAndRenumber (4, { 7 });
    // The click is the third call. Renumbering is the fourth: the mixer now has an entry, so it
    // notifies although removing 7 shifts nothing.
    EXPECT_EQ (listener.calls.size(), 4u);
}

TEST (SelectionManagerTest, ListenersAreHeldOnceAndCalledOutsideTheLock)
{
    SelectionManager selection;
    RecordingListener counted;

    selection.addListener (&counted);
    selection.addListener (&counted);
    // Removing a null listener must have no effect on the one registered.
    selection.removeListener (nullptr);
    selection.selectOnly (1, 0, false);
    EXPECT_EQ (counted.calls, (std::vector<size_t>{ 1 }));

    // A listener that reads the selection, adds a listener and removes itself
    // while being called: reentrancy would deadlock if the mutex were held.
    struct ReentrantListener : SelectionManager::Listener
    {
        SelectionManager* owner = nullptr;
        RecordingListener* late = nullptr;
        std::set<size_t> seen;

        void selectionChanged (size_t mixerIndex) override
        {
            seen = owner->getSelection (mixerIndex, false);
            owner->addListener (late);
            // Leaves the list in the middle of a notification, so the manager must not be walking
            // the live list while it calls out.
            owner->removeListener (this);
        }
    };

    RecordingListener late;
    ReentrantListener reentrant;
    reentrant.owner = &selection;
    reentrant.late = &late;
    selection.addListener (&reentrant);

    selection.selectOnly (2, 3, false);
    EXPECT_EQ (reentrant.seen, (Indices{ 3 }));
    EXPECT_TRUE (late.calls.empty()); // added during the notification: not seen by it

    selection.selectOnly (2, 4, false);
    EXPECT_EQ (late.calls, (std::vector<size_t>{ 2 }));
    // Still 3 and not 4, because the listener removed itself during the first call.
    EXPECT_EQ (reentrant.seen, (Indices{ 3 }));
    EXPECT_EQ (counted.calls, (std::vector<size_t>{ 1, 2, 2 }));
}

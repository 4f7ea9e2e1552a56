/*
 * Drives the routing matrix view without a window: it clicks cells through their callbacks, edits
 * the tree and session behind it, and compares the grid, the routes and the number of rebuilds
 * with what is expected. Edits take effect in the tree at once, but the view refreshes through a
 * posted message, so a test drains the messages before it reads cell states or rebuild counts.
 * Toggles and direct calls such as setMixerIndex() are checked without that wait. The tests share
 * a two-mixer session in which A feeds B, which makes B's bus into A the standing example of a
 * loop.
 */
#include "RoutingTestSupport.h"

#include <set>

#include "commands/DeleteMixerCommand.h"
#include "commands/RenameChannelCommand.h"
#include "commands/SetChannelGainCommand.h"

namespace RoutingMatrixViewTests
{
    using namespace RoutingTest;

    /** Two mixers; A holds a stereo channel and a mono one, B one mono
        channel; A's bus feeds B's channel, and a DAW return feeds A's
        stereo channel on the left. */
    Okari::SessionConfig twoMixerSession()
    {
        auto session = makeSession (2, 2);
        // The order matters to the tests: A is mixer 0 and B mixer 1, and within A the stereo
        // channel is 0 and the mono one 1, so getChannelTree (0, 1) is a_mono.
        session.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("a_st", "Keys", true), makeChannel ("a_mono", "Kick", false) }));
        session.mixers.push_back (makeMixer ("mx_b", "B", { makeChannel ("b_mono", "Return", false) }));
        // Routes keep the order they are added in. Expected route lists therefore begin with
        // mx_a.0 -> b_mono.0, followed by the DAW return's route.
        session.routing.addConnection (OkariTest::makeRoute (Okari::MixerMainBus, "mx_a", 0, Okari::MixerChannel, "b_mono", 0));
        session.routing.addConnection (OkariTest::makeRoute (Okari::DawReturn, "ipc_out_0", 0, Okari::MixerChannel, "a_st", 0));
        return session;
    }

    struct RoutingMatrixViewFixture : RoutingFixture
    {
        void SetUp() override
        {
            start (twoMixerSession());
            makeView();
            // Starts the tests with an empty history, so undoSteps() counts just the steps a test
            // makes and canUndo() stays false until something is recorded.
            undoManager.clearUndoHistory();
        }

        /** Clicks a cell as its left-button release does, then lets the
            posted rebuild run. */
        void click (const juce::String& sourceKey, const juce::String& destinationKey)
        {
            auto* cell = cellOf (sourceKey, destinationKey);
            // A failed ASSERT leaves only this helper, and the calling test goes on.
            ASSERT_NE (cell, nullptr) << sourceKey << " -> " << destinationKey;
            cell->onClick (*cell);
            // The rebuild that runs here replaces the cells, so the pointer must not be used
            // afterwards; callers look the cell up again by its keys.
            ASSERT_TRUE (drainMessages());
        }

        RoutingCellState stateOf (const juce::String& sourceKey, const juce::String& destinationKey)
        {
            auto* cell = cellOf (sourceKey, destinationKey);
            // A pair without a cell reads as Incompatible, the same as a refused one. The click()
            // that follows such a check asserts that the cell exists.
            return cell != nullptr ? cell->state : RoutingCellState::Incompatible;
        }

        // Counts by undoing, so the call also empties the history and puts the tree back to where
        // the history began. The cells still show the old states until the messages are drained.
        // The limit of 100 ends the loop should canUndo() never turn false.
        int undoSteps()
        {
            int steps = 0;

            while (undoManager.canUndo() && steps < 100)
            {
                undoManager.undo();
                ++steps;
            }

            return steps;
        }
    };

    TEST_F (RoutingMatrixViewFixture, ToolbarTogglesTakeTheirWidthsUntilTheRowIsFull)
    {
        auto const widthsAt = [this] (int viewWidth)
        {
            view->setSize (viewWidth, 400);
            std::vector<int> widths;

            for (auto* button : view->getFilterButtons())
            {
                widths.push_back (button->getWidth());
                EXPECT_EQ (button->getY(), 2);
                EXPECT_EQ (button->getHeight(), 24);
            }

            return widths;
        };

        // The numbers fit a margin of 4 pixels at each side, which leaves 192 of the 200. The
        // first two toggles and the gap between them take 90 + 16 + 56 = 162, so the third gets
        // the remaining 30 of its 60 and the last two get nothing.
        EXPECT_EQ (widthsAt (200), (std::vector<int>{ 90, 56, 30, 0, 0 }));
        EXPECT_EQ (widthsAt (1000), (std::vector<int>{ 90, 56, 60, 92, 70 }));
        EXPECT_EQ (view->getFilterButtons()[1]->getX(), 4 + 90 + 16);

        // At 1000 by 400 the row headers take 120 on the left, leaving 880. The toolbar's 28 and
        // the column headers' 80 put the grid at y = 108, with 400 - 108 = 292 below it.
        EXPECT_EQ (view->getColumnHeaders().getBounds(), juce::Rectangle<int> (120, 28, 880, 80));
        EXPECT_EQ (view->getRowHeaders().getBounds(), juce::Rectangle<int> (0, 108, 120, 292));
        EXPECT_EQ (view->getViewport().getBounds(), juce::Rectangle<int> (120, 108, 880, 292));

        // A view lower than the toolbar gives the toggles no height.
        view->setSize (300, 3);
        // The insets of 2 above and below already need 4 of the 3 pixels, and the height must stop
        // at zero.
        EXPECT_EQ (view->getFilterButtons()[0]->getHeight(), 0);
    }

    TEST_F (RoutingMatrixViewFixture, TogglesFilterTheirKinds)
    {
        auto const countOf = [] (const std::vector<RoutingEndpoint>& endpoints, int kind)
        {
            return std::count_if (endpoints.begin(), endpoints.end(), [kind] (const RoutingEndpoint& e)
                                  { return e.kind == kind; });
        };

        // The reference is kept across the toggles below: a rebuild refills this same grid object
        // and does not put another in its place.
        auto& grid = view->getGrid();
        EXPECT_EQ (countOf (grid.sources, RoutingEndpointKind::HardwareIn), 2);
        EXPECT_EQ (countOf (grid.destinations, RoutingEndpointKind::HardwareOut), 2);

        // No messages are drained before the checks, so the toggle has to filter the grid within
        // this call. The hardware toggle works on both sides, inputs among the rows and outputs
        // among the columns.
        view->getFilterButtons()[1]->setToggleState (false, juce::sendNotification);
        EXPECT_EQ (countOf (grid.sources, RoutingEndpointKind::HardwareIn), 0);
        EXPECT_EQ (countOf (grid.destinations, RoutingEndpointKind::HardwareOut), 0);
        EXPECT_EQ (countOf (grid.sources, RoutingEndpointKind::DawReturn), 2);
        // One cell for each pair must still hold after filtering, and the headers must carry the
        // same lists as the grid, or labels and cells would drift apart.
        EXPECT_EQ (grid.cells.size(), grid.sources.size() * grid.destinations.size());
        EXPECT_EQ (view->getRowHeaders().endpoints.size(), grid.sources.size());
        EXPECT_EQ (view->getColumnHeaders().endpoints.size(), grid.destinations.size());

        view->getFilterButtons()[4]->setToggleState (false, juce::sendNotification);
        EXPECT_EQ (countOf (grid.sources, RoutingEndpointKind::MixerBus), 0);
        view->getFilterButtons()[3]->setToggleState (false, juce::sendNotification);
        EXPECT_EQ (countOf (grid.destinations, RoutingEndpointKind::MixerChannel), 0);
        // With hardware, buses and channels gone, the DAW endpoints are all that is left, so this
        // toggle empties both lists and the grid shrinks to nothing.
        view->getFilterButtons()[2]->setToggleState (false, juce::sendNotification);
        EXPECT_TRUE (grid.sources.empty());
        EXPECT_TRUE (grid.destinations.empty());
        EXPECT_EQ (grid.getWidth(), 0);
        EXPECT_EQ (grid.getHeight(), 0);
    }

    TEST_F (RoutingMatrixViewFixture, ClickingMakesRemovesAndReplacesRoutesInOneUndoStepEach)
    {
        auto const before = treeRoutes();

        // Available: one more "Route" node; one undo removes it.
        ASSERT_EQ (stateOf ("hw_in_0|0", "a_mono|0"), RoutingCellState::Available);
        click ("hw_in_0|0", "a_mono|0");
        EXPECT_EQ (treeRoutes().size(), before.size() + 1);
        EXPECT_EQ (treeRoutes().back(), "hw_in_0.0 -> a_mono.0");
        EXPECT_EQ (stateOf ("hw_in_0|0", "a_mono|0"), RoutingCellState::Connected);
        // The click writes the source into the channel's own node as well as adding the route, yet
        // undoSteps() below finds a single step.
        EXPECT_EQ (tree.getChannelTree (0, 1)[IDs::inputSourceId].toString(), "hw_in_0");
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_EQ (treeRoutes(), before);
        // The undo changed the tree but only posted the rebuild, so the cell shows Connected until
        // this runs.
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (stateOf ("hw_in_0|0", "a_mono|0"), RoutingCellState::Available);

        // Connected: the route goes; one undo brings it back.
        ASSERT_EQ (stateOf ("ipc_out_0|0", "a_st|0"), RoutingCellState::Connected);
        click ("ipc_out_0|0", "a_st|0");
        EXPECT_EQ (treeRoutes(), (std::vector<std::string>{ "mx_a.0 -> b_mono.0" }));
        EXPECT_EQ (stateOf ("ipc_out_0|0", "a_st|0"), RoutingCellState::Available);
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_EQ (treeRoutes(), before);

        // AvailableReplaces: the source is swapped; one undo restores the old one.
        ASSERT_TRUE (drainMessages());
        ASSERT_EQ (stateOf ("hw_in_1|0", "a_st|0"), RoutingCellState::AvailableReplaces);
        EXPECT_EQ (cellOf ("hw_in_1|0", "a_st|0")->getTooltip(), "Click to route Input 2 -> Keys L (replaces ipc_out_0 L)");
        click ("hw_in_1|0", "a_st|0");
        // The old route is removed and the new one appended, not edited in place, so the bus route
        // now comes first and the new source last.
        EXPECT_EQ (treeRoutes(), (std::vector<std::string>{ "mx_a.0 -> b_mono.0", "hw_in_1.0 -> a_st.0" }));
        EXPECT_EQ (stateOf ("hw_in_1|0", "a_st|0"), RoutingCellState::Connected);
        EXPECT_EQ (stateOf ("ipc_out_0|0", "a_st|0"), RoutingCellState::AvailableReplaces);
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_EQ (treeRoutes(), before);
        // The session's own list is checked beside the tree's, since an undo has to bring both
        // back.
        EXPECT_EQ (session->routing.connections.size(), before.size());
    }

    TEST_F (RoutingMatrixViewFixture, RefusedCellsChangeNothing)
    {
        auto const before = treeRoutes();
        // The whole tree as text also catches changes outside the routes, such as a channel's
        // input property.
        auto const xmlBefore = tree.root.toXmlString();

        // Mixer A's bus into its own channel is refused by the rules; B's bus
        // into A would close a loop through A's bus into B.
        ASSERT_EQ (stateOf ("mx_a|0", "a_mono|0"), RoutingCellState::Incompatible);
        click ("mx_a|0", "a_mono|0");
        // The existing route leaves A's bus on channel 0, while this cell is channel 1 of B's bus.
        // It is still a cycle, because the loop is judged between mixers and not between single
        // bus channels.
        ASSERT_EQ (stateOf ("mx_b|1", "a_mono|0"), RoutingCellState::WouldCreateCycle);
        click ("mx_b|1", "a_mono|0");

        EXPECT_EQ (treeRoutes(), before);
        EXPECT_EQ (tree.root.toXmlString(), xmlBefore);
        EXPECT_FALSE (undoManager.canUndo());

        // Replacing a destination's source by a bus that would close a loop
        // leaves the old route in place.
        ASSERT_EQ (stateOf ("mx_b|0", "a_st|0"), RoutingCellState::AvailableReplaces);
        click ("mx_b|0", "a_st|0");
        EXPECT_EQ (treeRoutes(), before);
        EXPECT_EQ (tree.root.toXmlString(), xmlBefore);
        EXPECT_EQ (stateOf ("ipc_out_0|0", "a_st|0"), RoutingCellState::Connected);
    }

    TEST_F (RoutingMatrixViewFixture, ClicksDoNothingWithoutAnEngineSessionOrABridge)
    {
        // The engine is the fixture's own, so it is the null bridge that leaves this view with
        // empty lists.
        RoutingMatrixView orphan (engine, nullptr);
        EXPECT_TRUE (orphan.buildSources().empty());
        EXPECT_TRUE (orphan.buildDestinations().empty());
        EXPECT_TRUE (orphan.getGrid().cells.empty());

        RoutingEndpoint source, destination;
        source.kind = RoutingEndpointKind::HardwareIn;
        source.id = "hw_in_0";
        destination.kind = RoutingEndpointKind::HardwareOut;
        destination.id = "hw_out_0";
        auto const before = treeRoutes();
        // There are no cells to click here, so the handler is called directly with hand-made
        // endpoints. Passing Available means that the state itself gives no reason to refuse.
        orphan.cellClicked (source, destination, RoutingCellState::Available);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (treeRoutes(), before);
    }

    TEST_F (RoutingMatrixViewFixture, FollowsTheTreeOnlyForChangesThatMatter)
    {
        struct Change
        {
            const char* description;
            std::function<void (RoutingFixture&)> apply;
            // True expects exactly one rebuild and false none, so a change that refreshed twice
            // would fail as well.
            bool rebuilds;
        };

        // Finds the first hardware input, whose row is the topmost one; the label check at the end
        // of the test relies on that.
        auto const hardwareInput = [] (RoutingFixture& f)
        { return f.tree.getHardwareTree().getChildWithName (IDs::HardwareInput); };

        // The changes pile up on one tree in this order, so after the reorder mixer index 1 means
        // A. Each value must differ from the one already there, because a ValueTree sends no
        // notice when a property is set to an equal value.
        std::vector<Change> const changes{
            { "hardware channel renamed", [hardwareInput] (RoutingFixture& f)
              { hardwareInput (f).setProperty (IDs::name, "Mic", nullptr); },
              true },
            { "hardware channel colour", [hardwareInput] (RoutingFixture& f)
              { hardwareInput (f).setProperty (IDs::hwChannelColour, "ff00ff00", nullptr); },
              false },
            { "channel gain", [] (RoutingFixture& f)
              { f.tree.getChannelTree (0, 0).setProperty (IDs::gainDb, -6.0, nullptr); },
              false },
            { "channel colour", [] (RoutingFixture& f)
              { f.tree.getChannelTree (0, 0).setProperty (IDs::channelColour, "ff0000ff", nullptr); },
              true },
            { "mixer renamed", [] (RoutingFixture& f)
              { f.tree.getMixerTree (1).setProperty (IDs::name, "Bravo", nullptr); },
              true },
            { "route gain", [] (RoutingFixture& f)
              { f.tree.getRoutingTree().getChild (0).setProperty (IDs::gainDb, -3.0, nullptr); },
              true },
            { "mixers reordered", [] (RoutingFixture& f)
              { f.tree.moveMixer (0, 1); },
              true },
            { "channel mute", [] (RoutingFixture& f)
              { f.tree.getChannelTree (1, 0).setProperty (IDs::mute, true, nullptr); },
              false },
            { "DAW channel colour", [] (RoutingFixture& f)
              { f.tree.getIPCTree().getChild (0).setProperty (IDs::ipcChannelColour, "ff00ff00", nullptr); },
              true },
        };

        for (const auto& change : changes)
        {
            // Lets any rebuild still waiting run first, so it is not counted against the change
            // about to be made.
            ASSERT_TRUE (drainMessages());
            auto const before = view->getRebuildCount();
            change.apply (*this);
            ASSERT_TRUE (drainMessages());
            EXPECT_EQ (view->getRebuildCount() - before, change.rebuilds ? 1 : 0) << change.description;
        }

        // The rename shows once the posted rebuild ran.
        EXPECT_EQ (view->getRowHeaders().endpoints.front().label, "Mic");
    }

    TEST_F (RoutingMatrixViewFixture, ACommandTouchingSeveralRoutesRebuildsOnce)
    {
        // Deleting mixer A removes its channels' route and its bus route, and
        // the channel it fed loses its input: three "Route" nodes and more.
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_1", 0, Okari::MixerChannel, "a_mono", 0));
        ASSERT_TRUE (drainMessages());
        auto const routesBefore = treeRoutes().size();
        auto const before = view->getRebuildCount();

        ASSERT_TRUE (execute (std::make_unique<Okari::DeleteMixerCommand> (tree, *session, undoManager, 0)));
        // The three are ipc_out_0 into a_st, hw_in_1 into a_mono, and A's bus into b_mono.
        EXPECT_EQ (routesBefore - treeRoutes().size(), 3u);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (view->getRebuildCount() - before, 1);

        // A replacing click is two commands and a channel input: one rebuild too.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (drainMessages());
        // The undo gave mixer A its routes back, so a_st has a source again and the click below
        // takes the replacing path.
        ASSERT_EQ (stateOf ("hw_in_0|0", "a_st|0"), RoutingCellState::AvailableReplaces);
        auto const beforeClick = view->getRebuildCount();
        click ("hw_in_0|0", "a_st|0");
        EXPECT_EQ (view->getRebuildCount() - beforeClick, 1);
    }

    TEST_F (RoutingMatrixViewFixture, FollowsTheActiveMixerAndClampsToTheMixersThere)
    {
        // Lists each channel id once. A stereo channel has one column per side with the same id,
        // so a_st would otherwise appear twice.
        auto const channelIds = [this]
        {
            juce::StringArray ids;

            for (const auto& d : view->getGrid().destinations)
                if (d.kind == RoutingEndpointKind::MixerChannel)
                    ids.addIfNotAlreadyThere (d.id);

            return ids;
        };

        EXPECT_EQ (channelIds(), juce::StringArray ("a_st", "a_mono"));

        // Only the bridge's selection changes here, not the tree, and the view still has to
        // follow.
        bridge->setActiveMixerIndex (1);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (view->getMixerIndex(), 1u);
        EXPECT_EQ (channelIds(), juce::StringArray ("b_mono"));

        // Deleting the selected last mixer moves the selection to the new last.
        ASSERT_TRUE (execute (std::make_unique<Okari::DeleteMixerCommand> (tree, *session, undoManager, 1)));
        ASSERT_TRUE (drainMessages());
        // Index 1 no longer exists with one mixer left, so the view falls back to 0 and shows A's
        // channels.
        EXPECT_EQ (view->getMixerIndex(), 0u);
        EXPECT_EQ (channelIds(), juce::StringArray ("a_st", "a_mono"));

        // No mixers: no bus rows, no channel columns, index 0.
        ASSERT_TRUE (execute (std::make_unique<Okari::DeleteMixerCommand> (tree, *session, undoManager, 0)));
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (view->getMixerIndex(), 0u);
        EXPECT_TRUE (channelIds().isEmpty());

        for (const auto& s : view->getGrid().sources)
            EXPECT_NE (s.kind, RoutingEndpointKind::MixerBus);

        // setMixerIndex past the end is clamped by the rebuild it causes.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (drainMessages());
        // The undo brought back only the last deletion, so A is the one mixer and 7 is clamped to
        // 0. The index is read without draining messages, so the rebuild has to happen inside the
        // call.
        view->setMixerIndex (7);
        EXPECT_EQ (view->getMixerIndex(), 0u);
    }

    TEST_F (RoutingMatrixViewFixture, PostedRefreshesAfterTheViewWentDoNothing)
    {
        // A tree change and a click both post a rebuild; the view goes first.
        tree.getMixerTree (0).setProperty (IDs::name, "Alpha", nullptr);
        // Messages are not drained after the rename, so this cell still belongs to the grid built
        // before it.
        auto* cell = cellOf ("hw_in_0|0", "hw_out_0|0");
        ASSERT_NE (cell, nullptr);
        cell->onClick (*cell);
        // Both posted refreshes now outlive the view and must notice that it is gone when they
        // run.
        view.reset();

        ASSERT_TRUE (drainMessages());
        // A further change after the view's end checks that it no longer listens to the tree.
        tree.getMixerTree (0).setProperty (IDs::name, "Again", nullptr);
        ASSERT_TRUE (drainMessages());
        // The click's route stays although the view went before the messages ran; just the refresh
        // is dropped.
        EXPECT_EQ (treeRoutes().back(), "hw_in_0.0 -> hw_out_0.0");
    }

    /** Every pair's state and reason, and the labels of both lists, as text. */
    std::vector<std::string> describeMatrix (RoutingMatrixView& view)
    {
        auto& grid = view.getGrid();
        std::vector<std::string> lines;

        for (const auto& s : grid.sources)
            lines.push_back ("row " + s.getKey().toStdString() + " " + s.label.toStdString());

        for (const auto& d : grid.destinations)
            lines.push_back ("column " + d.getKey().toStdString() + " " + d.label.toStdString());

        // Pairs are written by index, so two matrices compare equal only if their rows and columns
        // also stand in the same order.
        for (int i = 0; i < (int)grid.sources.size(); ++i)
            for (int j = 0; j < (int)grid.destinations.size(); ++j)
                lines.push_back (std::to_string (i) + "," + std::to_string (j) + " " + std::to_string ((int)grid.getCellState (i, j)) + " "
                                 + grid.getCellReason (i, j).toStdString());

        return lines;
    }

    TEST_F (RoutingMatrixViewFixture, AHiddenMatrixRebuildsNothingDuringEditsAndCatchesUpOnceShown)
    {
        ASSERT_TRUE (drainMessages());
        view->setVisible (false);
        auto const before = view->getRebuildCount();

        // Twenty edits of every kind that refreshes a shown matrix, and values.
        for (int edit = 0; edit < 20; ++edit)
        {
            // Twenty edits go through the five cases four times each. The gain is the value edit,
            // which a shown matrix ignores too.
            switch (edit % 5)
            {
                case 0: ASSERT_TRUE (execute (std::make_unique<Okari::SetChannelGainCommand> (tree, *session, undoManager, 0, 1, -(float)edit))); break;
                case 1: ASSERT_TRUE (execute (std::make_unique<Okari::RenameChannelCommand> (tree, *session, undoManager, 0, 0, "Keys " + juce::String (edit)))); break;
                case 2: tree.getMixerTree (1).setProperty (IDs::name, "B" + juce::String (edit), &undoManager); break;
                case 3: ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_" + std::to_string (edit % 2), 0, Okari::HardwareOutput, "hw_out_" + std::to_string (edit % 2), 0)); break;
                // Reached at edits 4, 9, 14 and 19, which select mixers 0, 1, 0 and 1. B is
                // therefore active at the end, and a view that kept its starting index 0 would
                // fail the check after it is shown.
                default: bridge->setActiveMixerIndex ((size_t)(edit % 2)); break;
            }

            // Draining after each edit gives each one its own chance to rebuild; a single drain at
            // the end could merge them and hide repeated work.
            ASSERT_TRUE (drainMessages());
        }

        EXPECT_EQ (view->getRebuildCount(), before) << "no rebuild work while hidden";
        EXPECT_TRUE (view->isStale());

        // Shown again: one rebuild, following the active mixer, equal to a view made now.
        view->setVisible (true);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (view->getRebuildCount(), before + 1);
        EXPECT_FALSE (view->isStale());
        EXPECT_EQ (view->getMixerIndex(), bridge->getActiveMixerIndex());

        RoutingMatrixView fresh (engine, bridge.get());
        fresh.setMixerIndex (bridge->getActiveMixerIndex());
        // A new JUCE component starts out invisible, so this view is rebuilt by a direct call and
        // does not rely on a posted refresh.
        fresh.rebuild();
        EXPECT_EQ (describeMatrix (*view), describeMatrix (fresh));
        // Rules out that the two descriptions matched merely because both were empty.
        EXPECT_NE (describeMatrix (*view), std::vector<std::string>());

        // A matrix hidden by its parent counts as hidden too.
        juce::Component parent;
        // addChildComponent() leaves the view's own visible flag set; the parent, which was never
        // made visible, is what hides it.
        parent.addChildComponent (*view);
        auto const beforeParentHidden = view->getRebuildCount();
        tree.getMixerTree (0).setProperty (IDs::name, "Hidden parent", &undoManager);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (view->getRebuildCount(), beforeParentHidden);
        EXPECT_TRUE (view->isStale());
        // The fixture owns the view, which outlives this local parent, so it is taken out before
        // the parent is destroyed.
        parent.removeChildComponent (view.get());
    }

    TEST_F (RoutingMatrixViewFixture, EveryPairDecidedByTheRebuildEqualsItsOwnComputation)
    {
        // A fixture with every state: routes into channels and outputs, a
        // replaceable destination, refused pairs and a bus cycle (A feeds B, so
        // B's bus into A would close a loop).
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_1", 1, Okari::HardwareOutput, "hw_out_1", 0));
        ASSERT_TRUE (addRoute (Okari::MixerMainBus, "mx_b", 1, Okari::DawSend, "ipc_in_0", 0));
        ASSERT_TRUE (drainMessages());

        std::set<int> statesSeen;

        // The grid has columns for the active mixer's channels only, so both mixers are visited to
        // cover the pairs into A and into B.
        for (size_t mixer : { (size_t)0, (size_t)1 })
        {
            bridge->setActiveMixerIndex (mixer);
            ASSERT_TRUE (drainMessages());
            auto const& grid = view->getGrid();
            // Without rows the loops below would pass without comparing anything.
            ASSERT_FALSE (grid.sources.empty());

            for (int i = 0; i < (int)grid.sources.size(); ++i)
            {
                for (int j = 0; j < (int)grid.destinations.size(); ++j)
                {
                    juce::String reason;
                    // Works out one pair by itself, state and reason, as the yardstick for what
                    // the rebuild stored for the same pair.
                    auto const expected = view->computeCellState (grid.sources[(size_t)i], grid.destinations[(size_t)j], reason);
                    EXPECT_EQ (grid.getCellState (i, j), expected) << grid.sources[(size_t)i].getKey() << " -> " << grid.destinations[(size_t)j].getKey();
                    EXPECT_EQ (grid.getCellReason (i, j), reason);
                    statesSeen.insert ((int)expected);
                }
            }
        }

        // The five are Connected, Available, AvailableReplaces, Incompatible and WouldCreateCycle,
        // gathered over both mixers. If the session lost one of them, the comparison above would
        // no longer cover it.
        EXPECT_EQ (statesSeen.size(), 5u) << "the fixture shows every state";
    }
} // namespace RoutingMatrixViewTests

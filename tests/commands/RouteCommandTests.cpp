/*
 * Runs the commands that create and delete routes, and the one that moves channels between mixers,
 * against a small default session, then checks the tree, the session model and the undo history
 * side by side. An edit goes through run or execute into the tree, and the tests expect the model
 * to follow; undo must bring the former state back. The later tests add two mixers to the default
 * one and try bus routes that would feed a mixer from itself. Such an edit has to fail, leave the
 * state as it was and log one warning.
 */
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/CreateRouteCommand.h"
#include "commands/DeleteRouteCommand.h"
#include "commands/MoveChannelsToMixerCommand.h"
#include "commands/RoutingCycleCheck.h"
#include "persistence/SessionManager.h"
#include "persistence/SessionValidator.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    using RouteCommands = CommandFixture;

    // Reads from the first mixer only, and the channel is a zero-based position, so 2 is the
    // channel with the id ch_3.
    juce::var inputSourceOf (const SessionTree& tree, size_t channel)
    {
        return tree.getChannelTree (0, channel)[IDs::inputSourceId];
    }

    TEST_F (RouteCommands, RouteIntoAChannelSetsItsInputSourceAndUndoRestoresTheFormerOne)
    {
        // Both a channel without an input and one already fed are tried, since undo must put back
        // the earlier value and not simply an empty one.
        for (auto const* former : { "", "ipc_out_3" })
        {
            SCOPED_TRACE (former);
            // Written without an undo manager, so this setup is not itself a step that undo could
            // take back.
            tree.getChannelTree (0, 2).setProperty (IDs::inputSourceId, former, nullptr);
            auto const before = state();

            ASSERT_TRUE (execute (Okari::makeCreateRouteCommand (tree, session, undoManager,
                                                                 makeConnection (Okari::HardwareInput, "hw_in_2", 0, Okari::MixerChannel, "ch_3", 0))));
            EXPECT_EQ (inputSourceOf (tree, 2), juce::var ("hw_in_2"));
            EXPECT_EQ (session.mixers[0]->channels[2]->inputSourceId, "hw_in_2");
            // A new route goes to the end of the list, behind the four the default session brings.
            EXPECT_EQ (routes().back(), "hw_in_2.0 -> ch_3.0");
            EXPECT_EQ (treeRoutes(), routes());

            expectUndoRedoBetween (before, state());
            EXPECT_EQ (inputSourceOf (tree, 2), juce::var (former));
            EXPECT_EQ (routes().size(), 4u);
            // Each round starts with an empty history; the tree is already back at its former
            // state here, with four routes.
            undoManager.clearUndoHistory();
        }
    }

    TEST_F (RouteCommands, RoutesToDawSendsAndOutputsChangeNoChannel)
    {
        // The whole mixer subtree is compared as XML, so a change to any channel property would
        // show, not just one to the input source.
        auto const channelsBefore = tree.getMixerTree (0).toXmlString();
        ASSERT_TRUE (run<Okari::CreateRouteCommand> (makeConnection (Okari::MixerMainBus, "mixer_default", 0, Okari::DawSend, "ipc_in_0", 0)));
        ASSERT_TRUE (run<Okari::CreateRouteCommand> (makeConnection (Okari::HardwareInput, "hw_in_0", 0, Okari::HardwareOutput, "hw_out_3", 0)));
        EXPECT_EQ (tree.getMixerTree (0).toXmlString(), channelsBefore);
        EXPECT_EQ (routes().size(), 6u);
    }

    TEST_F (RouteCommands, DeletingOneRouteOfAStereoPairEmptiesTheInputSourceAndUndoRestoresBoth)
    {
        // The channel names ipc_out_0 as its source while the route deleted below comes from
        // ipc_out_1. The source is emptied all the same, because losing either side of the pair is
        // enough.
        tree.getChannelTree (0, 0).setProperty (IDs::inputSourceId, "ipc_out_0", nullptr);
        auto const before = state();

        auto connection = makeConnection (Okari::DawReturn, "ipc_out_1", 0, Okari::MixerChannel, "ch_1", 1);
        connection.gainDb = -20.0f; // gain and switch take no part in the match
        connection.enabled = false;
        auto command = std::make_unique<Okari::DeleteRouteCommand> (tree, session, undoManager, connection);
        // Ownership passes to execute, so the plain pointer is kept to read removedIndex
        // afterwards. It is valid only as long as the command is kept alive for undo.
        auto* remove = command.get();
        ASSERT_TRUE (execute (std::move (command)));

        EXPECT_EQ (remove->removedIndex, 1);
        EXPECT_EQ (routes(), (std::vector<std::string>{ "ipc_out_0.0 -> ch_1.0", "mixer_default.0 -> hw_out_0.0", "mixer_default.1 -> hw_out_1.0" }));
        EXPECT_EQ (inputSourceOf (tree, 0), juce::var (""));

        expectUndoRedoBetween (before, state());
        // Undo reinserts the route at index 1, its old place, rather than at the end.
        EXPECT_EQ (treeRoutes()[1], "ipc_out_1.0 -> ch_1.1");
        EXPECT_EQ (inputSourceOf (tree, 0), juce::var ("ipc_out_0"));
    }

    TEST_F (RouteCommands, UndoOfADeleteAppendsWhenTheOldPositionIsGone)
    {
        // This is the last of four routes, at index 3. Deleting it and then the first one leaves
        // two, so index 3 no longer exists when the undo below wants it.
        auto const last = makeConnection (Okari::MixerMainBus, "mixer_default", 1, Okari::HardwareOutput, "hw_out_1", 0);
        ASSERT_TRUE (run<Okari::DeleteRouteCommand> (last));
        ASSERT_TRUE (run<Okari::DeleteRouteCommand> (makeConnection (Okari::DawReturn, "ipc_out_0", 0, Okari::MixerChannel, "ch_1", 0)));

        // Undo of the first delete alone, the second staying in effect.
        Okari::DeleteRouteCommand first (tree, session, undoManager, last);
        // The undo below is called by hand and changes the tree behind the history, so the
        // recorded steps would no longer fit it.
        undoManager.clearUndoHistory();
        // The route is already gone, so perform finds no match and fails. The two fields it would
        // have filled are set by hand next.
        ASSERT_TRUE (first.perform() == false);
        first.removedRoute = SessionTree::createRouteTree (last);
        first.removedIndex = 3;
        // With two routes left and a stored index of 3, the route is appended: two become three
        // and it stands last.
        ASSERT_TRUE (first.undo());
        EXPECT_EQ (treeRoutes().back(), "mixer_default.1 -> hw_out_1.0");
        EXPECT_EQ (routes().size(), 3u);
    }

    TEST_F (RouteCommands, MissingRouteOrRoutingNodeFailsWithoutUndoEntry)
    {
        auto const before = state();
        EXPECT_FALSE (run<Okari::DeleteRouteCommand> (makeConnection (Okari::HardwareInput, "hw_in_7", 0, Okari::MixerChannel, "ch_1", 0)));
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (state(), before);

        // Removed without an undo manager, so canUndo stays false unless the failing command adds
        // a step of its own.
        tree.root.removeChild (tree.getRoutingTree(), nullptr);
        EXPECT_FALSE (run<Okari::CreateRouteCommand> (makeConnection (Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "ch_1", 0)));
        EXPECT_FALSE (undoManager.canUndo());
    }

    TEST_F (RouteCommands, WithTwoEqualRoutesTheFirstIsTakenAndAnUnknownChannelIsLeftAlone)
    {
        auto const twin = makeConnection (Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "ch_4", 0);
        ASSERT_TRUE (run<Okari::CreateRouteCommand> (twin));
        ASSERT_TRUE (run<Okari::CreateRouteCommand> (twin));
        // The twins sit at indexes 4 and 5, behind the four default routes. Marking the first with
        // a gain of -3 makes it possible to tell which of them the delete takes.
        tree.getRoutingTree().getChild (4).setProperty (IDs::gainDb, -3.0, nullptr);

        ASSERT_TRUE (run<Okari::DeleteRouteCommand> (twin));
        // The marked twin is gone and the other, with gain 0, has moved up from 5 to 4.
        EXPECT_EQ (tree.getRoutingTree().getChild (4)[IDs::gainDb], juce::var (0.0));
        EXPECT_EQ (routes().size(), 5u);

        auto const channels = tree.getMixerTree (0).toXmlString();
        // A destination that names no channel does not stop the route from being created; there is
        // just no input source to set, and undo has none to restore.
        ASSERT_TRUE (run<Okari::CreateRouteCommand> (makeConnection (Okari::HardwareInput, "hw_in_1", 0, Okari::MixerChannel, "ch_none", 0)));
        EXPECT_EQ (routes().back(), "hw_in_1.0 -> ch_none.0");
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getMixerTree (0).toXmlString(), channels);
        EXPECT_EQ (routes().size(), 5u);
    }

    // Mixer 0 is the default one, called A in the comments below, with B at 1 and C at 2. The
    // history is emptied after setup, so a test can take canUndo as a sign of its own edits.
    struct RouteCycles : CommandFixture
    {
        RouteCycles()
        {
            // Three mixers; mixer B's bus already feeds a channel of mixer C.
            run<Okari::CreateMixerCommand> ("B");
            run<Okari::CreateMixerCommand> ("C");
            run<Okari::CreateChannelCommand> (1, "B in", 0, 0);
            run<Okari::CreateChannelCommand> (2, "C in", 0, 0);
            // EXPECT is used because the ASSERT macros return from the function, which a
            // constructor does not allow.
            EXPECT_TRUE (run<Okari::CreateRouteCommand> (makeConnection (Okari::MixerMainBus, id (1), 0, Okari::MixerChannel, channel (2), 0)));
            undoManager.clearUndoHistory();
        }

        std::string id (size_t mixer) const { return tree.getMixerTree (mixer)[IDs::uniqueId].toString().toStdString(); }
        // Gives the id of the mixer's first channel, looked up in the tree on each call, so the
        // answer changes if that channel is moved away.
        std::string channel (size_t mixer) const { return tree.getChannelTree (mixer, 0)[IDs::uniqueId].toString().toStdString(); }
    };

    TEST_F (RouteCycles, RoutesThatWouldCloseACycleAreRefusedWithAMessage)
    {
        struct Case
        {
            const char* name;
            size_t sourceMixer, destinationMixer;
            bool refused;
        };

        // The order matters, as the cases share one session. The third is accepted and leaves A
        // feeding B; with B already feeding C, the fourth would then close A -> B -> C -> A.
        const Case cases[] = {
            { "bus into its own channel", 0, 0, true },
            { "C back into B", 2, 1, true },
            { "A into B, no cycle", 0, 1, false },
            { "C into A, after A into B: through B and C", 2, 0, true },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.name);
            // A fresh capture per case keeps the warning of one refusal out of the next
            // comparison.
            LevelLogCapture log;
            auto const before = state();
            // Compared with its earlier value and not with false, because the accepted third case
            // leaves an undo step behind for the fourth.
            auto const canUndo = undoManager.canUndo();

            auto const connection = makeConnection (Okari::MixerMainBus, id (c.sourceMixer), 0, Okari::MixerChannel, channel (c.destinationMixer), 0);
            EXPECT_EQ (run<Okari::CreateRouteCommand> (connection), ! c.refused);

            if (c.refused)
            {
                EXPECT_EQ (state(), before);
                EXPECT_EQ (undoManager.canUndo(), canUndo);
                EXPECT_EQ (log.messages(), (std::vector<std::string>{ "[WARNING] CreateRouteCommand: refused, the route from the main bus of mixer '"
                                                                      + id (c.sourceMixer) + "' into channel '" + channel (c.destinationMixer)
                                                                      + "' would close a routing cycle" }));
            }
        }
    }

    TEST_F (RouteCycles, AfterARefusedCycleTheSessionStillSavesValidatesAndReloads)
    {
        EXPECT_FALSE (run<Okari::CreateRouteCommand> (makeConnection (Okari::MixerMainBus, id (2), 0, Okari::MixerChannel, channel (1), 0)));
        // Brings the model in line with the tree first, since the session object is what gets
        // saved.
        dispatcher->syncModelFromTree();

        OkariTest::TempFolder folder;
        auto const file = juce::File (juce::String ((folder / "cycle.okr").string()));
        SessionManager manager;
        ASSERT_TRUE (manager.saveSession (session, file)) << manager.lastError;
        auto const loaded = manager.loadSession (file);
        ASSERT_TRUE (loaded.has_value()) << manager.lastError;
        EXPECT_EQ (loaded->routing.connections.size(), session.routing.connections.size());
        EXPECT_EQ (SessionValidator::validate (*loaded).errorsText(), "");
    }

    TEST_F (RouteCycles, ChannelMovesThatWouldCloseACycleAreFound)
    {
        // C's channel is fed by B's bus; moved into B it would feed B itself.
        EXPECT_NE (Okari::findChannelMoveCycle (tree, { juce::String (channel (2)) }, juce::String (id (1))), "");
        // Moved into A, the channel would give B -> A, and A's bus feeds only hardware outputs, so
        // the result is an empty string, meaning no cycle.
        EXPECT_EQ (Okari::findChannelMoveCycle (tree, { juce::String (channel (2)) }, juce::String (id (0))), "");

        // With A's bus feeding B, moving C's channel (fed by B) into A closes A -> B -> A.
        ASSERT_TRUE (run<Okari::CreateRouteCommand> (makeConnection (Okari::MixerMainBus, id (0), 0, Okari::MixerChannel, channel (1), 0)));
        EXPECT_EQ (Okari::findChannelMoveCycle (tree, { juce::String (channel (2)) }, juce::String (id (0))),
                   "moving the channels into mixer '" + id (0) + "' would close a routing cycle");
        // No bus feeds ch_2, so moving it adds no link between mixers, whichever mixer it goes to.
        EXPECT_EQ (Okari::findChannelMoveCycle (tree, { "ch_2" }, juce::String (id (2))), "");
    }

    TEST_F (RouteCycles, AChannelMoveThatWouldCloseACycleIsRefusedAndLeavesNoUndoStep)
    {
        resetCounts();
        LevelLogCapture log;
        auto const before = state();

        // C's channel is fed by B's bus: moved into B, B would feed itself.
        EXPECT_FALSE (run<Okari::MoveChannelsToMixerCommand> (size_t { 2 }, size_t { 1 }, std::vector<size_t> { 0 }));
        EXPECT_EQ (state(), before);
        EXPECT_FALSE (undoManager.canUndo());
        // The command's warning carries the same text findChannelMoveCycle returns, behind its own
        // prefix.
        EXPECT_EQ (log.messages(), (std::vector<std::string>{ "[WARNING] MoveChannelsToMixerCommand: refused, moving the channels into mixer '"
                                                              + id (1) + "' would close a routing cycle" }));

        // The same channel may go to A, where no cycle closes.
        EXPECT_TRUE (run<Okari::MoveChannelsToMixerCommand> (size_t { 2 }, size_t { 0 }, std::vector<size_t> { 0 }));
    }
} // namespace

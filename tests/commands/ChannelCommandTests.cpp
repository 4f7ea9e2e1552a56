/*
 * Runs channel creation and deletion against a fixture session with one mixer of four channels,
 * and checks that do, undo and redo lead back to the same states. Each test changes the tree
 * through a command and then reads the result from two sides: the nodes in the tree and the
 * records in the session that follow it. Deleting an aux channel gets the closest look, because
 * the sends of other channels to it must be kept in the command before they vanish and go back
 * after the aux channel does. The log messages serve as evidence of that order, so their wording
 * and sequence are part of what is tested.
 */
#include "commands/CreateChannelCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "support/LogCapture.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    // Adds two helpers to the shared command fixture. The fixture's channels ch_1 to ch_4 hold
    // positions 0 to 3, so the first channel a test creates lands at position 4.
    struct ChannelCommands : CommandFixture
    {
        /** Adds an aux channel (position 4) and sets the sends of ch_1 and
            ch_3 to it through the tree, as the send knobs would. */
        juce::String addAuxWithSends()
        {
            // EXPECT rather than ASSERT, since a GoogleTest ASSERT can only be used in a function
            // returning void and this one returns the id.
            EXPECT_TRUE (run<Okari::CreateChannelCommand> (0, "Verb", 1, 1));
            auto const auxId = tree.getChannelTree (0, 4)[IDs::uniqueId].toString();

            // A ValueTree is a handle on shared data, so setting properties on this local changes
            // the session's tree itself. The null undo manager keeps these edits out of the
            // history: a later undo reverts the deletion and not the send settings. ch_2 and ch_4
            // are left at the level a new send has, -100.
            auto first = tree.findAuxSendTree (0, 0, auxId);
            first.setProperty (IDs::sendLevel, -6.0, nullptr);
            first.setProperty (IDs::tapPoint, "post", nullptr);
            auto third = tree.findAuxSendTree (0, 2, auxId);
            third.setProperty (IDs::sendLevel, -12.0, nullptr);
            third.setProperty (IDs::sendEnabled, false, nullptr);
            return auxId;
        }

        // Returns the lines that contain the given text, in the order they were logged, so that
        // callers can compare whole sequences and index into them.
        std::vector<std::string> messagesContaining (const LevelLogCapture& log, const std::string& part) const
        {
            std::vector<std::string> found;

            for (auto const& line : log.messages())
                if (line.find (part) != std::string::npos)
                    found.push_back (line);

            return found;
        }
    };

    TEST_F (ChannelCommands, CreatingAnAuxChannelGivesEveryRegularChannelASendAndUndoTakesThemAway)
    {
        auto const before = state();
        auto command = std::make_unique<Okari::CreateChannelCommand> (tree, session, undoManager, 0, "Verb", 1, 1);
        // The command is moved away in the next line, so this plain pointer is the only way left
        // to read its createdIndex and channelId. It is read only after execute has succeeded.
        auto* create = command.get();
        ASSERT_TRUE (execute (std::move (command)));

        EXPECT_EQ (create->createdIndex, 4);
        auto const node = tree.getChannelTree (0, 4);
        // A channel's position and its child index in the mixer node differ, because the mixer
        // holds other children too. The new node is the last child even though its channel
        // position is 4.
        EXPECT_EQ (node.getParent().indexOf (node), node.getParent().getNumChildren() - 1); // after the MainBus node
        EXPECT_EQ (node[IDs::channelKind].toString(), "aux");
        EXPECT_EQ (node[IDs::channelType].toString(), "stereo");
        EXPECT_TRUE (create->channelId.startsWith ("ch_"));
        // 35 characters are the three of the prefix and 32 more.
        EXPECT_EQ (create->channelId.length(), 35);

        // Positions 0 to 3 are the regular channels. Each must have the send both as a node in the
        // tree and as a record in the session.
        for (size_t c = 0; c < 4; ++c)
        {
            auto const send = tree.findAuxSendTree (0, c, create->channelId);
            ASSERT_TRUE (send.isValid());
            EXPECT_EQ (send[IDs::sendLevel], juce::var (-100.0));
            ASSERT_EQ (session.mixers[0]->channels[c]->auxSends.size(), 1u);
        }

        auto const after = state();
        // This helper leaves the history in the undone state: the sends are gone in the loop
        // below, and the redo after it has something to bring back.
        expectUndoRedoBetween (before, after);

        for (size_t c = 0; c < 4; ++c)
            EXPECT_TRUE (session.mixers[0]->channels[c]->auxSends.empty());

        // The id must survive undo and redo. If redo made a new one, anything that refers to the
        // channel by its id would lose it.
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (tree.getChannelTree (0, 4)[IDs::uniqueId].toString(), create->channelId);
    }

    TEST_F (ChannelCommands, CreateNodeHasExactlyItsPropertiesAndFailsOnAMissingMixer)
    {
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "Guitar", 0, 0));
        auto const node = tree.getChannelTree (0, 4);
        EXPECT_EQ (node[IDs::name].toString(), "Guitar");
        EXPECT_EQ (node[IDs::channelType].toString(), "mono");
        EXPECT_EQ (node[IDs::channelKind].toString(), "regular");
        // A newly created node carries no index property; position follows from the order of the
        // channel nodes.
        EXPECT_FALSE (node.hasProperty (IDs::index));

        auto const before = state();
        // The fixture has only mixer 0, so this command must fail and leave the tree and records
        // as they were.
        EXPECT_FALSE (run<Okari::CreateChannelCommand> (1, "Nowhere", 0, 0));
        EXPECT_EQ (state(), before);
        // The count covers the current transaction alone, so the successful creation above doesn't
        // show in it. Zero means that the failed command left no action behind.
        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 0);
    }

    TEST_F (ChannelCommands, DeletingAChannelTakesItsRoutesAndUndoRestoresThem)
    {
        auto const before = state();
        LevelLogCapture log;

        ASSERT_TRUE (execute (Okari::makeDeleteChannelCommand (tree, session, undoManager, 0, 0)));
        // Both routes into ch_1 go with the channel, while the mixer's two routes to the outputs
        // stay.
        EXPECT_EQ (routes(), (std::vector<std::string>{ "mixer_default.0 -> hw_out_0.0", "mixer_default.1 -> hw_out_1.0" }));
        // Routes exist in the records and in the tree, and the two lists must match after each
        // step.
        EXPECT_EQ (treeRoutes(), routes());
        EXPECT_EQ (session.mixers[0]->channels.size(), 3u);
        // Deleting a regular channel must not enter the storing of sends at all, as no channel can
        // send to it.
        EXPECT_TRUE (messagesContaining (log, "storeAuxSendsForAuxChannel").empty());

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (state(), before);
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::uniqueId].toString(), "ch_1");
        // The vectors are compared in order: the restored routes stand behind the two that were
        // never removed.
        EXPECT_EQ (routes(), (std::vector<std::string>{ "mixer_default.0 -> hw_out_0.0", "mixer_default.1 -> hw_out_1.0",
                                                        "ipc_out_0.0 -> ch_1.0", "ipc_out_1.0 -> ch_1.1" }));
        EXPECT_EQ (treeRoutes(), routes());
        // With no kept sends the restore logs its start and nothing more.
        EXPECT_EQ (messagesContaining (log, "restoreAuxSends"),
                   (std::vector<std::string>{ "[INFO]    restoreAuxSends: Starting, removedAuxSends.size() = 0" }));

        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (routes().size(), 2u);
        EXPECT_EQ (treeRoutes(), routes());
    }

    TEST_F (ChannelCommands, DeletingAnAuxChannelKeepsItsSendsAndUndoGivesThemBack)
    {
        auto const auxId = addAuxWithSends().toStdString();
        auto const before = state();
        LevelLogCapture log;

        ASSERT_TRUE (execute (Okari::makeDeleteChannelCommand (tree, session, undoManager, 0, 4)));

        // The levels show that the sends were read before they were dropped: -6 and -12 come from
        // the helper, -100 from the two sends nobody touched. The messages follow channel order,
        // and so do the kept sends.
        EXPECT_EQ (messagesContaining (log, "storeAuxSendsForAuxChannel"),
                   (std::vector<std::string>{ "[INFO]    storeAuxSendsForAuxChannel: Storing sends targeting aux " + auxId,
                                              "[INFO]    storeAuxSendsForAuxChannel: Storing send from channel ch_1 with level -6",
                                              "[INFO]    storeAuxSendsForAuxChannel: Storing send from channel ch_2 with level -100",
                                              "[INFO]    storeAuxSendsForAuxChannel: Storing send from channel ch_3 with level -12",
                                              "[INFO]    storeAuxSendsForAuxChannel: Storing send from channel ch_4 with level -100",
                                              "[INFO]    storeAuxSendsForAuxChannel: Stored 4 sends total" }));

        // The follow-up drops every send to the removed aux.
        for (size_t c = 0; c < 4; ++c)
        {
            EXPECT_FALSE (tree.findAuxSendTree (0, c, auxId).isValid());
            EXPECT_TRUE (session.mixers[0]->channels[c]->auxSends.empty());
        }

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (state(), before);

        // The records are read as well as the tree, since the restored nodes must also arrive
        // there. The "post" set by the helper has to come back as PostFader, while the send of
        // ch_3, whose tap point was never set, is PreFader.
        auto const& first = *session.mixers[0]->channels[0]->findAuxSend (auxId);
        EXPECT_FLOAT_EQ (first.sendLevel.load(), -6.0f);
        EXPECT_EQ (first.tapPoint.load(), Okari::AuxSend::PostFader);
        EXPECT_TRUE (first.sendEnabled.load());
        auto const& third = *session.mixers[0]->channels[2]->findAuxSend (auxId);
        EXPECT_FLOAT_EQ (third.sendLevel.load(), -12.0f);
        EXPECT_EQ (third.tapPoint.load(), Okari::AuxSend::PreFader);
        EXPECT_FALSE (third.sendEnabled.load());

        auto const restore = messagesContaining (log, "restoreAuxSends");
        // Must stop the test when it fails, because the lines below index up to restore[4].
        ASSERT_GE (restore.size(), 5u);
        EXPECT_EQ (restore[0], "[INFO]    restoreAuxSends: Starting, removedAuxSends.size() = 4");
        // Five channels, four regular and the aux: the aux node is already back in the mixer when
        // its sends are restored.
        EXPECT_EQ (restore[1], "[INFO]    restoreAuxSends: Found 5 channels in mixer tree");
        EXPECT_EQ (restore[2], "[INFO]    restoreAuxSends: Restoring send for channel ch_1 targeting " + auxId + " with level -6");
        // The undo is followed up once at its end, so no sync has given ch_1
        // a send to the aux before its kept send goes back.
        EXPECT_EQ (restore[3], "[INFO]    restoreAuxSends: Creating AuxSends container for channel ch_1");
        EXPECT_EQ (restore[4], "[INFO]    restoreAuxSends: Appending send tree to AuxSends container");

        // Redo and undo again end in the same two states.
        ASSERT_TRUE (undoManager.redo());
        EXPECT_TRUE (session.mixers[0]->channels[0]->auxSends.empty());
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (state(), before);
    }

    TEST_F (ChannelCommands, AKeptSendWhoseChannelIsGoneIsSkippedAndTheOthersRestored)
    {
        auto const auxId = addAuxWithSends();
        auto command = Okari::makeDeleteChannelCommand (tree, session, undoManager, 0, 4);
        // Kept so that the test can change what the command has stored while it waits in the
        // history.
        auto* remove = command.get();
        ASSERT_TRUE (execute (std::move (command)));
        // Entry 1 is the send of ch_2, as sends are stored in channel order. With an unknown id in
        // it, undo finds no channel to give the send to.
        remove->removedAuxSends[1].channelId = "ch_gone";

        LevelLogCapture log;
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (messagesContaining (log, "not found"),
                   (std::vector<std::string>{ "[INFO]    restoreAuxSends: Channel ch_gone not found in mixer tree!" }));
        // Entries 0 and 2 stand on either side of the broken one, so both passing shows that the
        // restore goes on after a miss.
        EXPECT_EQ (tree.findAuxSendTree (0, 0, auxId)[IDs::sendLevel], juce::var (-6.0));
        EXPECT_EQ (tree.findAuxSendTree (0, 2, auxId)[IDs::sendLevel], juce::var (-12.0));
    }

    TEST_F (ChannelCommands, AuxWithoutIdKeepsNoSendsAndMissingNodesAreLogged)
    {
        LevelLogCapture log;
        auto const before = state();

        // Position 4 is just past the last of the four channels. The second call fails one step
        // earlier, on the mixer, and so logs a different message.
        EXPECT_FALSE (execute (Okari::makeDeleteChannelCommand (tree, session, undoManager, 0, 4)));
        EXPECT_FALSE (execute (Okari::makeDeleteChannelCommand (tree, session, undoManager, 2, 0)));
        EXPECT_EQ (state(), before);
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (messagesContaining (log, "DeleteChannelCommand"),
                   (std::vector<std::string>{
                       "[WARNING] DeleteChannelCommand::perform: channel not found (mixerIdx=0, channelIdx=4, channelsInMixer=4)",
                       "[WARNING] DeleteChannelCommand::perform: mixer not found (mixerIdx=2, channelIdx=0)" }));

        // Done on a command of its own, since the tree's upkeep would fill the id in.
        juce::ValueTree mixer (IDs::Mixer);
        // This mixer and aux node stand alone, outside the session's tree, and the aux has no
        // uniqueId.
        juce::ValueTree aux (IDs::Channel);
        aux.setProperty (IDs::channelKind, "aux", nullptr);
        mixer.appendChild (aux, nullptr);
        Okari::DeleteChannelCommand command (tree, session, undoManager, 0, 0);
        // Called directly, without performing the command, so the indices given to its constructor
        // play no part. Without an id the method stops after its first message: no "Stored" line
        // follows and nothing is kept.
        command.storeAuxSendsForAuxChannel ({}, mixer);
        EXPECT_EQ (messagesContaining (log, "storeAuxSendsForAuxChannel"),
                   (std::vector<std::string>{ "[INFO]    storeAuxSendsForAuxChannel: Storing sends targeting aux " }));
        EXPECT_TRUE (command.removedAuxSends.empty());
    }
} // namespace

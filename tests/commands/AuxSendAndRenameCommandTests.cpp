/*
 * Checks that aux send and rename commands change both the value tree and the session's records,
 * and what undo writes back when the stored property was missing or finer than a float. The send
 * tests reach the tree node and the record of one send through the same aux id. Where the starting
 * property matters, a test first edits the tree without the undo manager.
 */
#include "commands/CreateChannelCommand.h"
#include "commands/RenameChannelCommand.h"
#include "commands/SetAuxSendEnabledCommand.h"
#include "commands/SetAuxSendLevelCommand.h"
#include "commands/SetAuxSendTapPointCommand.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    struct AuxSendCommands : CommandFixture
    {
        // The new channel lands at index 4, behind the four of the starting session, and its
        // uniqueId is the key to channel 1's send. Counts are reset last, since a test below
        // expects no undo step and no modified marks.
        AuxSendCommands()
        {
            run<Okari::CreateChannelCommand> (0, "Verb", 1, 1);
            auxId = tree.getChannelTree (0, 4)[IDs::uniqueId].toString();
            resetCounts();
        }

        juce::ValueTree send() const { return tree.findAuxSendTree (0, 1, auxId); }
        // auxId must name a send that channel 1 holds, because the result of the lookup is
        // dereferenced at once.
        Okari::AuxSend& record() const { return *session.mixers[0]->channels[1]->findAuxSend (auxId.toStdString()); }

        juce::String auxId;
    };

    TEST_F (AuxSendCommands, LevelReachesTheRecordAndUndoRestoresItToFloatPrecision)
    {
        // This double has more digits than a float holds. Undo brings back the nearest float,
        // widened to double, so the state after undo differs from the one before; redo still
        // matches, as -12 is exact in both types.
        send().setProperty (IDs::sendLevel, -7.123456789, nullptr);
        auto const before = state();

        ASSERT_TRUE (run<Okari::SetAuxSendLevelCommand> (0, 1, auxId, -12.0f));
        EXPECT_EQ (send()[IDs::sendLevel], juce::var (-12.0));
        EXPECT_FLOAT_EQ (record().sendLevel.load(), -12.0f);
        auto const after = state();

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (send()[IDs::sendLevel], juce::var (static_cast<double> (-7.123456789f)));
        EXPECT_NE (state(), before);
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (state(), after);
    }

    TEST_F (AuxSendCommands, TapPointToggleCountsAnythingButPreAsPost)
    {
        struct Case
        {
            const char* stored; // nullptr: no property
            const char* written;
            const char* undone;
        };

        // The match is on exact text: "pre" turns to "post", while "Pre" or an absent property
        // turns to "pre". Undo restores "Pre" with its capital, but an absent property comes back
        // as "post".
        const Case cases[] = { { nullptr, "pre", "post" }, { "post", "pre", "post" }, { "Pre", "pre", "Pre" }, { "", "pre", "" }, { "pre", "post", "pre" } };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.stored == nullptr ? "absent" : c.stored);

            if (c.stored == nullptr)
                send().removeProperty (IDs::tapPoint, nullptr);
            else
                send().setProperty (IDs::tapPoint, c.stored, nullptr);

            // Performed directly: through the dispatcher the pre-command sync
            // would already have written the record's reading of the text.
            Okari::SetAuxSendTapPointCommand command (tree, session, undoManager, 0, 1, auxId);
            ASSERT_TRUE (command.perform());
            EXPECT_EQ (send()[IDs::tapPoint].toString(), c.written);
            EXPECT_EQ (record().tapPoint.load(), juce::String (c.written) == "pre" ? Okari::AuxSend::PreFader : Okari::AuxSend::PostFader);
            ASSERT_TRUE (command.undo());
            EXPECT_TRUE (send().hasProperty (IDs::tapPoint));
            EXPECT_EQ (send()[IDs::tapPoint].toString(), c.undone);
        }
    }

    TEST_F (AuxSendCommands, OnOffToggleTwiceLeavesTheSendAsItWas)
    {
        // A missing property counts as on, so the first toggle writes false and the second true.
        // Undoing both ends at an explicit true.
        send().removeProperty (IDs::sendEnabled, nullptr);
        ASSERT_TRUE (run<Okari::SetAuxSendEnabledCommand> (0, 1, auxId));
        EXPECT_EQ (send()[IDs::sendEnabled], juce::var (false));
        EXPECT_FALSE (record().sendEnabled.load());
        ASSERT_TRUE (run<Okari::SetAuxSendEnabledCommand> (0, 1, auxId));
        EXPECT_EQ (send()[IDs::sendEnabled], juce::var (true));

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (send()[IDs::sendEnabled], juce::var (false));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (send()[IDs::sendEnabled], juce::var (true));
        EXPECT_TRUE (record().sendEnabled.load());
    }

    TEST_F (AuxSendCommands, ASendThatIsNotThereFailsWithoutUndoStep)
    {
        auto const before = state();
        // The four calls miss in turn on the aux id, on a channel without sends, on the channel
        // index and on the mixer index.
        EXPECT_FALSE (run<Okari::SetAuxSendLevelCommand> (0, 1, "ch_nowhere", -6.0f));
        EXPECT_FALSE (run<Okari::SetAuxSendTapPointCommand> (0, 4, auxId)); // the aux itself has no sends
        EXPECT_FALSE (run<Okari::SetAuxSendEnabledCommand> (0, 9, auxId));
        EXPECT_FALSE (run<Okari::SetAuxSendLevelCommand> (3, 1, auxId, -6.0f));
        EXPECT_EQ (state(), before);
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (modifiedMarks, 0);
    }

    using RenameCommands = CommandFixture;

    TEST_F (RenameCommands, RenameReachesTheRecordAndAnAbsentNameComesBackEmpty)
    {
        auto const before = state();
        ASSERT_TRUE (run<Okari::RenameChannelCommand> (0, 1, "Bass"));
        EXPECT_EQ (session.mixers[0]->channels[1]->name, "Bass");
        // The second state is taken after the rename. The helper ends on the undone side, hence
        // "Ch 2" on the next line.
        expectUndoRedoBetween (before, state());
        EXPECT_EQ (session.mixers[0]->channels[1]->name, "Ch 2");

        tree.getChannelTree (0, 2).removeProperty (IDs::name, nullptr);
        // Performed directly, as in the tap point test, so that the command itself meets the
        // missing name.
        Okari::RenameChannelCommand rename (tree, session, undoManager, 0, 2, "Keys");
        ASSERT_TRUE (rename.perform());
        ASSERT_TRUE (rename.undo());
        EXPECT_TRUE (tree.getChannelTree (0, 2).hasProperty (IDs::name));
        EXPECT_EQ (tree.getChannelTree (0, 2)[IDs::name].toString(), "");

        EXPECT_FALSE (run<Okari::RenameChannelCommand> (0, 4, "None"));
    }

    TEST_F (RenameCommands, RenumberingInOneTransactionUndoesInOneStep)
    {
        undoManager.beginNewTransaction ("Renumber Channels");

        // No transaction is opened between these calls, so all three renames join the one begun
        // above. The last, c = 2, gives 2 + 10 and so "In 12".
        for (size_t c = 0; c < 3; ++c)
            dispatcher->execute (std::make_unique<Okari::RenameChannelCommand> (tree, session, undoManager, 0, c, "In " + juce::String ((int)c + 10)));

        EXPECT_EQ (session.mixers[0]->channels[2]->name, "In 12");
        EXPECT_EQ (undoManager.getUndoDescription(), "Renumber Channels");
        ASSERT_TRUE (undoManager.undo());

        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ (session.mixers[0]->channels[c]->name, "Ch " + std::to_string (c + 1));

        EXPECT_FALSE (undoManager.canUndo());
    }
} // namespace

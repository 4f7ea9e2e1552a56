/*
 * Runs the channel and main-bus value commands (gain, pan, mute, solo) through the fixture's
 * dispatcher and undo manager, and checks the result in two places: the property in the ValueTree
 * and, for many steps, the atomic in the session's mixer record. A command writes the tree, the
 * record has to follow, and undo and redo have to move both. The tests also cover the value a
 * command captures for its undo, commands aimed at nodes that are not there, and several commands
 * sharing one transaction.
 */
#include "commands/SetChannelGainCommand.h"
#include "commands/SetChannelMuteCommand.h"
#include "commands/SetChannelPanCommand.h"
#include "commands/SetChannelSoloCommand.h"
#include "commands/SetMainBusGainCommand.h"
#include "commands/SetMainBusMuteCommand.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    using ValueCommands = CommandFixture;

    TEST_F (ValueCommands, EachCommandWritesItsPropertyReachesTheRecordAndUndoesAndRedoes)
    {
        // These records must be the ones the commands below address: mixer 0, channel 2. Changing
        // an index in one place only would make the record checks watch an untouched channel.
        auto& channel = *session.mixers[0]->channels[2];
        auto& mixer = *session.mixers[0];

        struct Case
        {
            const char* name;
            // A factory rather than a finished command, so each command is built only when its
            // turn in the loop comes, after the earlier cases have been undone.
            std::function<std::unique_ptr<Okari::UICommand>()> make;
            std::function<juce::var()> treeValue;
            // The numbers used here (-6.5, 1.5, -12) are exact in binary, so the float given to
            // the command equals the double compared with it.
            juce::var expected;
            // Flags are read as 1.0 or 0.0 so that one comparison serves all cases: an expected
            // value of true casts to 1.0.
            std::function<double()> recordValue;
        };

        const Case cases[] = {
            { "gain", [&]
              { return std::make_unique<Okari::SetChannelGainCommand> (tree, session, undoManager, 0, 2, -6.5f); },
              [&]
              { return tree.getChannelTree (0, 2)[IDs::gainDb]; },
              -6.5, [&]
              { return channel.gainDb.load(); } },
            { "pan", [&]
              { return std::make_unique<Okari::SetChannelPanCommand> (tree, session, undoManager, 0, 2, 1.5f); },
              [&]
              { return tree.getChannelTree (0, 2)[IDs::pan]; },
              1.5, [&]
              { return channel.pan.load(); } },
            { "mute", [&]
              { return std::make_unique<Okari::SetChannelMuteCommand> (tree, session, undoManager, 0, 2, true); },
              [&]
              { return tree.getChannelTree (0, 2)[IDs::mute]; },
              true, [&]
              { return channel.mute.load() ? 1.0 : 0.0; } },
            { "solo", [&]
              { return std::make_unique<Okari::SetChannelSoloCommand> (tree, session, undoManager, 0, 2, true); },
              [&]
              { return tree.getChannelTree (0, 2)[IDs::solo]; },
              true, [&]
              { return channel.solo.load() ? 1.0 : 0.0; } },
            { "bus gain", [&]
              { return std::make_unique<Okari::SetMainBusGainCommand> (tree, session, undoManager, 0, -12.0f); },
              [&]
              { return tree.getMainBusTree (0)[IDs::mainBusGainDb]; },
              -12.0, [&]
              { return mixer.mainBusGainDb.load(); } },
            { "bus mute", [&]
              { return std::make_unique<Okari::SetMainBusMuteCommand> (tree, session, undoManager, 0, true); },
              [&]
              { return tree.getMainBusTree (0)[IDs::mainBusMute]; },
              true, [&]
              { return mixer.mainBusMute.load() ? 1.0 : 0.0; } },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto const before = state();
            auto const recordBefore = c.recordValue();

            ASSERT_TRUE (execute (c.make()));
            EXPECT_EQ (c.treeValue(), c.expected);
            EXPECT_DOUBLE_EQ (c.recordValue(), static_cast<double> (c.expected));

            auto const after = state();
            expectUndoRedoBetween (before, after);
            // The helper has to finish in the undone state. That also gives the next case the
            // original values to start from.
            EXPECT_DOUBLE_EQ (c.recordValue(), recordBefore);
        }

        EXPECT_EQ (engineRebuilds, 0); // none of them is structural
    }

    TEST_F (ValueCommands, GainAndPanAreWrittenAsDoublesAndMainBusNeverWritesGainDb)
    {
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -3.0f));
        // The type needs its own check, because juce::var equality compares numbers across numeric
        // types.
        EXPECT_TRUE (tree.getChannelTree (0, 0)[IDs::gainDb].isDouble());

        auto const busPropertiesBefore = tree.getMainBusTree (0).getNumProperties();
        ASSERT_TRUE (run<Okari::SetMainBusGainCommand> (0, -4.0f));
        EXPECT_FALSE (tree.getMainBusTree (0).hasProperty (IDs::gainDb));
        // An unchanged count shows that the command overwrote a property the bus already had, and
        // added none beside it.
        EXPECT_EQ (tree.getMainBusTree (0).getNumProperties(), busPropertiesBefore);
        EXPECT_TRUE (tree.getMainBusTree (0)[IDs::mainBusGainDb].isDouble());
    }

    // The gain goes to -3, then -6; undo gives -3, redo -6, and the second undo must give -3
    // again. A redo that captured its previous value after writing would leave that undo at -6.
    TEST_F (ValueCommands, RedoCapturesTheValueInPlaceAtThatMoment)
    {
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 1, -3.0f));
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 1, -6.0f));

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getChannelTree (0, 1)[IDs::gainDb], juce::var (-3.0));
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (tree.getChannelTree (0, 1)[IDs::gainDb], juce::var (-6.0));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getChannelTree (0, 1)[IDs::gainDb], juce::var (-3.0));
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[1]->gainDb.load(), -3.0f);
    }

    TEST_F (ValueCommands, MissingPropertyReadsAsTheDefaultAndUndoWritesIt)
    {
        // The null undo manager keeps these removals out of the history, so the two undos at the
        // end meet only the two commands.
        tree.getChannelTree (0, 0).removeProperty (IDs::gainDb, nullptr);
        tree.getChannelTree (0, 0).removeProperty (IDs::mute, nullptr);

        auto gain = std::make_unique<Okari::SetChannelGainCommand> (tree, session, undoManager, 0, 0, -10.0f);
        // Taken before the move empties the unique_ptr. Reading it afterwards relies on the
        // executed command still being alive, held for its undo.
        auto* gainCommand = gain.get();
        ASSERT_TRUE (execute (std::move (gain)));
        EXPECT_EQ (gainCommand->previousValue, 0.0f);

        auto mute = std::make_unique<Okari::SetChannelMuteCommand> (tree, session, undoManager, 0, 0, true);
        auto* muteCommand = mute.get();
        ASSERT_TRUE (execute (std::move (mute)));
        EXPECT_FALSE (muteCommand->previousValue);

        // The mute is undone first, then the gain. Each undo writes the default it captured
        // instead of removing the property again.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::gainDb], juce::var (0.0));
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::mute], juce::var (false));
    }

    // The second command captures true as its previous value, so its undo writes true. If it
    // recorded no step, the single undo would revert the first command and unmute the channel.
    TEST_F (ValueCommands, MutingAMutedChannelSucceedsAndItsUndoLeavesItMuted)
    {
        ASSERT_TRUE (run<Okari::SetChannelMuteCommand> (0, 0, true));
        ASSERT_TRUE (run<Okari::SetChannelMuteCommand> (0, 0, true));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::mute], juce::var (true));
        EXPECT_TRUE (session.mixers[0]->channels[0]->mute.load());
    }

    TEST_F (ValueCommands, MissingNodeFailsWithoutUndoStepOrChange)
    {
        // One valid command sets the baseline: one undo step and one modified mark, which the
        // failures below must not add to.
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -1.0f));
        auto const before = state();
        auto const undoDescription = undoManager.getUndoDescriptions().size();

        // Channel indices start at 0, so the count itself is the first index past the end.
        auto const channels = tree.getNumChannels (0);
        EXPECT_FALSE (run<Okari::SetChannelGainCommand> (0, channels, -6.0f));
        EXPECT_FALSE (run<Okari::SetChannelSoloCommand> (1, 0, true));
        EXPECT_FALSE (run<Okari::SetMainBusMuteCommand> (3, true));

        tree.getMainBusTree (0).getParent().removeChild (tree.getMainBusTree (0), nullptr);
        // Taken again because removing the bus changes the state by itself; the failed bus command
        // is compared with this snapshot.
        auto const withoutBus = state();
        EXPECT_FALSE (run<Okari::SetMainBusGainCommand> (0, -6.0f));

        EXPECT_EQ (state(), withoutBus);
        // Proves that the snapshot notices a missing bus, so the equality above is a meaningful
        // check.
        EXPECT_NE (before, withoutBus);
        EXPECT_EQ (undoManager.getUndoDescriptions().size(), undoDescription);
        EXPECT_EQ (modifiedMarks, 1);

        // The one step left is the first gain command's.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::gainDb], juce::var (0.0));
        EXPECT_FALSE (undoManager.canUndo());
    }

    // Undo must run backwards: the -12 command restores -6, then the -6 command restores 0. Run
    // forwards, the same steps would end at -6.
    TEST_F (ValueCommands, CommandsInOneTransactionUndoTogetherInReverseOrder)
    {
        undoManager.beginNewTransaction ("Set to Unity");
        dispatcher->execute (std::make_unique<Okari::SetChannelGainCommand> (tree, session, undoManager, 0, 0, -6.0f));
        dispatcher->execute (std::make_unique<Okari::SetChannelGainCommand> (tree, session, undoManager, 0, 0, -12.0f));
        dispatcher->execute (std::make_unique<Okari::SetChannelPanCommand> (tree, session, undoManager, 0, 1, -0.5f));

        // Three actions also means that the two gain changes on the same channel were not merged,
        // which would have left two.
        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 3);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (tree.getChannelTree (0, 0)[IDs::gainDb], juce::var (0.0));
        EXPECT_EQ (tree.getChannelTree (0, 1)[IDs::pan], juce::var (0.0));
        EXPECT_FALSE (undoManager.canUndo());
    }

    TEST_F (ValueCommands, EveryCommandWeighsTheDefaultUnits)
    {
        Okari::SetChannelGainCommand gain (tree, session, undoManager, 0, 0, 0.0f);
        Okari::SetMainBusMuteCommand mute (tree, session, undoManager, 0, true);
        EXPECT_EQ (gain.getSizeInUnits(), 256);
        EXPECT_EQ (mute.getSizeInUnits(), 256);
        // A null result tells JUCE's UndoManager not to merge two actions. Passing the command
        // itself tries the pair most alike.
        EXPECT_EQ (gain.createCoalescedAction (&gain), nullptr);
    }
} // namespace

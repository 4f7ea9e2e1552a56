/*
 * Runs the commands that add, remove, move and bypass insert slots on channels and on the main
 * bus, and checks the live tree, the session records and the log against each other. The fixture
 * starts with slots a, b, c on a channel's chain and x, y on the main bus's, so expected results
 * read as short id lists. Steps sent through run or execute open an undo transaction and get the
 * dispatcher's sync and rebuild, after which tree and records must show the same order. Where a
 * test needs to see what a command alone leaves behind, it resets the dispatcher first and calls
 * perform and undo by hand.
 */
#include "commands/AddPluginCommand.h"
#include "commands/InsertTreeEdits.h"
#include "commands/MainBusAddPluginCommand.h"
#include "commands/MainBusMoveInsertCommand.h"
#include "commands/MainBusRemovePluginCommand.h"
#include "commands/MainBusSetPluginBypassCommand.h"
#include "commands/MoveInsertCommand.h"
#include "commands/RemovePluginCommand.h"
#include "commands/SetPluginBypassCommand.h"
#include "support/AsyncLogCapture.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    // The path follows from the name, so "Delta" gives "/plugins/Delta.vst3", which the node test
    // reads back. An empty name makes a description that the add commands refuse, and the failure
    // tests use it for that.
    juce::PluginDescription fakeDescription (const juce::String& name)
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/plugins/" + name + ".vst3";
        description.uniqueId = 1234;
        return description;
    }

    // The index is given by hand and has to match the slot's place in the chain it is added to:
    // the tests on slotIndex count on 0, 1, 2 and expect a new slot to get 3.
    std::shared_ptr<Okari::PluginSlot> makeSlot (const std::string& id, const juce::String& name, int index)
    {
        return std::make_shared<Okari::PluginSlot> (id, fakeDescription (name), index);
    }

    /** The default session with three slots on channel 0's pre-fader chain
        and two on the main bus's pre-fader chain. */
    Okari::SessionConfig sessionWithSlots()
    {
        auto session = Okari::createDefaultSession();
        auto& channel = *session.mixers[0]->channels[0];
        channel.preFaderInserts->addSlot (makeSlot ("a", "Alpha", 0));
        channel.preFaderInserts->addSlot (makeSlot ("b", "Beta", 1));
        channel.preFaderInserts->addSlot (makeSlot ("c", "Gamma", 2));
        session.mixers[0]->mainBusPreChain->addSlot (makeSlot ("x", "Limiter", 0));
        session.mixers[0]->mainBusPreChain->addSlot (makeSlot ("y", "Clipper", 1));
        return session;
    }

    // Collects the ids in child order and passes over children of other types. The order comes
    // from the position in the tree, not from slotIndex, so a move shows here even though it
    // leaves slotIndex alone.
    std::vector<juce::String> slotIds (const juce::ValueTree& chain)
    {
        std::vector<juce::String> ids;

        for (const auto& child : chain)
            if (child.hasType (IDs::PluginSlot))
                ids.push_back (child[IDs::slotId].toString());

        return ids;
    }

    // The record side of slotIds: the order is that of the slots vector, which a rebuild has to
    // bring in line with the tree.
    std::vector<std::string> recordIds (const std::shared_ptr<Okari::InsertChain>& chain)
    {
        std::vector<std::string> ids;

        for (const auto& slot : chain->slots)
            ids.push_back (slot->slotId);

        return ids;
    }

    /** Bytes as a plug-in's saved state might hold them. */
    juce::MemoryBlock stateOfSize (size_t size)
    {
        juce::MemoryBlock state;
        state.setSize (size);

        // The cast keeps the low eight bits, so the values wrap: i = 36 gives 252 and i = 37 gives
        // 259, stored as 3. A block of 300 bytes therefore runs through all 256 byte values, zero
        // included, and a state cut short or passed on as plain text would not compare equal. The
        // loop must write each byte, since setSize does not clear new memory by default.
        for (size_t i = 0; i < size; ++i)
            state[i] = (char)(i * 7);

        return state;
    }

    // The length check is needed beside containsOnly, which is also true for an empty string.
    bool isLowerHex32 (const juce::String& text)
    {
        return text.length() == 32 && text.containsOnly ("0123456789abcdef");
    }

    // The accessors look up the chain or record on each call, so a test need not hold one across a
    // rebuild that may replace it. The tree accessors return handles to the shared node: removing
    // a child through one changes the live tree.
    struct InsertCommands : CommandFixture
    {
        InsertCommands()
            : CommandFixture (sessionWithSlots())
        {
        }

        juce::ValueTree channelChain (bool pre = true) { return Okari::getInsertChainTree (tree.getChannelTree (0, 0), pre); }
        juce::ValueTree busChain (bool pre = true) { return Okari::findMainBusChainTree (tree, 0, pre); }
        Okari::InsertChain& channelRecord() { return *session.mixers[0]->channels[0]->preFaderInserts; }
        Okari::InsertChain& busRecord() { return *session.mixers[0]->mainBusPreChain; }
    };

    using Ids = std::vector<juce::String>;

TEST_F (InsertCommands, AddAppendsAFreshSlotThatUndoKeepsWithItsStateForRedo)
{
    OkariTest::AsyncLogCapture log;
    // The fixture's setup is not reset here and may have counted rebuilds of its own, so the test
    // compares with the number before the command.
    const int rebuildsBefore = engineRebuilds;

    auto command = std::make_unique<Okari::AddPluginCommand> (tree, session, undoManager, 0, 0, fakeDescription ("Delta"), true);
    // execute takes the command over, so its public fields are read through this raw pointer. That
    // relies on the undo history keeping the command alive through undo and redo.
    auto* add = command.get();
    ASSERT_TRUE (execute (std::move (command)));

    // A copy, so that the check after redo compares with the first id and not the field with
    // itself. The id is new in each run, which is why its form is checked and its value is then
    // used as a variable.
    const auto firstId = add->slotId;
    EXPECT_TRUE (isLowerHex32 (firstId)) << firstId;
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "a", "b", "c", firstId }));

    // A structural change: the engine follows and the record exists.
    EXPECT_EQ (engineRebuilds, rebuildsBefore + 1);
    ASSERT_NE (channelRecord().findSlot (firstId.toStdString()), nullptr);
    EXPECT_TRUE (log.contains ("AddPluginCommand: added slot " + firstId.toStdString() + " for plugin Delta (pre)"));

    // The record holds what the last capture read from the running plug-in.
    const auto captured = stateOfSize (300);
    // The state is put into the record and not into the tree node. Undo has to fetch it from there
    // before the node goes, or redo would bring back a slot without its settings.
    channelRecord().findSlot (firstId.toStdString())->pluginState = captured;

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "a", "b", "c" }));
    EXPECT_EQ (recordIds (session.mixers[0]->channels[0]->preFaderInserts), (std::vector<std::string>{ "a", "b", "c" }));
    EXPECT_TRUE (log.contains ("AddPluginCommand::undo: removed slot " + firstId.toStdString()));

    // Redo brings back the slot the user had: its id, place and state.
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (add->slotId, firstId);
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "a", "b", "c", firstId }));
    // The node holds the state as Base64 text and the record holds it as bytes, so both forms are
    // checked after redo.
    EXPECT_EQ (Okari::findSlotChild (channelChain(), firstId)[IDs::pluginState].toString(), captured.toBase64Encoding());
    // Looked up again because the undo took the earlier record out of the chain.
    const auto record = channelRecord().findSlot (firstId.toStdString());
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->pluginState, captured);
    EXPECT_EQ (record->description.name, "Delta");

    // And again: every undo keeps the state the record holds then.
    const auto later = stateOfSize (40);
    // A second state of another size shows that undo reads the record afresh: a command that kept
    // its first copy would bring back 300 bytes here instead of 40.
    record->pluginState = later;
    ASSERT_TRUE (undoManager.undo());
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (channelRecord().findSlot (firstId.toStdString())->pluginState, later);
}

TEST_F (InsertCommands, AddMakesANodeWithTheNextSlotIndexAndNoState)
{
    dispatcher.reset(); // the node as the command makes it, before any sync rewrites it

    // The command lives on the stack and is performed by hand, so the undo manager never owns it.
    Okari::AddPluginCommand add (tree, session, undoManager, 0, 0, fakeDescription ("Delta"), true);
    EXPECT_EQ (add.getSizeInUnits(), 256);
    ASSERT_TRUE (add.perform());

    // The chain holds a, b and c as children 0 to 2, so the appended node is child 3 and its
    // slotIndex is 3 as well.
    const auto node = channelChain().getChild (3);
    EXPECT_EQ (node[IDs::slotId].toString(), add.slotId);
    EXPECT_EQ ((int)node[IDs::slotIndex], 3);
    EXPECT_FALSE ((bool)node[IDs::bypassed]);
    EXPECT_EQ (node[IDs::parentChannelId].toString(), "");
    // The property must be absent altogether, not present with an empty value.
    EXPECT_FALSE (node.hasProperty (IDs::pluginState));
    EXPECT_EQ (node[IDs::pluginName].toString(), "Delta");
    EXPECT_EQ (node[IDs::pluginFormat].toString(), "VST3");
    EXPECT_EQ (node[IDs::pluginFileOrId].toString(), "/plugins/Delta.vst3");
    EXPECT_EQ (node[IDs::pluginUid].toString(), "1234");
}

TEST_F (InsertCommands, AddToThePostFaderChainOfAnEmptyChannel)
{
    ASSERT_TRUE ((run<Okari::AddPluginCommand> (0, 2, fakeDescription ("Delta"), false)));

    // The flag false selects the post-fader chain. Numbering starts at 0 there, and the pre-fader
    // chain of the same channel must stay empty.
    const auto chain = Okari::getInsertChainTree (tree.getChannelTree (0, 2), false);
    ASSERT_EQ (chain.getNumChildren(), 1);
    EXPECT_EQ ((int)chain.getChild (0)[IDs::slotIndex], 0);
    EXPECT_EQ (session.mixers[0]->channels[2]->postFaderInserts->getNumSlots(), 1u);
    EXPECT_TRUE (session.mixers[0]->channels[2]->preFaderInserts->isEmpty());
}

TEST_F (InsertCommands, FailedAddsLogTheirReasonAndLeaveNoUndoStep)
{
    struct Case
    {
        size_t mixer;
        size_t channel;
        juce::String name;
        std::string line;
    };

    // A missing mixer and a missing channel give the same message; the empty name is refused with
    // a message of its own.
    const Case cases[] = {
        { 0, 0, "", "AddPluginCommand: no plugin description" },
        { 0, 9, "Delta", "AddPluginCommand: channel not found" },
        { 3, 0, "Delta", "AddPluginCommand: channel not found" },
    };

    for (const auto& c : cases)
    {
        // A new capture for each case, since the last two cases expect the same line and one
        // shared capture would let the second pass on the first one's output.
        OkariTest::AsyncLogCapture log;
        const auto before = state();
        // run opens a transaction before the command is tried, so the check on canUndo after the
        // loop shows that a refused command leaves no empty step behind.
        EXPECT_FALSE ((run<Okari::AddPluginCommand> (c.mixer, c.channel, fakeDescription (c.name), true)));
        EXPECT_TRUE (log.contains (c.line)) << c.line;
        EXPECT_EQ (state(), before);
    }

    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_EQ (modifiedMarks, 0);

    // A channel node without its chain (the dispatcher's sync would put it back).
    dispatcher.reset();
    auto channel = tree.getChannelTree (0, 1);
    // The node is removed without the undo manager, so this preparation adds no undo step. The
    // channel variable is a handle to the live node, so the commands below find the chain gone.
    channel.removeChild (Okari::getInsertChainTree (channel, true), nullptr);
    OkariTest::AsyncLogCapture log;
    Okari::AddPluginCommand add (tree, session, undoManager, 0, 1, fakeDescription ("Delta"), true);
    EXPECT_FALSE (add.perform());
    EXPECT_TRUE (log.contains ("AddPluginCommand: insert chain not found"));

    // Slot a lives on channel 0, but the command stops before it looks for a slot: the chain
    // lookup logs its failure first, then the command logs its own.
    Okari::RemovePluginCommand remove (tree, session, undoManager, 0, 1, "a", true);
    EXPECT_FALSE (remove.perform());
    EXPECT_TRUE (log.contains ("findInsertChainTree: no matching InsertChain found"));
    EXPECT_TRUE (log.contains ("RemovePluginCommand: InsertChain not found (preFader=1)"));
}

TEST_F (InsertCommands, RemovingTheMiddleSlotKeepsItsStateForUndo)
{
    // The record holds what the last capture read from the running plug-in.
    const auto captured = stateOfSize (1234);
    channelRecord().findSlot ("b")->pluginState = captured;
    // Bypass is set first so that the removed node carries a property besides the state. It is a
    // transaction of its own, so the single undo further down takes back the removal and leaves
    // the slot bypassed.
    ASSERT_TRUE ((run<Okari::SetPluginBypassCommand> (0, 0, juce::String ("b"), true, true)));

    OkariTest::AsyncLogCapture log;
    auto command = std::make_unique<Okari::RemovePluginCommand> (tree, session, undoManager, 0, 0, "b", true);
    auto* remove = command.get();
    // Before perform there is no stored node, so the size is the base of 512 alone.
    EXPECT_EQ (remove->getSizeInUnits(), 512);
    ASSERT_TRUE (execute (std::move (command)));

    EXPECT_EQ (remove->removedIndex, 1);
    EXPECT_EQ (remove->removedSlot[IDs::pluginState].toString(), captured.toBase64Encoding());
    // The undo manager limits its history by these units, so a removal that keeps a large state
    // has to weigh more. 1234 bytes become roughly 1650 Base64 characters, which count here
    // together with the rest of the node's XML.
    EXPECT_EQ (remove->getSizeInUnits(), 512 + remove->removedSlot.toXmlString().length());
    EXPECT_TRUE (remove->removedSlot.toXmlString().startsWith ("<?xml"));
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "a", "c" }));
    EXPECT_EQ (recordIds (session.mixers[0]->channels[0]->preFaderInserts), (std::vector<std::string>{ "a", "c" }));
    EXPECT_TRUE (log.contains ("RemovePluginCommand: Synced savedState (1234 bytes) to ValueTree before removal"));
    EXPECT_TRUE (log.contains ("RemovePluginCommand: Removed slot b at index 1"));
    // The child count is read after the removal, which works because the slot is taken out of the
    // chain node and the channel's own number of children stays the same.
    EXPECT_TRUE (log.contains ("findInsertChainTree: looking for chainType=pre in "
                               + std::to_string (tree.getChannelTree (0, 0).getNumChildren()) + " children"));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "a", "b", "c" }));
    // Undo has to put the stored node back at index 1 with its properties, not append it: the
    // order a, b, c above and the values below check both.
    const auto restored = Okari::findSlotChild (channelChain(), "b");
    EXPECT_TRUE ((bool)restored[IDs::bypassed]);
    EXPECT_EQ (restored[IDs::pluginState].toString(), captured.toBase64Encoding());

    // The rebuilt record carries the state and the bypass to the recreation.
    const auto record = channelRecord().findSlot ("b");
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->pluginState, captured);
    EXPECT_TRUE (record->isBypassed());
    EXPECT_TRUE (log.contains ("RemovePluginCommand::undo: Restored slot b at index 1"));
}

TEST_F (InsertCommands, UndoOfARemovalAppendsWhenTheChainHasShrunk)
{
    // Without the dispatcher no sync can put back the slots that the test takes out by hand.
    dispatcher.reset();

    Okari::RemovePluginCommand remove (tree, session, undoManager, 0, 0, "c", true);
    ASSERT_TRUE (remove.perform());
    EXPECT_EQ (remove.removedIndex, 2);

    auto chain = channelChain();
    // Slot c went out at index 2 and left a and b. With a gone too, one child remains, index 2
    // lies past the end, and undo places c after b.
    chain.removeChild (Okari::findSlotChild (chain, "a"), nullptr);
    ASSERT_TRUE (remove.undo());
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "b", "c" }));

    // With no slot left the node goes first.
    Okari::RemovePluginCommand again (tree, session, undoManager, 0, 0, "b", true);
    // Here b goes out at index 0 of b, c. Once c is removed as well, the chain is empty and b
    // returns as its one slot.
    ASSERT_TRUE (again.perform());
    chain.removeChild (Okari::findSlotChild (chain, "c"), nullptr);
    ASSERT_TRUE (again.undo());
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "b" }));
}

TEST_F (InsertCommands, FailedRemovalsLogAndChangeNothing)
{
    OkariTest::AsyncLogCapture log;
    const auto before = state();

    EXPECT_FALSE ((run<Okari::RemovePluginCommand> (0, 0, juce::String ("zz"), true)));
    EXPECT_TRUE (log.contains ("RemovePluginCommand: Slot not found: zz"));
    EXPECT_FALSE ((run<Okari::RemovePluginCommand> (0, 7, juce::String ("a"), true)));
    EXPECT_TRUE (log.contains ("RemovePluginCommand: Channel not found at mixer 0, channel 7"));
    // Compared after both failures, one for an unknown slot and one for an unknown channel, so
    // neither may have touched the tree or the records.
    EXPECT_EQ (state(), before);

    // A command that never ran holds no node, so its undo must report failure and not insert an
    // invalid child.
    Okari::RemovePluginCommand neverPerformed (tree, session, undoManager, 0, 0, "a", true);
    EXPECT_FALSE (neverPerformed.undo());
    EXPECT_TRUE (log.contains ("RemovePluginCommand::undo: No stored slot to restore"));
}

TEST_F (InsertCommands, BypassReachesTheEngineRecordAtOnceAndUndoes)
{
    OkariTest::AsyncLogCapture log;
    // Held for the whole test, so that the pointer comparison below can tell a changed record from
    // a replaced one.
    const auto record = channelRecord().findSlot ("c");
    const int rebuildsBefore = engineRebuilds;

    // perform and undo run here without execute. They leave the slot unbypassed, so the run that
    // follows starts from false and its undo has a 0 to restore and to log.
    Okari::SetPluginBypassCommand direct (tree, session, undoManager, 0, 0, "c", true, true);
    EXPECT_EQ (direct.getSizeInUnits(), 128);
    ASSERT_TRUE (direct.perform());
    EXPECT_TRUE (record->isBypassed()); // before any model rebuild
    ASSERT_TRUE (direct.undo());
    EXPECT_FALSE (record->isBypassed());

    ASSERT_TRUE ((run<Okari::SetPluginBypassCommand> (0, 0, juce::String ("c"), true, true)));
    EXPECT_TRUE ((bool)Okari::findSlotChild (channelChain(), "c")[IDs::bypassed]);
    EXPECT_EQ (channelRecord().findSlot ("c"), record); // the processor's record, not a new one
    EXPECT_TRUE (record->isBypassed());
    EXPECT_EQ (engineRebuilds, rebuildsBefore); // no structural change
    EXPECT_TRUE (log.contains ("SetPluginBypassCommand: Set bypass=1 for slot c"));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_FALSE (record->isBypassed());
    EXPECT_TRUE (log.contains ("SetPluginBypassCommand::undo: Restored bypass=0 for slot c"));
}

TEST_F (InsertCommands, BypassNeedsTheNodeButNotTheRecord)
{
    OkariTest::AsyncLogCapture log;
    // Slot a exists, but on the pre-fader chain; the flag false makes the command look in the
    // post-fader chain, where it is not found.
    EXPECT_FALSE ((run<Okari::SetPluginBypassCommand> (0, 0, juce::String ("a"), false, true)));
    EXPECT_TRUE (log.contains ("SetPluginBypassCommand: Slot not found: a"));

    // A node the engine has no record for yet.
    dispatcher.reset();
    auto node = Okari::PluginSlot ("orphan", fakeDescription ("Orphan"), 3).toValueTree();
    // Built before the node is in the tree, so perform must look the slot up when it runs and not
    // rely on anything found at construction.
    Okari::SetPluginBypassCommand bypass (tree, session, undoManager, 0, 0, "orphan", true, true);
    channelChain().appendChild (node, nullptr);
    EXPECT_TRUE (bypass.perform());
    // The node variable is a handle to the data now in the chain, so it shows what the command
    // wrote.
    EXPECT_TRUE ((bool)node[IDs::bypassed]);
}

TEST_F (InsertCommands, MoveInsertFollowsItsBounds)
{
    struct Case
    {
        int from;
        int to;
        bool moved;
    };

    // Three slots allow positions 0 to 2. Equal positions count as no move, and -1 and 3 are
    // refused as source and as target. In the one valid case, 2 -> 0, the last slot goes to the
    // front and the others shift back, giving 2, 0, 1.
    const Case cases[] = { { 1, 1, false }, { -1, 0, false }, { 0, -1, false }, { 3, 0, false }, { 0, 3, false }, { 2, 0, true } };

    for (const auto& c : cases)
    {
        // A new chain for each case, so a move cannot affect the next one. It has no parent, as
        // MoveInsert works on the chain node alone.
        auto chain = juce::ValueTree (IDs::InsertChain);

        for (const auto* id : { "0", "1", "2" })
            chain.appendChild (Okari::PluginSlot (id, 0).toValueTree(), nullptr);

        OkariTest::AsyncLogCapture log;
        EXPECT_EQ (Okari::MoveInsert (chain, c.from, c.to), c.moved) << c.from << " -> " << c.to;
        // A move writes exactly one line and a refusal none.
        EXPECT_EQ (log.lines().size(), c.moved ? 1u : 0u);
        EXPECT_EQ (slotIds (chain), c.moved ? (Ids{ "2", "0", "1" }) : (Ids{ "0", "1", "2" }));
    }

    // An invalid tree has no children to move, and the call must return false.
    EXPECT_FALSE (Okari::MoveInsert ({}, 0, 1));
}

TEST_F (InsertCommands, MovingASlotReordersTheEngineChainAndUndoRestoresIt)
{
    OkariTest::AsyncLogCapture log;
    const int rebuildsBefore = engineRebuilds;

    // The target is the slot's final position, not a gap to insert before: moving a from 0 to 2
    // gives b, c, a, where inserting before the old index 2 would give b, a, c.
    auto command = std::make_unique<Okari::MoveInsertCommand> (tree, session, undoManager, 0, 0, true, 0, 2);
    EXPECT_EQ (command->getSizeInUnits(), 64);
    ASSERT_TRUE (execute (std::move (command)));
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "b", "c", "a" }));
    EXPECT_EQ (recordIds (session.mixers[0]->channels[0]->preFaderInserts), (std::vector<std::string>{ "b", "c", "a" }));
    EXPECT_EQ (engineRebuilds, rebuildsBefore + 1);
    EXPECT_TRUE (log.contains ("MoveInsert: slot 0 -> 2"));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotIds (channelChain()), (Ids{ "a", "b", "c" }));
    EXPECT_EQ (recordIds (session.mixers[0]->channels[0]->preFaderInserts), (std::vector<std::string>{ "a", "b", "c" }));

    EXPECT_FALSE ((run<Okari::MoveInsertCommand> (0, 0, true, 0, 5)));
    // The first move has already been undone and the refused one adds no step, so nothing is left
    // to undo.
    EXPECT_FALSE (undoManager.canUndo());

    // The command itself leaves every slotIndex as it was.
    dispatcher.reset();
    Okari::MoveInsertCommand move (tree, session, undoManager, 0, 0, true, 0, 2);
    ASSERT_TRUE (move.perform());
    // Slot a is now the last child but still says 0, and b is the first child but says 1. Until
    // something renumbers them, the child position alone tells the order.
    EXPECT_EQ ((int)Okari::findSlotChild (channelChain(), "a")[IDs::slotIndex], 0);
    EXPECT_EQ ((int)channelChain().getChild (0)[IDs::slotIndex], 1);
}

TEST_F (InsertCommands, MainBusAddItsUndoAndRedo)
{
    OkariTest::AsyncLogCapture log;
    auto command = std::make_unique<Okari::MainBusAddPluginCommand> (tree, session, undoManager, 0, fakeDescription ("Comp"), true);
    auto* add = command.get();
    ASSERT_TRUE (execute (std::move (command)));

    EXPECT_TRUE (isLowerHex32 (add->slotId));
    EXPECT_EQ (slotIds (busChain()), (Ids{ "x", "y", add->slotId }));
    // Slots x and y hold 0 and 1, so the new one gets 2.
    EXPECT_EQ ((int)Okari::findSlotChild (busChain(), add->slotId)[IDs::slotIndex], 2);
    EXPECT_EQ (recordIds (session.mixers[0]->mainBusPreChain).size(), 3u);
    EXPECT_TRUE (log.contains ("MainBusAddPluginCommand: added slot " + add->slotId.toStdString() + " for plugin Comp (pre)"));

    const auto slotId = add->slotId;
    const auto captured = stateOfSize (300);
    // As on a channel, the state is written to the record alone, and undo has to save it before
    // the node and its record go.
    busRecord().findSlot (slotId.toStdString())->pluginState = captured;

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotIds (busChain()), (Ids{ "x", "y" }));
    EXPECT_EQ (recordIds (session.mixers[0]->mainBusPreChain), (std::vector<std::string>{ "x", "y" }));

    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (add->slotId, slotId);
    EXPECT_EQ (slotIds (busChain()), (Ids{ "x", "y", slotId }));
    ASSERT_NE (busRecord().findSlot (slotId.toStdString()), nullptr);
    EXPECT_EQ (busRecord().findSlot (slotId.toStdString())->pluginState, captured);

    // The same command with false must add to the other chain, which was empty until now.
    ASSERT_TRUE ((run<Okari::MainBusAddPluginCommand> (0, fakeDescription ("Comp"), false)));
    EXPECT_EQ (session.mixers[0]->mainBusPostChain->getNumSlots(), 1u);
}

TEST_F (InsertCommands, MainBusFailuresAreSilentExceptForAMissingChain)
{
    OkariTest::AsyncLogCapture log;
    EXPECT_FALSE ((run<Okari::MainBusAddPluginCommand> (0, fakeDescription (""), true)));
    // Slot x is on the pre-fader chain, so looking in the post-fader one fails. Together with the
    // empty name, the unknown id and the move to the same place, it must leave the log empty.
    EXPECT_FALSE ((run<Okari::MainBusSetPluginBypassCommand> (0, juce::String ("x"), false, true)));
    EXPECT_FALSE ((run<Okari::MainBusRemovePluginCommand> (0, juce::String ("zz"), true)));
    EXPECT_FALSE ((run<Okari::MainBusMoveInsertCommand> (0, true, 0, 0)));
    EXPECT_TRUE (log.lines().empty());

    EXPECT_FALSE ((run<Okari::MainBusAddPluginCommand> (4, fakeDescription ("Comp"), true)));
    // The whole log is compared, so the missing chain of mixer 4 must add one line and the four
    // refusals before it none.
    EXPECT_EQ (log.lines(), (std::vector<std::string>{ "MainBusAddPluginCommand: main-bus chain tree not found" }));
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (InsertCommands, MainBusRemovalKeepsTheNodeAsTheTreeHeldIt)
{
    // No sync may rewrite the chain nodes before the commands: y's state written by hand and x's
    // lack of one have to reach them as they are set below.
    dispatcher.reset();
    auto chain = busChain();
    Okari::findSlotChild (chain, "y").setProperty (IDs::pluginState, "4.AAAAAA", nullptr);
    busRecord().findSlot ("x")->pluginState.setSize (16); // held only by the record

    Okari::MainBusRemovePluginCommand removeY (tree, session, undoManager, 0, "y", true);
    ASSERT_TRUE (removeY.perform());
    EXPECT_EQ (removeY.removedIndex, 1);
    EXPECT_EQ (removeY.getSizeInUnits(), 512 + removeY.removedSlot.toXmlString().length());

    Okari::MainBusRemovePluginCommand removeX (tree, session, undoManager, 0, "x", true);
    ASSERT_TRUE (removeX.perform());
    // The channel's RemovePluginCommand copies the record's state into the node before it stores
    // it. The main bus command does not, so the 16 bytes in x's record do not appear in the stored
    // node.
    EXPECT_FALSE (removeX.removedSlot.hasProperty (IDs::pluginState));

    // y went out at position 1, which the empty chain no longer has: appended.
    ASSERT_TRUE (removeY.undo());
    // The undos run in the order of the removals, not in reverse. Slot x was taken out at position
    // 0, so it goes in front of the y that is already back.
    ASSERT_TRUE (removeX.undo());
    EXPECT_EQ (slotIds (busChain()), (Ids{ "x", "y" }));
    EXPECT_EQ (Okari::findSlotChild (busChain(), "y")[IDs::pluginState].toString(), "4.AAAAAA");
}

TEST_F (InsertCommands, MainBusBypassIsHeardWithoutAStructuralChange)
{
    const auto record = busRecord().findSlot ("y");
    const int rebuildsBefore = engineRebuilds;

    ASSERT_TRUE ((run<Okari::MainBusSetPluginBypassCommand> (0, juce::String ("y"), true, true)));
    EXPECT_TRUE (record->isBypassed());
    // The same record must still be in the chain: bypass is written into it and does not replace
    // it.
    EXPECT_EQ (busRecord().findSlot ("y"), record);
    EXPECT_EQ (engineRebuilds, rebuildsBefore);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_FALSE (record->isBypassed());
    // Undo has to reach both sides, the record checked above and the tree node checked here.
    EXPECT_FALSE ((bool)Okari::findSlotChild (busChain(), "y")[IDs::bypassed]);
}

TEST_F (InsertCommands, MainBusMoveAndItsUndo)
{
    // Moves y from position 1 to 0, so with two slots the order is simply swapped.
    auto command = std::make_unique<Okari::MainBusMoveInsertCommand> (tree, session, undoManager, 0, true, 1, 0);
    EXPECT_EQ (command->getSizeInUnits(), 64);
    ASSERT_TRUE (execute (std::move (command)));
    EXPECT_EQ (slotIds (busChain()), (Ids{ "y", "x" }));
    EXPECT_EQ (recordIds (session.mixers[0]->mainBusPreChain), (std::vector<std::string>{ "y", "x" }));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (slotIds (busChain()), (Ids{ "x", "y" }));
    EXPECT_EQ (recordIds (session.mixers[0]->mainBusPreChain), (std::vector<std::string>{ "x", "y" }));
    // Redo repeats the move with the same two positions, which gives the same order again because
    // undo has put x and y back first.
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (slotIds (busChain()), (Ids{ "y", "x" }));
}

} // namespace

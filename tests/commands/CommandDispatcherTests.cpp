/*
 * Checks in which order the command dispatcher does its work around a command, an undo, a redo or
 * a direct edit of the tree. A recorder wraps the dispatcher's hooks and listens to the tree, so
 * that the steps of one edit come out as a list of event names. Live values such as a gain take a
 * short road without sync or rebuild, whereas structural edits go from rebuilding the records
 * through the structure hook to rebuilding the engine. Other tests cover failures, loading, a null
 * session, the device state during rebuilds, the link to JUCE's command manager and the grouping
 * of commands into transactions.
 */
#include "commands/CreateChannelCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/SetChannelGainCommand.h"
#include "tests/commands/CommandTestSupport.h"

#include <stdexcept>

using namespace CommandTestSupport;

namespace
{
    /** Hands every call on to a real command and notes it. */
    struct RecordingCommand : Okari::UICommand
    {
        // The wrapper takes over the real command but only refers to the event list, so that its
        // "perform" lands among the events the recorder notes.
        RecordingCommand (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u, std::unique_ptr<Okari::UICommand> wrapped,
                          std::vector<std::string>& eventLog)
            : UICommand (t, s, u)
            , inner (std::move (wrapped))
            , events (eventLog)
        {
        }

        bool perform() override
        {
            // Noted before the call is handed on, so that events caused by the real command come
            // after it in the list.
            events.push_back ("perform");
            return inner->perform();
        }

        bool undo() override { return inner->undo(); }
        // The wrapper has to answer as the wrapped command would. Otherwise a recorded gain
        // command would not pass for one that sets only live values.
        bool setsOnlyLiveValues() const override { return inner->setsOnlyLiveValues(); }

        std::unique_ptr<Okari::UICommand> inner;
        // Must outlive each perform, including one that a redo triggers later.
        std::vector<std::string>& events;
    };

    /** A command that edits the tree through a function, or fails, or throws. */
    struct EditCommand : Okari::UICommand
    {
        // The function is kept with the command and runs on each perform, so what it captures by
        // reference must still exist then.
        EditCommand (SessionTree& t, Okari::SessionConfig& s, juce::UndoManager& u, std::function<bool()> edit)
            : UICommand (t, s, u)
            , doEdit (std::move (edit))
        {
        }

        bool perform() override { return doEdit(); }
        // Reports success without reverting anything; what the function did to the tree stays.
        bool undo() override { return true; }

        std::function<bool()> doEdit;
    };

    /** Notes the road of an edit: the pre-command sync, the rebuilds, the
        structure sync with routing, the hooks and the engine's rebuild. */
    struct RoadRecorder : juce::ValueTree::Listener
    {
        // Chains itself in front of the hooks the fixture has already set, so that the dispatcher
        // keeps doing its normal work while it is watched.
        RoadRecorder (CommandFixture& f)
            : fixture (f)
        {
            auto& d = *fixture.dispatcher;
            wrap (d.onBeforeModelRebuild, "rebuild");
            wrap (d.onCommandExecuted, "executed");

            // A copy of the fixture's hook, which the replacement calls. The structure hook is not
            // passed through wrap because it also has to mark the time it is running.
            auto structure = d.onStructureChanged;
            d.onStructureChanged = [this, structure]
            {
                events.push_back ("structure hook");
                // While the original hook runs, rebuild events and routing syncs caused from
                // within it are not noted, so the list shows the outer road only. The engine
                // rebuild is still noted, as its probe does not look at this flag.
                insideHook = true;
                structure();
                insideHook = false;
            };

            fixture.engineProbe = [this]
            { events.push_back ("engine rebuild"); };
            fixture.tree.root.addListener (this);
        }

        ~RoadRecorder() override { fixture.tree.root.removeListener (this); }

        void wrap (std::function<void()>& hook, std::string name)
        {
            // The old hook must be captured by value. Through a reference the new function would
            // find itself in the variable and call itself without end.
            auto previous = hook;
            hook = [this, previous, name]
            {
                // The event is pushed straight into the list, without dropping repeats as add
                // does, so that a second rebuild in one step would show up.
                if (! insideHook)
                    events.push_back (name);

                // A hook may be unset, and calling an empty std::function throws.
                if (previous)
                    previous();
            };
        }

        // Tells two syncs apart by the moment they happen. A change during a sync while a command
        // is executing belongs to the pre-command sync. After that, a Routing node added during a
        // sync marks the structure sync that includes routing. Changes made outside a sync are
        // ignored, so a command's own edits leave no event.
        void note (const juce::ValueTree& child, bool added)
        {
            if (fixture.dispatcher->isExecuting && fixture.tree.isSyncing)
                add ("pre-sync");
            else if (added && child.hasType (IDs::Routing) && fixture.tree.isSyncing && ! insideHook)
                add ("structure sync with routing");
        }

        void add (const std::string& event)
        {
            // One sync sends many tree notifications, and equal neighbours are merged: ten changes
            // in a row give a single "pre-sync".
            if (events.empty() || events.back() != event)
                events.push_back (event);
        }

        // A property change has no child to report, so the changed node is passed instead.
        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&) override { note (node, false); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override { note (child, true); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int) override { note (child, false); }

        CommandFixture& fixture;
        std::vector<std::string> events;
        bool insideHook = false;
    };

    using Dispatcher = CommandFixture;
    using Events = std::vector<std::string>;

    TEST_F (Dispatcher, GainCommandRoad)
    {
        RoadRecorder road (*this);
        // The outer command notes its perform in the recorder's own list, which puts it in
        // sequence with the hooks.
        ASSERT_TRUE (dispatcher->execute (std::make_unique<RecordingCommand> (
            tree, session, undoManager, std::make_unique<Okari::SetChannelGainCommand> (tree, session, undoManager, 0, 0, -6.0f), road.events)));

        // A live value goes straight into its record: no sync, no rebuild.
        EXPECT_EQ (road.events, (Events{ "perform", "executed" }));
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[0]->gainDb.load(), -6.0f);
        EXPECT_EQ (engineRebuilds, 0);
        // Both flags must be back to false, or the next edit of the tree would be taken for part
        // of this command.
        EXPECT_FALSE (dispatcher->isExecuting);
        EXPECT_FALSE (dispatcher->structureChanged);
    }

    TEST_F (Dispatcher, ChannelCreationRoad)
    {
        RoadRecorder road (*this);
        ASSERT_TRUE (dispatcher->execute (std::make_unique<RecordingCommand> (
            tree, session, undoManager,
            std::make_unique<Okari::CreateChannelCommand> (tree, session, undoManager, 0, "New", 0, 0), road.events)));

        // The pre-sync comes before perform so that the command sees current values. The records
        // are rebuilt before the structure hook, and the engine after it begins. "executed" comes
        // last, when the whole session is consistent again.
        EXPECT_EQ (road.events, (Events{ "pre-sync", "perform", "rebuild", "structure sync with routing", "structure hook",
                                         "engine rebuild", "executed" }));
        EXPECT_EQ (session.mixers[0]->channels.size(), 5u);
        // One structural command counts as one generation, however many nodes it touches.
        EXPECT_EQ (syncManager->getGeneration(), 1u);
    }

    TEST_F (Dispatcher, PreCommandSyncCarriesRecordValuesIntoTheTreeBeforeACommandThatMayCopyIt)
    {
        // A value reaching the records outside the tree.
        session.mixers[0]->channels[1]->gainDb.store (-9.0f);
        double seen = 0.0;

        // The function runs inside perform, so it sees the tree just after the pre-command sync.
        // The comma expression stores the value and then returns true.
        ASSERT_TRUE (run<EditCommand> ([&]
                                       { return seen = tree.getChannelTree (0, 1)[IDs::gainDb], true; }));
        // -9 has an exact form in both float and double, so the way from the record into the tree
        // loses nothing.
        EXPECT_DOUBLE_EQ (seen, -9.0);
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[1]->gainDb.load(), -9.0f);
    }

    TEST_F (Dispatcher, EmptyOrFailingCommandChangesNothingAndCallsNoHook)
    {
        RoadRecorder road (*this);
        // A null command is refused before the pre-command sync, so not even that event appears.
        EXPECT_FALSE (dispatcher->execute (nullptr));
        EXPECT_TRUE (road.events.empty());
        EXPECT_FALSE (dispatcher->structureChanged);

        auto const before = state();
        EXPECT_FALSE (run<EditCommand> ([]
                                        { return false; }));
        // A command that fails has still been preceded by the sync, as its result is not known
        // until it has run. What must be missing is everything after perform: rebuild, structure
        // hook and "executed".
        EXPECT_EQ (road.events, (Events{ "pre-sync" }));
        EXPECT_EQ (state(), before);
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (modifiedMarks, 0);
        EXPECT_EQ (engineRebuilds, 0);
    }

    TEST_F (Dispatcher, ExceptionInPerformClearsExecutingAndPassesOnWithoutHooks)
    {
        // The exception has to reach the caller, and the executing flag must be cleared on the way
        // out although perform never returned.
        EXPECT_THROW (run<EditCommand> ([]() -> bool
                                        { throw std::runtime_error ("boom"); }),
                      std::runtime_error);
        EXPECT_FALSE (dispatcher->isExecuting);
        EXPECT_EQ (modifiedMarks, 0);

        // The dispatcher follows the tree again as it should.
        tree.getChannelTree (0, 0).setProperty (IDs::gainDb, -4.0, nullptr);
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[0]->gainDb.load(), -4.0f);
    }

    TEST_F (Dispatcher, UndoAndRedoAreFollowedOnceAStep)
    {
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "New", 1, 1));
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -6.0f));
        // Created after the two commands so that the list holds only what undo and redo cause.
        RoadRecorder road (*this);

        ASSERT_TRUE (undoManager.undo()); // gain: a live value, stored without a rebuild
        EXPECT_TRUE (road.events.empty());
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[0]->gainDb.load(), 0.0f);

        road.events.clear();
        // Each run above was its own transaction, so this second undo takes back the creation
        // only.
        ASSERT_TRUE (undoManager.undo()); // channel creation: a channel removed
        // No "executed" and no "pre-sync" here: undo goes through the undo manager, and the
        // dispatcher reacts to the changes in the tree.
        EXPECT_EQ (road.events, (Events{ "rebuild", "structure sync with routing", "structure hook", "engine rebuild" }));
        EXPECT_EQ (session.mixers[0]->channels.size(), 4u);

        road.events.clear();
        ASSERT_TRUE (undoManager.redo());
        // Bringing the channel back does not show the routing sync that its removal needs, but the
        // rebuild, hook and engine steps are the same.
        EXPECT_EQ (road.events, (Events{ "rebuild", "structure hook", "engine rebuild" }));
        EXPECT_EQ (session.mixers[0]->channels.size(), 5u);
    }

    TEST_F (Dispatcher, ChannelRemovedOutsideACommandIsSyncedWithRoutingBeforeTheStructureHook)
    {
        RoadRecorder road (*this);
        auto mixer = tree.getMixerTree (0);
        // The null undo manager makes this a bare edit that no command or transaction surrounds.
        // It must still be followed in the same order as the undone creation above.
        mixer.removeChild (tree.getChannelTree (0, 3), nullptr);
        EXPECT_EQ (road.events, (Events{ "rebuild", "structure sync with routing", "structure hook", "engine rebuild" }));
    }

    TEST_F (Dispatcher, StructuralPairsAreJudgedByNodeTypes)
    {
        // Each case makes one kind of edit and says whether it has to count as structural.
        struct Case
        {
            const char* name;
            std::function<void()> edit;
            bool structural;
        };

        // Fetches the chain again on each call, so a case works on the node that is in the tree at
        // that moment.
        auto chain = [this]
        { return tree.getChannelTree (0, 0).getChildWithName (IDs::InsertChain); };
        // The cases run in this order on one tree, and their edits are not undone in between.
        // Slots, routes and the order of channels count as structural; a send node or a name does
        // not.
        const Case cases[] = {
            { "slot into chain", [&]
              { chain().appendChild (juce::ValueTree (IDs::PluginSlot), nullptr); },
              true },
            { "slot order", [&]
              { chain().appendChild (juce::ValueTree (IDs::PluginSlot), nullptr), chain().moveChild (0, 1, nullptr); },
              true },
            { "send into sends", [&]
              { tree.getChannelTree (0, 0).getOrCreateChildWithName (IDs::AuxSends, nullptr).appendChild (juce::ValueTree (IDs::AuxSend), nullptr); },
              false },
            { "channel name", [&]
              { tree.getChannelTree (0, 0).setProperty (IDs::name, "x", nullptr); },
              false },
            { "route into routing", [&]
              { tree.getRoutingTree().appendChild (juce::ValueTree (IDs::Route), nullptr); },
              true },
            { "channel order", [&]
              { tree.getMixerTree (0).moveChild (0, 1, nullptr); },
              true },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Read anew for each case, because the generation keeps growing through the loop. A
            // structural edit must raise it by exactly one, the others by nothing: from 3 to 4, or
            // 3 and still 3.
            auto const generation = syncManager->getGeneration();
            EXPECT_TRUE (run<EditCommand> ([&]
                                           { return c.edit(), true; }));
            EXPECT_EQ (syncManager->getGeneration(), generation + (c.structural ? 1 : 0));
        }
    }

    TEST_F (Dispatcher, ReorderingRoutesOutsideACommandRebuildsWithoutTheStructureHook)
    {
        RoadRecorder road (*this);
        // Takes the first route to index 3. The records have to follow the new order, so the route
        // that was first is now at the back.
        tree.getRoutingTree().moveChild (0, 3, nullptr);
        // The records are rebuilt once; neither the structure hook nor the engine runs for a mere
        // change of order among routes.
        EXPECT_EQ (road.events, (Events{ "rebuild" }));
        EXPECT_EQ (session.routing.connections.back().destinationId, "ch_1");
    }

    TEST_F (Dispatcher, NothingIsRebuiltWhileTheTreeIsLoading)
    {
        RoadRecorder road (*this);
        // While this flag is set, the dispatcher must ignore both a value change and a removed
        // channel, so that a half-loaded tree never reaches the records.
        tree.isLoading = true;
        tree.getChannelTree (0, 0).setProperty (IDs::gainDb, -20.0, nullptr);
        tree.getMixerTree (0).removeChild (tree.getChannelTree (0, 3), nullptr);
        tree.isLoading = false;

        EXPECT_TRUE (road.events.empty());
        // The edited -20 stays in the tree only. Clearing the flag does not make up for the
        // changes that were ignored.
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[0]->gainDb.load(), 0.0f);
        EXPECT_EQ (engineRebuilds, 0);
    }

    // A structural edit leaves the device running through the records'
    // rebuild (the engine, without an open device here, pauses for its own),
    // an aux channel too, though it gives its mixer's channels sends: they
    // get new records instead of changing the running ones.
    TEST_F (Dispatcher, StructuralChangesLeaveTheDeviceRunningThroughTheRecordsRebuild)
    {
        std::vector<int> statesAtRebuild, statesAtEngineRebuild;
        // The hook that was set before is still called from the new one, so the rebuild itself
        // goes on as usual.
        auto previous = dispatcher->onBeforeModelRebuild;
        dispatcher->onBeforeModelRebuild = [&]
        { statesAtRebuild.push_back (deviceState.load()), previous(); };
        // Notes the device state at the moment the engine is rebuilt, for comparison with the
        // state seen during the records' rebuild.
        engineProbe = [&]
        { statesAtEngineRebuild.push_back (deviceState.load()); };

        for (int initial : { 2, 0, 1, 4 })
        {
            SCOPED_TRACE (initial);
            // Only state 2 is changed for the engine's rebuild, to 3. The states 0, 1 and 4 must
            // be found unaltered, so for them the expected value is the initial one.
            auto const paused = initial == 2 ? 3 : initial;

            for (int kind : { 0, 1 })
            {
                SCOPED_TRACE (kind);
                // The state is set and the lists are cleared for each pair of state and kind, so
                // that no round sees entries of another. The undo below also takes the new channel
                // away, so each round starts with the same channels.
                deviceState = initial;
                statesAtRebuild.clear();
                statesAtEngineRebuild.clear();

                ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -1.0f));
                ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "New", 0, kind));
                ASSERT_TRUE (undoManager.undo());

                // The gain edit rebuilds nothing.
                EXPECT_EQ (statesAtRebuild, (std::vector<int>{ initial, initial }));
                // Two entries, one from the creation and one from its undo. For an initial state
                // of 2 the list is 3, 3.
                EXPECT_EQ (statesAtEngineRebuild, (std::vector<int>{ paused, paused }));
                // After both steps the device must be back in the state it started from.
                EXPECT_EQ (deviceState.load(), initial);
            }
        }
    }

    TEST_F (Dispatcher, InvokeCommandNeedsACommandManager)
    {
        // Without a command manager the call reports failure and does nothing else.
        EXPECT_FALSE (dispatcher->invokeCommand (0x1104));

        // A minimal target that knows one command and keeps the ids it is asked to perform.
        struct Target : juce::ApplicationCommandTarget
        {
            juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
            void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (0x1104); }
            void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override { info = juce::ApplicationCommandInfo (id), info.shortName = "Copy Channel Settings"; }
            bool perform (const InvocationInfo& info) override { return invoked.push_back (info.commandID), true; }
            std::vector<int> invoked;
        } target;

        juce::ApplicationCommandManager commands;
        // With a first target set, the manager asks it directly and does not look for one through
        // the focused component, which a test without a window does not have.
        commands.setFirstCommandTarget (&target);
        commands.registerAllCommandsForTarget (&target);
        dispatcher->commandManager = &commands;

        EXPECT_TRUE (dispatcher->invokeCommand (0x1104));
        EXPECT_EQ (target.invoked, (std::vector<int>{ 0x1104 }));
        // The manager is local to this test and the dispatcher belongs to the fixture, so the
        // pointer has to be cleared before the manager goes out of scope.
        dispatcher->commandManager = nullptr;
    }

    TEST_F (Dispatcher, ANullSessionIsNeitherSyncedNorRebuilt)
    {
        // Only the dispatcher's pointer is cleared. The fixture's session still exists, so the
        // test can show that neither edit below reached it.
        dispatcher->session = nullptr;
        // The records are written out as XML to compare them as a whole, which would reveal a
        // change in any serialised value.
        auto const before = Okari::SessionSerializer::toValueTree (session, 0).toXmlString();
        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -6.0f));
        tree.getChannelTree (0, 1).setProperty (IDs::gainDb, -3.0, nullptr);
        EXPECT_EQ (Okari::SessionSerializer::toValueTree (session, 0).toXmlString(), before);
        // One mark for the two edits: running a command still counts as a modification without a
        // session.
        EXPECT_EQ (modifiedMarks, 1);
    }
} // namespace

namespace
{
    TEST_F (Dispatcher, TheCommandManagerHearsOfEveryExecutedCommandButNotOfAnEmptyOne)
    {
        struct StatusListener : juce::ApplicationCommandManagerListener
        {
            void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override {}
            // Counts the notifications that JUCE sends when the state of its commands may have
            // changed.
            void applicationCommandListChanged() override { ++changes; }
            int changes = 0;
        } listener;

        juce::ApplicationCommandManager commands;
        commands.addListener (&listener);
        dispatcher->commandManager = &commands;
        // JUCE delivers this notification later, through the message loop. The loop has to run for
        // a moment before the counter can be trusted, also where no notification is expected.
        auto settle = []
        { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };

        settle();
        // Drops whatever the setup caused, so the counts below begin at zero.
        listener.changes = 0;
        EXPECT_FALSE (dispatcher->execute (nullptr));
        settle();
        EXPECT_EQ (listener.changes, 0);

        // A command that runs and fails still notifies the manager once. Only the null command,
        // which is refused at the start, stays silent.
        EXPECT_FALSE (run<EditCommand> ([]
                                        { return false; }));
        settle();
        EXPECT_EQ (listener.changes, 1);

        ASSERT_TRUE (run<Okari::SetChannelGainCommand> (0, 0, -2.0f));
        settle();
        EXPECT_EQ (listener.changes, 2);

        // The listener and the manager are both locals, so they are parted from each other and
        // from the dispatcher before the test ends.
        commands.removeListener (&listener);
        dispatcher->commandManager = nullptr;
    }
} // namespace

namespace
{
    TEST_F (Dispatcher, CommandsJoinTheTransactionOpenedLastAndAFreshOneSplitsThem)
    {
        resetCounts();
        // Goes straight to the dispatcher, so that a transaction starts only where the test opens
        // one.
        auto gain = [this] (float db)
        { return dispatcher->execute (std::make_unique<Okari::SetChannelGainCommand> (tree, session, undoManager, 0, 0, db)); };

        // The first transaction takes -6 and -7, the second -8 alone. One undo therefore leads
        // from -8 to -7, and the next goes past -6 straight to the initial 0.
        dispatcher->beginNewTransaction();
        ASSERT_TRUE (gain (-6.0f));
        ASSERT_TRUE (gain (-7.0f));
        dispatcher->beginNewTransaction();
        ASSERT_TRUE (gain (-8.0f));

        // Just the -8 command counts here, as the two before it belong to the closed transaction.
        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);
        // A transaction opened without a name has an empty description.
        EXPECT_TRUE (undoManager.getUndoDescription().isEmpty());
        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[0]->gainDb.load(), -7.0f);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_FLOAT_EQ (session.mixers[0]->channels[0]->gainDb.load(), 0.0f);
        EXPECT_FALSE (undoManager.canUndo());
    }
} // namespace

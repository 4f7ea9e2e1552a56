/*
 * Runs commands that create, delete and duplicate mixers on a session that starts with two, and
 * checks what undo and redo give back. The model exists twice, as a live value tree and as session
 * records, and many checks compare the two. The dispatcher follows a structural edit up with a
 * records rebuild, a structure hook and an engine rebuild, and one test counts these. The closing
 * parameterised test mixes mixer and channel commands with recorded moves in a random history,
 * then walks it fully back and forward; one undo must match one edit there.
 */
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "model/SessionTreeTestSupport.h"
#include "tests/commands/CommandTestSupport.h"

using namespace CommandTestSupport;

namespace
{
    /** The default mixer, and a second mixer "mx_b" with two channels. Five
        routes touch the default mixer: two DAW Returns into ch_1, its bus to
        two outputs, and mx_b's bus into ch_3. Two more belong to mx_b only. */
    Okari::SessionConfig makeTwoMixerSession()
    {
        auto session = Okari::createDefaultSession();
        auto second = std::make_shared<Okari::MixerConfig> ("mx_b", "Monitor");
        second->addChannel (std::make_shared<Okari::ChannelConfig> ("ch_b1", "Click", 0, 0));
        second->addChannel (std::make_shared<Okari::ChannelConfig> ("ch_b2", "Talk", 0, 0));
        session.mixers.push_back (second);

        // This route links the two mixers, so deleting either one has to take it. With the default
        // session's four routes there are seven: deleting the default mixer takes five and leaves
        // two, deleting mx_b takes three and leaves four.
        session.routing.addConnection (makeConnection (Okari::MixerMainBus, "mx_b", 0, Okari::MixerChannel, "ch_3", 0));
        session.routing.addConnection (makeConnection (Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "ch_b1", 0));
        session.routing.addConnection (makeConnection (Okari::MixerMainBus, "mx_b", 0, Okari::HardwareOutput, "hw_out_2", 0));
        return session;
    }

    struct MixerCommands : CommandFixture
    {
        MixerCommands()
            : CommandFixture (makeTwoMixerSession())
        {
        }
    };

    TEST_F (MixerCommands, CreateAppendsAMixerAndRedoKeepsItsId)
    {
        auto const before = state();
        auto command = std::make_unique<Okari::CreateMixerCommand> (tree, session, undoManager, "Mix 3");
        // execute takes ownership, so the pointer is taken before the move. Reading it afterwards
        // relies on the undo history keeping the command alive.
        auto* create = command.get();
        ASSERT_TRUE (execute (std::move (command)));

        EXPECT_EQ (create->createdIndex, 2);
        auto const mixer = tree.getMixerTree (2);
        auto const id = mixer[IDs::uniqueId].toString();
        // The id is the prefix plus 32 characters: 3 + 32 = 35.
        EXPECT_EQ (id.length(), 35);
        EXPECT_TRUE (id.startsWith ("mx_"));
        EXPECT_EQ (mixer[IDs::name].toString(), "Mix 3");
        EXPECT_EQ (SessionTreeTestSupport::childTypes (mixer), (std::vector<juce::String>{ "MainBus" }));
        EXPECT_EQ (tree.getMainBusTree (2)[IDs::mainBusGainDb], juce::var (0.0));
        EXPECT_EQ (tree.getMainBusTree (2)[IDs::mainBusMute], juce::var (false));
        ASSERT_EQ (session.mixers.size(), 3u);
        EXPECT_EQ (session.mixers[2]->id, id.toStdString());
        EXPECT_EQ (engineRebuilds, 1);

        // The helper has to end with the command undone, since the redo after it must succeed.
        // That extra redo shows that the id is made once and reused; with a fresh id, routes and
        // later edits that name the mixer by id would no longer find it.
        expectUndoRedoBetween (before, state());
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (tree.getMixerTree (2)[IDs::uniqueId].toString(), id);
    }

    TEST_F (MixerCommands, DeleteTakesEveryRouteOfTheMixerAndUndoPutsThemAllBack)
    {
        auto const before = state();
        auto const routesBefore = routes();
        ASSERT_EQ (routesBefore.size(), 7u);

        auto command = std::make_unique<Okari::DeleteMixerCommand> (tree, session, undoManager, 0);
        auto* remove = command.get();
        ASSERT_TRUE (execute (std::move (command)));

        EXPECT_EQ (remove->removedRoutes.size(), 5u);
        EXPECT_EQ (routes(), (std::vector<std::string>{ "hw_in_0.0 -> ch_b1.0", "mx_b.0 -> hw_out_2.0" }));
        EXPECT_EQ (treeRoutes(), routes());
        ASSERT_EQ (session.mixers.size(), 1u);
        EXPECT_EQ (session.mixers[0]->id, "mx_b");

        // The restored routes and the mixer are followed up together.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (state(), before);
        EXPECT_EQ (tree.getMixerTree (0)[IDs::uniqueId].toString(), "mixer_default");
        // The five restored routes follow the two that stayed. This differs from the setup, where
        // the route from mx_b to ch_3 was added before both of those, and the list pins the new
        // order.
        EXPECT_EQ (routes(), (std::vector<std::string>{ "hw_in_0.0 -> ch_b1.0", "mx_b.0 -> hw_out_2.0", "ipc_out_0.0 -> ch_1.0",
                                                        "ipc_out_1.0 -> ch_1.1", "mixer_default.0 -> hw_out_0.0",
                                                        "mixer_default.1 -> hw_out_1.0", "mx_b.0 -> ch_3.0" }));
        EXPECT_EQ (treeRoutes(), routes());

        // A redo removes them outside a command, the same five.
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (routes(), (std::vector<std::string>{ "hw_in_0.0 -> ch_b1.0", "mx_b.0 -> hw_out_2.0" }));
        EXPECT_EQ (treeRoutes(), routes());
        // The count stays at five after the redo. A list that was appended to without being
        // cleared would hold ten, and the next undo would restore routes twice.
        EXPECT_EQ (remove->removedRoutes.size(), 5u);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (state(), before);
        EXPECT_EQ (treeRoutes(), routes());
        EXPECT_EQ (routes().size(), 7u);
    }

    /** Counts the follow-ups of the dispatcher: records rebuilds, structure
        hooks and the engine's rebuilds (each a hand-over of a new state). */
    struct FollowUpCount
    {
        // The hooks keep references to this object's counters and stay installed, so it must
        // outlive the last follow-up of the test, and a copy of it would not count.
        explicit FollowUpCount (CommandFixture& f)
            : fixture (f)
        {
            count (f.dispatcher->onBeforeModelRebuild, rebuilds);
            count (f.dispatcher->onStructureChanged, structureHooks);
        }

        static void count (std::function<void()>& hook, int& counter)
        {
            // The init capture copies the old hook before the assignment replaces it. Capturing
            // hook by reference would make the new function call itself without end.
            hook = [previous = hook, &counter]
            {
                ++counter;

                // A hook that was never set is an empty std::function, and calling one throws
                // std::bad_function_call.
                if (previous)
                    previous();
            };
        }

        void reset()
        {
            rebuilds = structureHooks = 0;
            fixture.engineRebuilds = 0;
        }

        std::vector<int> counts() const { return { rebuilds, structureHooks, fixture.engineRebuilds }; }

        CommandFixture& fixture;
        int rebuilds = 0;
        int structureHooks = 0;
    };

    TEST_F (MixerCommands, UndoAndRedoOfDeletingAMixerWithManyRoutesAreFollowedOnce)
    {
        // Forty more channels on mx_b, each fed by a hardware input: its
        // deletion takes 43 routes.
        for (int n = 0; n < 40; ++n)
            ASSERT_TRUE (run<Okari::CreateChannelCommand> (1, "In " + juce::String (n), 0, 0));

        // Starting at 2 skips ch_b1 and ch_b2, so each of the forty new channels gets one route.
        // With the three that mx_b already has, that makes 43.
        for (size_t n = 2; n < tree.getNumChannels (1); ++n)
        {
            auto const id = tree.getChannelTree (1, n)[IDs::uniqueId].toString().toStdString();
            session.routing.addConnection (makeConnection (Okari::HardwareInput, "hw_in_1", 0, Okari::MixerChannel, id, 0));
        }

        // The routes were added to the session records without a command, so they go into the tree
        // first. In the other order the rebuild would read a tree that lacks the forty routes.
        tree.syncRouting (session.routing);
        tree.rebuildSessionFromTree (session);

        // The last mixer comes back behind the nodes of other kinds, so the
        // records and the routes are compared, not the raw tree.
        auto const before = state().records;

        auto command = std::make_unique<Okari::DeleteMixerCommand> (tree, session, undoManager, 1);
        auto* remove = command.get();
        ASSERT_TRUE (execute (std::move (command)));
        ASSERT_EQ (remove->removedRoutes.size(), 43u);
        auto const after = state().records;

        FollowUpCount followUps (*this);
        auto const once = std::vector<int>{ 1, 1, 1 };

        // The second round checks that undoing a redone delete is still followed up once, not once
        // per route. A round ends with the mixer deleted, hence the extra undo after the loop.
        for (int round = 0; round < 2; ++round)
        {
            followUps.reset();
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (followUps.counts(), once);
            EXPECT_EQ (state().records, before);
            EXPECT_EQ (treeRoutes(), routes());

            followUps.reset();
            ASSERT_TRUE (undoManager.redo());
            EXPECT_EQ (followUps.counts(), once);
            EXPECT_EQ (state().records, after);
            EXPECT_EQ (treeRoutes(), routes());
        }

        // The same when a view takes back the transaction it is still in.
        ASSERT_TRUE (undoManager.undo());
        // undoCurrentTransactionOnly does nothing once a new transaction has begun, so the delete
        // is run afresh and nothing else is started before it is taken back.
        ASSERT_TRUE (run<Okari::DeleteMixerCommand> (1));
        followUps.reset();
        ASSERT_TRUE (undoManager.undoCurrentTransactionOnly());
        EXPECT_EQ (followUps.counts(), once);
        EXPECT_EQ (state().records, before);
        EXPECT_EQ (treeRoutes(), routes());
    }

    TEST_F (MixerCommands, DeletingTheLastMixerAndUndoingAppendsItAfterTheOthers)
    {
        auto const before = state();
        ASSERT_TRUE (run<Okari::DeleteMixerCommand> (1));
        EXPECT_EQ (routes().size(), 4u);
        EXPECT_EQ (session.mixers.size(), 1u);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (state().records, before.records);
        EXPECT_EQ (tree.getMixerTree (1)[IDs::uniqueId].toString(), "mx_b");
        // getMixerTree counts mixers alone, while indexOf counts children of all types. So mx_b is
        // mixer 1 again, yet its node now lies behind the IPC node, which is why the records are
        // compared above and not the raw tree.
        EXPECT_GT (tree.root.indexOf (tree.getMixerTree (1)), tree.root.indexOf (tree.getIPCTree()));
    }

    // With two mixers, 2 is the first position past the end. A rejected command must leave no
    // trace: the same state, nothing to undo and no mark that the session was modified.
    TEST_F (MixerCommands, PositionsThatNameNoMixerFailWithoutAnUndoEntry)
    {
        auto const before = state();
        EXPECT_FALSE (run<Okari::DeleteMixerCommand> (2));
        EXPECT_FALSE (execute (Okari::makeDuplicateMixerCommand (tree, session, undoManager, 2)));
        EXPECT_FALSE (execute (Okari::makeDuplicateMixerCommand (tree, session, undoManager, -1)));
        EXPECT_EQ (state(), before);
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_EQ (modifiedMarks, 0);
    }

    TEST_F (MixerCommands, DuplicateCopiesChannelsAndTheirOwnSendsUnderNewIds)
    {
        // ch_1 sends to a new aux channel at -6 dB, off, post-fader; ch_2
        // sends to an aux of another mixer, which the copy drops.
        ASSERT_TRUE (run<Okari::CreateChannelCommand> (0, "Verb", 1, 1));
        auto const auxId = tree.getChannelTree (0, 4)[IDs::uniqueId].toString().toStdString();
        // Creating the aux channel has already given ch_1 a send to it, so the send is looked up
        // here rather than made. The aux is channel 4, behind the four of the default mixer.
        auto send = tree.findAuxSendTree (0, 0, auxId);
        ASSERT_TRUE (send.isValid());
        send.setProperty (IDs::sendLevel, -6.0, nullptr);
        send.setProperty (IDs::sendEnabled, false, nullptr);
        send.setProperty (IDs::tapPoint, "post", nullptr);
        // ch_b2 belongs to mx_b, so the duplicate has no channel of its own to point this send at.
        // Keeping it would make the copy feed a foreign mixer.
        session.mixers[0]->channels[1]->auxSends.push_back (std::make_shared<Okari::AuxSend> ("send_x", "ch_b2"));
        tree.getChannelTree (0, 2).setProperty (IDs::channelColour, "ff00ff00", nullptr);
        tree.getMixerTree (0).setProperty (IDs::mixerColour, "ff112233", nullptr);
        tree.getMainBusTree (0).setProperty (IDs::mainBusGainDb, -3.0, nullptr);
        session.mixers[0]->mainBusPreChain->addSlot (SessionTreeTestSupport::makeSlot ("bus_slot", "Limiter"));

        auto command = Okari::makeDuplicateMixerCommand (tree, session, undoManager, 0);
        auto* duplicate = command.get();
        ASSERT_TRUE (execute (std::move (command)));

        EXPECT_EQ (duplicate->createdIndex, 2);
        ASSERT_EQ (session.mixers.size(), 3u);
        auto const& copy = *session.mixers[2];
        auto const& source = *session.mixers[0];
        EXPECT_EQ (copy.id, duplicate->newMixerId);
        EXPECT_EQ (copy.name, "Main Mixer (Copy)");
        EXPECT_FLOAT_EQ (copy.mainBusGainDb.load(), -3.0f);
        ASSERT_EQ (copy.channels.size(), 5u);

        for (size_t i = 0; i < copy.channels.size(); ++i)
        {
            EXPECT_TRUE (juce::String (copy.channels[i]->id).startsWith ("ch_"));
            EXPECT_NE (copy.channels[i]->id, source.channels[i]->id);
            EXPECT_EQ (copy.channels[i]->name, source.channels[i]->name);
            EXPECT_NE (copy.channels[i]->preFaderInserts->id, source.channels[i]->preFaderInserts->id);
        }

        // Channel order is kept, so index 4 is the copy of the aux. The copied send must name this
        // id instead of auxId, while its level, switch and tap point stay as set above.
        auto const& copiedAux = copy.channels[4]->id;
        ASSERT_EQ (copy.channels[0]->auxSends.size(), 1u);
        auto const& copiedSend = *copy.channels[0]->auxSends[0];
        EXPECT_EQ (copiedSend.targetAuxId, copiedAux);
        EXPECT_FLOAT_EQ (copiedSend.sendLevel.load(), -6.0f);
        EXPECT_FALSE (copiedSend.sendEnabled.load());
        EXPECT_EQ (copiedSend.tapPoint.load(), Okari::AuxSend::PostFader);
        EXPECT_EQ (copiedSend.sendId.size(), 32u);
        EXPECT_TRUE (copy.channels[4]->auxSends.empty());

        // Every send of the copy feeds the copy's own aux, no route is copied.
        for (const auto& channel : copy.channels)
            for (const auto& s : channel->auxSends)
                EXPECT_EQ (s->targetAuxId, copiedAux);

        for (const auto& connection : session.routing.connections)
        {
            EXPECT_NE (connection.sourceId, copy.id);

            for (const auto& channel : copy.channels)
                EXPECT_NE (connection.destinationId, channel->id);
        }

        EXPECT_EQ (source.mainBusPreChain->slots.size(), 1u);
        EXPECT_TRUE (copy.mainBusPreChain->slots.empty());

        auto const node = tree.getMixerTree (2);
        EXPECT_EQ (node[IDs::mixerColour].toString(), "ff112233");
        // The whole list is compared in order, so a property that the copy gains, loses or writes
        // in another place fails here.
        EXPECT_EQ (SessionTreeTestSupport::propertyNames (node), (std::vector<juce::String>{ "name", "uniqueId", "mixerColour" }));
        auto const channel = tree.getChannelTree (2, 2);
        EXPECT_EQ (channel[IDs::channelColour].toString(), "ff00ff00");
        EXPECT_EQ (SessionTreeTestSupport::propertyNames (channel),
                   (std::vector<juce::String>{ "name", "index", "uniqueId", "gainDb", "pan", "mute", "solo", "inputSourceId",
                                               "channelType", "channelKind", "channelColour" }));
    }

    TEST_F (MixerCommands, DuplicateUndoFindsTheCopyByIdAndRedoPutsItBack)
    {
        auto const before = state();
        auto command = Okari::makeDuplicateMixerCommand (tree, session, undoManager, 1);
        auto* duplicate = command.get();
        ASSERT_TRUE (execute (std::move (command)));
        // Copied as a string now, because clearing the history below can destroy the command that
        // duplicate points to.
        auto const firstId = duplicate->newMixerId;

        // Another mixer behind the copy: undo must still remove the copy.
        ASSERT_TRUE (run<Okari::CreateMixerCommand> ("Later"));
        ASSERT_TRUE (tree.getMixerTree (2)[IDs::uniqueId].toString() == juce::String (firstId));
        // moveChild works on raw child indices of the root, so mixer positions are translated with
        // indexOf. The order becomes default mixer, mx_b, Later, first copy, and the null undo
        // manager keeps the move out of the history.
        tree.getMixerTree (3).getParent().moveChild (tree.root.indexOf (tree.getMixerTree (3)), tree.root.indexOf (tree.getMixerTree (2)), nullptr);
        undoManager.clearUndoHistory();

        undoManager.beginNewTransaction();
        auto again = Okari::makeDuplicateMixerCommand (tree, session, undoManager, 1);
        auto* second = again.get();
        ASSERT_TRUE (dispatcher->execute (std::move (again)));
        ASSERT_TRUE (run<Okari::CreateMixerCommand> ("After"));
        // The first undo removes After, the second the new copy. Of six mixers four remain: the
        // default mixer, mx_b, Later and the first copy.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (session.mixers.size(), 4u);

        for (const auto& mixer : session.mixers)
            EXPECT_NE (mixer->id, second->newMixerId);

        auto const secondId = second->newMixerId;
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (second->newMixerId, secondId);
        EXPECT_NE (second->newMixerId, firstId);
        EXPECT_EQ (second->createdIndex, 4);
        EXPECT_EQ (session.mixers.back()->id, second->newMixerId);
        EXPECT_EQ (tree.getMixerTree (4)[IDs::uniqueId].toString(), juce::String (second->newMixerId));
        EXPECT_NE (state(), before);
    }

    TEST_F (MixerCommands, DuplicateUndoFailsWhenTheCopyIsGone)
    {
        ASSERT_TRUE (execute (Okari::makeDuplicateMixerCommand (tree, session, undoManager, 0)));
        session.mixers.pop_back();
        // JUCE's undo() returns true even when an action in the transaction fails, but it then
        // clears the history. The failure therefore shows as nothing left to redo, so both results
        // are tested together.
        EXPECT_FALSE (undoManager.undo() && undoManager.canRedo());
    }

    /** Each mixer of the live tree as "id name: channel ids", in order,
        checked against the engine session's records; the root keeps its one
        Hardware, IPC and Routing node whatever is moved around them. */
    std::vector<std::string> layout (const SessionTree& tree, const Okari::SessionConfig& session)
    {
        // Both lists use one line format but are built separately, from the tree and from the
        // records, so comparing them shows which mixer or channel is out of step. The second mixer
        // starts as "mx_b Monitor: ch_b1 ch_b2".
        std::vector<std::string> inTree;

        for (size_t m = 0; m < tree.getNumMixers(); ++m)
        {
            auto const node = tree.getMixerTree (m);
            auto line = node[IDs::uniqueId].toString().toStdString() + " " + node[IDs::name].toString().toStdString() + ":";

            for (size_t c = 0; c < tree.getNumChannels (m); ++c)
                line += " " + tree.getChannelTree (m, c)[IDs::uniqueId].toString().toStdString();

            inTree.push_back (line);
        }

        std::vector<std::string> records;

        for (const auto& mixer : session.mixers)
        {
            auto line = mixer->id + " " + mixer->name + ":";

            for (const auto& channel : mixer->channels)
                line += " " + channel->id;

            records.push_back (line);
        }

        // This has to be EXPECT rather than ASSERT: a fatal assertion returns void, and this
        // function returns a list.
        EXPECT_EQ (records, inTree) << "the session records follow the tree";

        for (const auto& type : { IDs::Hardware, IDs::IPC, IDs::Routing })
        {
            int count = 0;

            for (const auto& child : tree.root)
                count += child.hasType (type) ? 1 : 0;

            EXPECT_EQ (count, 1) << type.toString();
        }

        return inTree;
    }

    struct MixerHistory : MixerCommands, ::testing::WithParamInterface<int>
    {
    };

    // Mixers and channels created after the tree was built land behind the
    // nodes of other kinds (Hardware, IPC and Routing; a mixer's MainBus),
    // deleted ones come back, and moves are recorded in between; every step
    // of a full undo and a full redo must give back the layout that step had,
    // however the nodes lie among the others.
    TEST_P (MixerHistory, FullUndoAndRedoOfStructuralEditsGiveBackEveryLayout)
    {
        juce::Random random (GetParam());
        // Entry 0 is the starting layout and entry n the layout after n edits; the undo and redo
        // loops rely on this indexing.
        std::vector<std::vector<std::string>> orders{ layout (tree, session) };
        int names = 0;

        // Counts recorded layouts, not attempts: a pick that doesn't fit the current state
        // continues without adding one. The loop ends with 80 edits plus the start.
        while (orders.size() < 81)
        {
            auto const mixers = tree.getNumMixers();
            auto const m = (size_t)random.nextInt ((int)mixers);
            auto const channels = tree.getNumChannels (m);

            // Picks another position by stepping 1 to count - 1 places ahead and wrapping round.
            // For position 2 of 4 the sums are 3, 4 or 5, giving 3, 0 or 1. The count must be at
            // least 2, or nextInt would get an empty range; the callers check that first.
            auto differentFrom = [&random] (size_t position, size_t count)
            { return (position + 1 + (size_t)random.nextInt ((int)count - 1)) % count; };

            // Channel moves fall under default and take the values 5 and 6, so they are drawn
            // twice as often as each other kind of edit.
            switch (random.nextInt (7))
            {
                case 0:
                    if (mixers >= 5)
                        continue;

                    ASSERT_TRUE (run<Okari::CreateMixerCommand> ("Mix " + juce::String (++names)));
                    break;
                case 1:
                    // Deleting stops at one mixer, so the pick of m above has something to choose
                    // from.
                    if (mixers < 2)
                        continue;

                    ASSERT_TRUE (run<Okari::DeleteMixerCommand> (m));
                    break;
                case 2:
                    if (mixers < 2)
                        continue;

                    // moveMixer is called on the tree without a command, so the test starts the
                    // transaction. Otherwise the move would join the previous edit's transaction
                    // and one undo would take back two steps.
                    undoManager.beginNewTransaction ("Move Mixer");
                    ASSERT_TRUE (tree.moveMixer (m, differentFrom (m, mixers)));
                    break;
                case 3:
                    if (channels >= 6)
                        continue;

                    ASSERT_TRUE (run<Okari::CreateChannelCommand> (m, "Ch " + juce::String (++names), 0, 0));
                    break;
                case 4:
                    // A mixer made by case 0 has no channels until case 3 picks it, so zero is a
                    // normal count here.
                    if (channels < 1)
                        continue;

                    ASSERT_TRUE (execute (Okari::makeDeleteChannelCommand (tree, session, undoManager, m, (size_t)random.nextInt ((int)channels))));
                    break;
                default:
                {
                    if (channels < 2)
                        continue;

                    auto const from = (size_t)random.nextInt ((int)channels);
                    undoManager.beginNewTransaction ("Move Channels");

                    // One branch moves a single channel, the other two at once. The target of the
                    // pair runs from 0 to channels inclusive, the last value being the place
                    // behind the final channel.
                    if (random.nextBool())
                        ASSERT_TRUE (tree.moveChannel (m, from, differentFrom (from, channels)));
                    else
                        ASSERT_TRUE (tree.moveChannels (m, { from, differentFrom (from, channels) }, (size_t)random.nextInt ((int)channels + 1)));

                    break;
                }
            }

            orders.push_back (layout (tree, session));
        }

        // Undoing step n must give layout n - 1, so the loop runs from 80 down to 1. It stops at
        // the first mismatch, since later steps would build on a wrong state.
        for (auto step = orders.size() - 1; step > 0; --step)
        {
            ASSERT_TRUE (undoManager.undo()) << "undoing step " << step;
            ASSERT_EQ (layout (tree, session), orders[step - 1]) << "after undoing step " << step;
        }

        // Eighty undos for eighty edits must leave the history empty, which shows that no edit
        // took more than one transaction.
        EXPECT_FALSE (undoManager.canUndo());

        for (size_t step = 1; step < orders.size(); ++step)
        {
            ASSERT_TRUE (undoManager.redo()) << "redoing step " << step;
            ASSERT_EQ (layout (tree, session), orders[step]) << "after redoing step " << step;
        }

        EXPECT_FALSE (undoManager.canRedo());
    }

    INSTANTIATE_TEST_SUITE_P (Seeds, MixerHistory, ::testing::Values (1, 2, 3, 29, 2026));
} // namespace
